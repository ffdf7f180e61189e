// Embedding Vellumark from C++: load an image, run an effect, save it, ask
// by member name, and watch the control's mouse events.
//
//     embed_cpp INPUT OUTPUT   (writes OUTPUT.png)
#include <cstdio>
#include <iostream>
#include <vellumark/vellumark.hpp>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " INPUT OUTPUT\n";
    return 2;
  }
  try {
    vellumark::Control control(320, 240);
    control.call("LoadImage", argv[1]);
    const int width = control.call("GetWidth").to_long();
    if (width <= 0) {
      std::cerr << "cannot load " << argv[1] << '\n';
      return 1;
    }
    std::cout << "width " << width << '\n';

    control.call("Solarize", 128);
    control.set("Align", 0);  // top left
    control.on_event([](const vellumark::Event& e) {
      std::cout << "event " << e.name;
      for (const vellumark::Value& a : e.args) std::cout << ' ' << a.to_string();
      std::cout << '\n';
    });
    control.mouse(VELLUMARK_MOUSE_LBUTTON_DOWN, 5, 6, VELLUMARK_KEY_LBUTTON);
    control.mouse(VELLUMARK_MOUSE_LBUTTON_UP, 5, 6);

    const bool saved = control.call("SaveAsPng", argv[2]).to_bool();
    std::cout << "saved " << (saved ? "True" : "False") << '\n';

    // A refused call throws with its HRESULT.
    try {
      control.call("BlurGauss", "wide", 2);
    } catch (const vellumark::Error& e) {
      std::printf("refused 0x%08X %s\n", static_cast<unsigned>(e.code()), e.what());
    }
    return saved ? 0 : 1;
  } catch (const vellumark::Error& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
}
