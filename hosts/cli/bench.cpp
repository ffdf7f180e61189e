// `vellumark bench`: times one operation of the control as a whole member call,
// the way a host pays for it. The input is decoded once, untimed; before each
// timed run the image is restored from an uncompressed copy, also untimed.
#include "bench.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "control/vellumark_ctrl.h"
#include "platform/automation/dispatch.h"
#include "platform/codecs/codec_registry.h"
#include "script_parser.h"
#include "script_runner.h"

namespace vellumark::bench {

namespace {

using Options = std::map<std::string, std::string>;

struct Verb {
  // Statements run once, untimed, after the image is in place (settings).
  std::function<std::vector<std::string>(const Options&)> setup;
  // Statements whose run is timed.
  std::function<std::vector<std::string>(const Options&, const std::string& output)> timed;
  const char* usage;
};

std::string Opt(const Options& o, const std::string& name, const std::string& fallback = "") {
  const auto it = o.find(name);
  return it == o.end() ? fallback : it->second;
}

std::string Quote(const std::string& s) {
  std::string q = "\"";
  for (char c : s) q += (c == '"') ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

std::vector<std::string> None(const Options&) { return {}; }

// The level tables the peer harness names, as member calls.
std::vector<std::string> LutStatements(const Options& o) {
  const std::string table = Opt(o, "table");
  if (table == "posterize4") return {"Posterize 4"};
  if (table == "solarize128") return {"Solarize 128"};
  if (table == "gamma2") return {"Gamma 2.0, 0"};
  if (table == "brcon") return {"Brightness 125, 0", "Contrast 130, 0"};
  return {};
}

std::vector<std::string> RotateStatements(const Options& o) {
  const std::string angle = Opt(o, "angle", "90");
  if (angle == "90") return {"Rotate90"};
  if (angle == "180") return {"Rotate180"};
  if (angle == "270") return {"Rotate270"};
  return {"RotateByAngle " + angle};
}

// Hue in degrees and saturation as a factor, in the member's 0..200 scales
// (100 is neutral for both; the hue scale spans -180..180 degrees).
std::vector<std::string> HueSaturationStatements(const Options& o) {
  const double degrees = std::atof(Opt(o, "hue", "0").c_str());
  const double factor = std::atof(Opt(o, "saturation", "1").c_str());
  const int hue = static_cast<int>(100 + degrees * 100 / 180);
  const int saturation = static_cast<int>(factor * 100);
  return {"HueSaturation " + std::to_string(hue) + ", " + std::to_string(saturation)};
}

const std::map<std::string, Verb>& Verbs() {
  using S = std::vector<std::string>;
  static const std::map<std::string, Verb> verbs = {
      {"decode", {None, [](const Options&, const std::string&) { return S{}; }, "decode"}},
      {"encode-jpeg",
       {[](const Options& o) {
          return S{"JpgQuality = " + Opt(o, "quality", "75"), "JpgSubsampling = " + Opt(o, "subsampling", "420")};
        },
        [](const Options&, const std::string& out) { return S{"SaveAsJpg " + Quote(out)}; },
        "encode-jpeg --quality Q --subsampling 420|422|444"}},
      {"encode-png",
       {[](const Options& o) { return o.count("level") ? S{"PngCompression = " + Opt(o, "level")} : S{}; },
        [](const Options&, const std::string& out) { return S{"SaveAsPng " + Quote(out)}; }, "encode-png [--level L]"}},
      {"encode-tiff-lzw",
       {[](const Options&) { return S{"TiffCompression = 0"}; },
        [](const Options&, const std::string& out) { return S{"SaveAsTif " + Quote(out)}; }, "encode-tiff-lzw"}},
      // --palette-input: the image is reduced to an 8-bit palette first (untimed).
      {"encode-gif",
       {[](const Options& o) { return o.count("palette-input") ? S{"ConvertFrom1bpp"} : S{}; },
        [](const Options&, const std::string& out) { return S{"SaveAsGif " + Quote(out)}; },
        "encode-gif [--palette-input]"}},
      {"invert", {None, [](const Options&, const std::string&) { return S{"Invert"}; }, "invert [--in-place]"}},
      {"lut",
       {None, [](const Options& o, const std::string&) { return LutStatements(o); },
        "lut --table posterize4|solarize128|gamma2|brcon [--in-place]"}},
      {"grayscale",
       {None, [](const Options&, const std::string&) { return S{"ConvertImageTo8BitGray"}; }, "grayscale"}},
      {"auto-contrast", {None, [](const Options&, const std::string&) { return S{"AutoContrast"}; }, "auto-contrast"}},
      {"hue-saturation",
       {None, [](const Options& o, const std::string&) { return HueSaturationStatements(o); },
        "hue-saturation --hue DEG --saturation MUL"}},
      {"blur-gauss",
       {None,
        [](const Options& o, const std::string&) {
          const std::string r = Opt(o, "radius", "2");
          return S{"BlurGauss " + r + ", " + r};
        },
        "blur-gauss --radius R"}},
      {"blur-box",
       {None, [](const Options& o, const std::string&) { return S{"BlurBox " + Opt(o, "size", "5") + ", True"}; },
        "blur-box --size N"}},
      {"blur-motion",
       {None,
        [](const Options& o, const std::string&) { return S{"BlurMotion " + Opt(o, "length", "15") + ", False"}; },
        "blur-motion --length L"}},
      {"median",
       {None, [](const Options& o, const std::string&) { return S{"MedianFilter " + Opt(o, "size", "3")}; },
        "median --size 3"}},
      {"sharpen",
       {None, [](const Options& o, const std::string&) { return S{"Sharp " + Opt(o, "value", "1")}; },
        "sharpen --value 1"}},
      {"edge-detect",
       {None, [](const Options& o, const std::string&) { return S{"EdgeDetect " + Opt(o, "value", "1")}; },
        "edge-detect --value 1"}},
      {"emboss",
       {None, [](const Options& o, const std::string&) { return S{"Emboss " + Opt(o, "angle", "45")}; },
        "emboss --angle 45"}},
      {"oil-paint",
       {None, [](const Options& o, const std::string&) { return S{"OilPaint " + Opt(o, "radius", "3")}; },
        "oil-paint --radius R"}},
      {"resize",
       {None,
        [](const Options& o, const std::string&) {
          return S{"Resize " + Opt(o, "width", "1920") + ", " + Opt(o, "height", "1280")};
        },
        "resize --width W --height H"}},
      {"rotate",
       {None, [](const Options& o, const std::string&) { return RotateStatements(o); },
        "rotate --angle 90|180|270|30"}},
      {"crop",
       {None,
        [](const Options& o, const std::string&) {
          return S{"Crop " + Opt(o, "left", "0") + ", " + Opt(o, "top", "0") + ", " + Opt(o, "width", "1000") + ", " +
                   Opt(o, "height", "1000")};
        },
        "crop [--left X --top Y --width W --height H]"}},
      {"paint",
       {None,
        [](const Options&, const std::string&) {
          return S{"ZoomToFit", ".paint"};
        },
        "paint --window WxH"}},
      {"repaint",
       {[](const Options&) {
          return S{"ZoomToFit", ".paint"};
        },
        [](const Options&, const std::string&) { return S{".paint"}; }, "repaint --window WxH"}},
      // Timed as the difference between an edit with and without its undo copy.
      {"undo-push", {None, [](const Options&, const std::string&) { return S{"Invert"}; }, "undo-push"}},
  };
  return verbs;
}

// Options a verb may take that the driver cannot honour yet: refusing them
// keeps a table from reporting a different operation under their name.
bool Unsupported(const std::string& verb, const Options& o, std::string& why) {
  const std::string sampling = Opt(o, "subsampling", "420");
  if (verb == "encode-jpeg" && sampling != "420" && sampling != "422" && sampling != "444")
    why = "subsampling " + sampling + " is not written (420, 422 or 444)";
  const std::string level = Opt(o, "level", "6");
  if (verb == "encode-png" && (level.size() != 1 || level[0] < '0' || level[0] > '9'))
    why = "PNG level " + level + " is not written (0..9)";
  if (verb == "lut" && LutStatements(o).empty()) why = "unknown table " + Opt(o, "table");
  return !why.empty();
}

// Reads a binary PPM (P6, maxval 255) and saves it as a BMP file, so that
// any input the peers use can be restored through LoadImage.
bool PpmToBmp(const std::string& ppm, const std::string& bmp) {
  std::ifstream in(ppm, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  if (!(in >> magic >> width >> height >> maxval) || magic != "P6" || maxval != 255 || width <= 0 || height <= 0)
    return false;
  in.get();
  const size_t row = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> pixels(row * height);
  if (!in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()))) return false;
  for (size_t i = 0; i < pixels.size(); i += 3) std::swap(pixels[i], pixels[i + 2]);  // RGB to the bitmap's BGR
  auto bitmap = Bitmap::FromScanLines(width, height, static_cast<int32_t>(row), PixelFormat24bppRGB, pixels.data());
  return bitmap->IsValid() && SaveImageToFile(*bitmap, bmp, FindEncoderClsid("image/bmp"), nullptr) == Ok;
}

// Runs one statement as a bare member call, without the repaint a script
// line delivers afterwards; ".paint" delivers the pending paint. False when
// the statement failed or a boolean member answered False.
bool Invoke(CVellumarkCtrl& control, const std::string& text) {
  const cli::ParseResult parsed = cli::ParseLine(text);
  if (!parsed.ok) return false;
  const cli::Statement& s = parsed.statement;
  if (s.kind == cli::Statement::Kind::Directive) {
    if (s.name != "paint" || !control.GetWindow()) return false;
    control.GetWindow()->Update();
    return true;
  }
  const DispatchTable& table = CVellumarkCtrl::Dispatch();
  const DISPID id = table.GetIDOfName(s.name);
  if (id == DISPID_UNKNOWN) return false;
  const unsigned flags = s.kind == cli::Statement::Kind::Assign ? DISPATCH_PROPERTYPUT : DISPATCH_METHOD;
  Variant result;
  if (table.Invoke(&control, id, flags, s.args, &result) != S_OK) return false;
  return result.Type() != VT_BOOL || result.AsBool();
}

int Usage() {
  std::cerr << "usage: vellumark bench VERB [options] --input FILE --runs N [--output FILE] [--in-place]\n"
               "       [--threads N]   the control's Threads property for the timed calls (default 1)\n"
               "verbs:\n";
  for (const auto& [name, verb] : Verbs()) std::cerr << "  " << verb.usage << '\n';
  return 2;
}

}  // namespace

int Run(int argc, char** argv) {
  if (argc < 1) return Usage();
  const std::string verbName = argv[0];
  const auto found = Verbs().find(verbName);
  if (found == Verbs().end()) {
    std::cerr << "vellumark bench: unknown verb " << verbName << '\n';
    return Usage();
  }
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) return Usage();
    arg = arg.substr(2);
    if (arg == "in-place" || arg == "palette-input") {
      options[arg] = "1";
    } else if (i + 1 < argc) {
      options[arg] = argv[++i];
    } else {
      return Usage();
    }
  }
  const std::string input = Opt(options, "input");
  const int runs = std::atoi(Opt(options, "runs", "1").c_str());
  if (input.empty() || runs < 1) return Usage();
  std::string why;
  if (Unsupported(verbName, options, why)) {
    std::cerr << "vellumark bench: " << verbName << ": " << why << '\n';
    return 3;
  }

  int width = 800, height = 600;
  if (const std::string w = Opt(options, "window"); !w.empty() && std::sscanf(w.c_str(), "%dx%d", &width, &height) != 2)
    return Usage();

  // A PPM input becomes a BMP beside the other temporary files: restoring it
  // costs a read of the pixels, which stays out of the timings.
  std::string source = input;
  std::string scratch;
  const char* tmp = std::getenv("TMPDIR");
  const std::string tmpdir = tmp && *tmp ? tmp : "/tmp";
  if (input.size() > 4 && input.substr(input.size() - 4) == ".ppm") {
    scratch = tmpdir + "/vellumark-bench-" + std::to_string(getpid()) + ".bmp";
    if (!PpmToBmp(input, scratch)) {
      std::cerr << "vellumark bench: cannot read " << input << '\n';
      std::remove(scratch.c_str());
      return 2;
    }
    source = scratch;
  }
  // The save members append their format's extension: a given output that
  // already ends in it loses it first, so the file lands where it was asked.
  static const std::map<std::string, std::string> kExtensions = {
      {"encode-jpeg", ".jpg"}, {"encode-png", ".png"}, {"encode-tiff-lzw", ".tiff"}, {"encode-gif", ".gif"}};
  const auto ext = kExtensions.find(verbName);
  std::string output = Opt(options, "output");
  const bool ownOutput = output.empty();
  if (ownOutput) output = tmpdir + "/vellumark-bench-out-" + std::to_string(getpid());
  if (ext != kExtensions.end() && output.size() > ext->second.size() &&
      output.compare(output.size() - ext->second.size(), std::string::npos, ext->second) == 0)
    output.resize(output.size() - ext->second.size());

  CVellumarkCtrl control;
  control.OnResetState();
  control.SetModifiedFlag(false);
  control.CreateControlWindow(width, height, HeadlessWindowBackend);
  std::ostringstream quiet;
  cli::ScriptRunner runner(control, quiet, std::cerr);
  int line = 0;
  auto run = [&](const std::string& statement) { return runner.RunLine(statement, ++line); };
  const Verb& verb = found->second;
  int status = 0;
  for (int i = 0; i < runs && status == 0; ++i) {
    std::vector<std::string> timed = verb.timed(options, output);
    if (verbName == "decode") {
      timed = {"LoadImage " + Quote(source)};
    } else {
      if (!run("SumbitUndo = False") || !run("LoadImage " + Quote(source))) status = 1;
      if (options.count("threads") && !run("Threads = " + Opt(options, "threads"))) status = 1;
      for (const std::string& s : verb.setup(options))
        if (!run(s)) status = 1;
    }
    // A repaint needs something to repaint: the whole client area, as a
    // host's expose does.
    if (verbName == "repaint") control.GetWindow()->Invalidate();
    auto timeStatements = [&] {
      const auto start = std::chrono::steady_clock::now();
      for (const std::string& s : timed)
        if (!Invoke(control, s)) status = 1;
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    // undo-push: the steady cost of an edit's undo entry. The image's store
    // is shared with the entry the load or the last push made, so the edit
    // without undo runs after one untimed edit (the image then has its own
    // store), and the edit with undo after one untimed edit with undo: it
    // pays the copy its predecessor's entry asks for, its own push, and any
    // wait for the compression of the entry before.
    if (verbName == "undo-push")
      for (const std::string& s : timed)
        if (!Invoke(control, s)) status = 1;
    double elapsed = timeStatements();
    if (verbName == "undo-push") {
      if (!run("SumbitUndo = True")) status = 1;
      for (const std::string& s : timed)
        if (!Invoke(control, s)) status = 1;
      elapsed = timeStatements() - elapsed;
    }
    if (status == 0) std::cout << "ms " << elapsed << std::endl;
  }
  if (!scratch.empty()) std::remove(scratch.c_str());
  if (ownOutput && ext != kExtensions.end()) std::remove((output + ext->second).c_str());
  return status;
}

}  // namespace vellumark::bench
