// The viewer program: a control with the GTK window backend, statements from
// the command entry and standard input through the script runner, and the
// mouse position over the image in the status line.
#include "viewer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

#include "control/vellumark_ctrl.h"
#include "platform/windowing/gtk_window.h"
#include "raster/image_effect.h"
#include "script_runner.h"
#include "view/animation_playback.h"
#include "viewer_shell.h"

namespace vellumark::viewer {

namespace {

// A string literal of the script syntax ("" stands for a quote).
std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string Trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The mouse over the client area and, when it is over the image, the image
// pixel under it.
std::string StatusText(CVellumarkCtrl& ctrl) {
  std::ostringstream s;
  s << "Mouse " << ctrl.GetMouseXpos() << ", " << ctrl.GetMouseYpos();
  const int32_t w = ctrl.GetWidth(), h = ctrl.GetHeight();
  const int32_t shownW = ctrl.GetCurrentImageWidth(), shownH = ctrl.GetCurrentImageHeight();
  if (w > 0 && h > 0 && shownW > 0 && shownH > 0) {
    const bool stretched = ctrl.View().StretchToWindow();
    const double x = stretched ? ctrl.GetMouseXpos() : ctrl.GetCurrentImageXpos();
    const double y = stretched ? ctrl.GetMouseYpos() : ctrl.GetCurrentImageYpos();
    if (x >= 0 && y >= 0 && x < shownW && y < shownH)
      s << "   Image pixel " << int(std::floor(x * w / shownW)) << ", " << int(std::floor(y * h / shownH));
    s << "   " << w << " x " << h << " shown at " << shownW << " x " << shownH;
  }
  return s.str();
}

// Forwards the control's events to the runner (for `.events on`) and keeps
// the status line current.
class Events final : public EventSink {
 public:
  Events(cli::ScriptRunner& runner, std::ostringstream& out, CVellumarkCtrl& ctrl)
      : runner_(runner), out_(out), ctrl_(ctrl) {}
  void SetShell(ViewerShell* shell) { shell_ = shell; }
  void OnEvent(DISPID id, const char* name, std::span<const Variant> args) override {
    runner_.OnEvent(id, name, args);
    const std::string printed = out_.str();
    if (!printed.empty()) {
      std::cout << printed << std::flush;
      out_.str("");
    }
    if (shell_ && id == DISPID_MOUSEMOVE) shell_->SetStatus(StatusText(ctrl_));
  }

 private:
  cli::ScriptRunner& runner_;
  std::ostringstream& out_;
  CVellumarkCtrl& ctrl_;
  ViewerShell* shell_ = nullptr;
};

// Image files the viewer steps through in a folder.
bool IsImageName(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const char* const kExtensions[] = {".bmp", ".dib", ".gif",  ".jpg", ".jpe", ".jpeg",
                                            ".png", ".tif", ".tiff", ".wmf", ".emf"};
  return std::any_of(std::begin(kExtensions), std::end(kExtensions), [&](const char* e) { return ext == e; });
}

// A light checkerboard, fixed to the window, under transparent pixels.
void FillCheckerboard(Bitmap& surface) {
  constexpr int kSquare = 8;
  for (int y = 0; y < surface.GetHeight(); ++y) {
    uint8_t* row = surface.Row(y);
    for (int x = 0; x < surface.GetWidth(); ++x) {
      const uint8_t v = ((x / kSquare + y / kSquare) & 1) ? 0xCC : 0xF4;
      row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = v;
      row[4 * x + 3] = 0xFF;
    }
  }
}

// The pixel effects' progress as a bar in the window, for those that run
// longer than half a second.
class ProgressBar final : public ProgressSink {
 public:
  void SetShell(ViewerShell* shell) { shell_ = shell; }
  void Start() override {
    started_ = std::chrono::steady_clock::now();
    shown_ = -1;
  }
  void Report(int percent) override {
    if (percent == shown_ || std::chrono::steady_clock::now() - started_ < std::chrono::milliseconds(500)) return;
    shown_ = percent;
    if (shell_) shell_->ShowProgress(percent / 100.0);
  }

 private:
  ViewerShell* shell_ = nullptr;
  std::chrono::steady_clock::time_point started_;
  int shown_ = -1;
};

// Plays the frames of an animated image on the shell's timer, without
// holding up input. A new load starts its own play; an edit of the image
// (any change but the frame switches made here) or a failed load ends it,
// leaving the frame the edit was made on. Zooming, scrolling and resizing
// leave it playing, as in a browser. Space pauses and resumes.
class Animation {
 public:
  explicit Animation(CVellumarkCtrl& ctrl) : ctrl_(ctrl) {}
  void SetShell(ViewerShell* shell) { shell_ = shell; }

  // After every statement: plays a freshly loaded image, stops for an edit.
  void Follow() {
    if (ctrl_.LoadCount() != loads_) {
      loads_ = ctrl_.LoadCount();
      Start();
    } else if (playback_ && (ctrl_.Image() != image_ || image_->Generation() != generation_)) {
      Stop();
    }
  }
  // While a statement runs (which may turn the main loop for its progress
  // bar or a dialog), frames wait.
  void Hold(bool hold) { held_ = hold; }
  bool TogglePause() {
    if (!playback_) return false;
    paused_ = !paused_;
    if (paused_) {
      shell_->StopTimer();
    } else {
      due_ = Clock::now();
      Arm(playback_->DelayMs(playback_->Current()));
    }
    return true;
  }
  bool Paused() const { return playback_ && paused_; }

 private:
  using Clock = std::chrono::steady_clock;

  void Start() {
    Stop();
    Bitmap* image = ctrl_.Image();
    if (!image || !image->IsValid()) return;
    auto playback = std::make_unique<AnimationPlayback>(*image);
    if (!playback->Animated() || image->GetActiveFrame() != 0) return;
    playback_ = std::move(playback);
    image_ = image;
    generation_ = image->Generation();
    due_ = Clock::now();
    Arm(playback_->DelayMs(0));
  }
  void Stop() {
    if (shell_) shell_->StopTimer();
    playback_.reset();
    image_ = nullptr;
    paused_ = false;
  }
  // The next frame is due `delayMs` after the current one was: the rate
  // holds even when showing a frame takes a while.
  void Arm(int delayMs) {
    due_ += std::chrono::milliseconds(delayMs);
    const auto now = Clock::now();
    if (due_ < now - std::chrono::seconds(1)) due_ = now;  // far behind: start over from now
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due_ - now).count();
    shell_->StartTimer(static_cast<int>(std::max<long long>(wait, 0)), [this] { Tick(); });
  }
  void Tick() {
    if (held_) {
      shell_->StartTimer(20, [this] { Tick(); });
      return;
    }
    Follow();
    if (!playback_) return;
    const std::optional<uint32_t> next = playback_->Advance();
    if (!next || !ctrl_.ShowAnimationFrame(*next)) {
      Stop();  // the last pass ended (or a frame failed): the frame on screen stays
      return;
    }
    generation_ = image_->Generation();
    ctrl_.GetWindow()->Update();
    Arm(playback_->DelayMs(*next));
  }

  CVellumarkCtrl& ctrl_;
  ViewerShell* shell_ = nullptr;
  uint64_t loads_ = 0;
  std::unique_ptr<AnimationPlayback> playback_;
  Bitmap* image_ = nullptr;  // the image playing, while playback_ is set
  uint64_t generation_ = 0;  // its generation after the last frame switch
  Clock::time_point due_;
  bool held_ = false, paused_ = false;
};

// What the viewer adds to the control: fitting, zoom about a point, the
// folder's other images, the title and the keys. Every change of the image
// or the view goes through script statements, as a host's script would.
class Viewer {
 public:
  Viewer(CVellumarkCtrl& ctrl, Animation& animation, std::function<std::string(const std::string&)> run)
      : ctrl_(ctrl), animation_(animation), run_(std::move(run)) {}
  void SetShell(ViewerShell* shell) { shell_ = shell; }

  void Open(const std::string& file) {
    file_ = file;
    const std::string answer = run_("LoadImage " + Quoted(file));
    if (ctrl_.GetWidth() > 0) {
      fitting_ = true;
      Refit();
      shell_->SetAnswer(file + ": " + std::to_string(ctrl_.GetWidth()) + " x " + std::to_string(ctrl_.GetHeight()));
    } else {
      const std::string reason = ctrl_.GetLastError().empty() ? answer : ctrl_.GetLastError();
      shell_->SetAnswer("Cannot show " + file + (reason.empty() ? "" : ": " + reason));
      std::cerr << "vellumark: cannot show " << file << (reason.empty() ? "" : ": " + reason) << '\n';
    }
    UpdateTitle();
  }

  // After the window changed size: fit again until the user zoomed, else
  // lay the scroll bars out for the new size.
  void Resized() {
    if (ctrl_.GetWidth() <= 0) return;
    // A zoom by any means (keys, wheel, statements) ends the fitting.
    const CImageView& view = ctrl_.View();
    if (view.DisplayWidth() != fittedWidth_ || view.DisplayHeight() != fittedHeight_) fitting_ = false;
    if (fitting_) {
      Refit();
    } else {
      ctrl_.UpdateScrollBars();
      ctrl_.Repaint();
    }
    UpdateTitle();
  }

  // Zooms by `factor` keeping the image point under (x, y) of the client area.
  void ZoomAt(double factor, int x, int y) {
    const CImageView& view = ctrl_.View();
    if (ctrl_.GetWidth() <= 0 || view.DisplayWidth() <= 0 || view.DisplayHeight() <= 0) return;
    const double newWidth = view.DisplayWidth() * factor;
    if (newWidth > 32.0 * ctrl_.GetWidth() || newWidth < 16) return;  // far enough either way
    const double u = double(x - view.ImageX()) / view.DisplayWidth(),
                 v = double(y - view.ImageY()) / view.DisplayHeight();
    fitting_ = false;
    run_("ZoomValue = " + std::to_string(factor));
    run_("Zoom");
    const long sx = std::lround(u * view.DisplayWidth() - x), sy = std::lround(v * view.DisplayHeight() - y);
    run_("SetScrollBarPos " + std::to_string(std::max(sx, 0L)) + ", " + std::to_string(std::max(sy, 0L)));
    UpdateTitle();
  }

  bool Key(const std::string& key, bool control) {
    MessageWindow* w = ctrl_.GetWindow();
    const int cx = ctrl_.View().ClientWidth() / 2, cy = ctrl_.View().ClientHeight() / 2;
    if (control) {
      if (key == "o") {
        const std::string chosen = shell_->ChooseFile(false, file_);
        if (!chosen.empty()) Open(chosen);
      } else if (key == "s") {
        SaveAs();
      } else if (key == "c") {
        run_("CopyToClipboard");
      } else if (key == "z") {
        Edit("Undo");
      } else {
        return false;
      }
      return true;
    }
    if (key == "plus" || key == "equal" || key == "kp_add")
      ZoomAt(1.25, cx, cy);
    else if (key == "minus" || key == "kp_subtract")
      ZoomAt(0.8, cx, cy);
    else if (key == "0" || key == "1" || key == "kp_0" || key == "kp_1")
      Actual();
    else if (key == "f")
      Fit();
    else if (key == "up" || key == "down")
      w->SendScroll(SB_VERT, key == "up" ? SB_LINEUP : SB_LINEDOWN, 0);
    else if ((key == "left" || key == "right") && ctrl_.View().HorzBarVisible())
      w->SendScroll(SB_HORZ, key == "left" ? SB_LINELEFT : SB_LINERIGHT, 0);
    else if (key == "left" || key == "page_up")
      Step(-1);
    else if (key == "right" || key == "page_down")
      Step(+1);
    else if (key == "r")
      Edit("Rotate90");
    else if (key == "l")
      Edit("Rotate270");
    else if (key == "f11")
      shell_->ToggleFullscreen();
    else if (key == "f1")
      run_("AboutBox");
    else if (key == "escape")
      shell_->LeaveFullscreen();
    else if (key == "q")
      shell_->Quit();
    else if (key == "space") {
      if (!animation_.TogglePause()) return false;
      UpdateTitle();
    } else
      return false;
    w->Update();
    return true;
  }

  void UpdateTitle() {
    std::string title = "Vellumark";
    if (!file_.empty()) title += " - " + std::filesystem::path(file_).filename().string();
    if (ctrl_.GetWidth() > 0) {
      const long zoom = std::lround(100.0 * ctrl_.View().DisplayWidth() / ctrl_.GetWidth());
      title += " - " + std::to_string(ctrl_.GetWidth()) + " x " + std::to_string(ctrl_.GetHeight()) + " - " +
               std::to_string(zoom) + " %";
      if (animation_.Paused()) title += " - paused";
    } else if (!file_.empty()) {
      title += " - cannot be shown";
    }
    shell_->SetTitle(title);
  }

 private:
  // Large images fit the window; others show at their own size.
  void Refit() {
    const bool large =
        ctrl_.GetWidth() > ctrl_.GetWindow()->OuterWidth() || ctrl_.GetHeight() > ctrl_.GetWindow()->OuterHeight();
    if (!large) run_("ZoomValue = 1");
    run_(large ? "ZoomToFit" : "ZoomByOriginal");
    Fitted();
  }
  void Fitted() {
    fittedWidth_ = ctrl_.View().DisplayWidth();
    fittedHeight_ = ctrl_.View().DisplayHeight();
  }
  void Fit() {
    fitting_ = true;
    run_("ZoomToFit");
    Fitted();
    UpdateTitle();
  }
  void Actual() {
    fitting_ = false;
    run_("ZoomValue = 1");
    run_("ZoomByOriginal");
    UpdateTitle();
  }
  // An edit that turns the image keeps it fitted while fitting.
  void Edit(const std::string& statement) {
    run_(statement);
    if (fitting_) Refit();
    UpdateTitle();
  }
  void Step(int direction) {
    if (file_.empty()) return;
    const std::filesystem::path current = std::filesystem::absolute(file_);
    std::vector<std::filesystem::path> images;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(current.parent_path(), ec))
      if (e.is_regular_file(ec) && IsImageName(e.path())) images.push_back(e.path());
    std::sort(images.begin(), images.end());
    if (images.empty()) return;
    auto at = std::lower_bound(images.begin(), images.end(), current);
    long index = at - images.begin();
    if (at != images.end() && *at == current)
      index += direction;
    else if (direction < 0)
      index -= 1;
    if (index < 0 || index >= static_cast<long>(images.size())) return;  // no wrap at the ends
    Open(images[static_cast<size_t>(index)].string());
  }
  void SaveAs() {
    if (ctrl_.GetWidth() <= 0) return;
    std::filesystem::path chosen = shell_->ChooseFile(true, file_);
    if (chosen.empty()) return;
    std::string ext = chosen.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const char* saver = ext == ".png"                     ? "SaveAsPng"
                        : ext == ".bmp"                   ? "SaveAsBmp"
                        : ext == ".gif"                   ? "SaveAsGif"
                        : ext == ".tif" || ext == ".tiff" ? "SaveAsTif"
                                                          : "SaveAsJpg";
    // The savers add their own extension.
    const std::string base = (ext.empty() ? chosen : chosen.replace_extension()).string();
    const std::string answer = run_(std::string(saver) + " " + Quoted(base));
    shell_->SetAnswer(answer == "True" ? "Saved " + base : "Not saved: " + ctrl_.GetLastError());
  }

  CVellumarkCtrl& ctrl_;
  Animation& animation_;
  std::function<std::string(const std::string&)> run_;
  ViewerShell* shell_ = nullptr;
  std::string file_;
  bool fitting_ = true;
  int32_t fittedWidth_ = 0, fittedHeight_ = 0;  // the display size the last fit gave
};

}  // namespace

int RunViewer(int width, int height, const std::string& file) {
  if (!GtkBackendAvailable()) {
    std::cerr << "vellumark: cannot open a display for the viewer\n";
    return 2;
  }
  CVellumarkCtrl ctrl;
  ctrl.OnResetState();
  ctrl.SetModifiedFlag(false);
  if (!ctrl.CreateControlWindow(width, height, GtkWindowBackend) || !IsGtkWindow(*ctrl.GetWindow())) {
    std::cerr << "vellumark: cannot create the viewer window\n";
    return 2;
  }
  std::ostringstream out, err;
  cli::ScriptRunner runner(ctrl, out, err);
  Events events(runner, out, ctrl);
  ctrl.SetEventSink(&events);

  int line = 0;
  std::unique_ptr<ViewerShell> shell;
  std::unique_ptr<Viewer> viewer;
  Animation animation(ctrl);
  // One statement through the script runner; its output goes to standard
  // output and error as well as to the answer line.
  auto statement = [&](const std::string& text) -> std::string {
    shell->SetBusy(true);
    animation.Hold(true);
    runner.RunLine(text, ++line);
    animation.Hold(false);
    shell->HideProgress();
    shell->SetBusy(false);
    animation.Follow();
    const std::string printed = out.str(), errors = err.str();
    out.str("");
    err.str("");
    std::cout << printed << std::flush;
    std::cerr << errors << std::flush;
    return Trimmed(printed + errors);
  };
  auto command = [&](const std::string& text) -> std::string {
    const std::string trimmed = Trimmed(text);
    if (trimmed == ".quit") {
      shell->Quit();
      return "";
    }
    // The window system decides the size of a window on the screen: ask it.
    int w, h;
    char extra;
    if (std::sscanf(trimmed.c_str(), ".size %d %d %c", &w, &h, &extra) == 2 && w > 0 && h > 0) {
      ResizeGtkWindow(*ctrl.GetWindow(), w, h);
      return "";
    }
    const std::string answer = statement(text);
    shell->SetStatus(StatusText(ctrl));
    viewer->UpdateTitle();
    return answer;
  };
  shell = ViewerShell::Attach(*ctrl.GetWindow(), command);
  if (!shell) return 2;
  animation.SetShell(shell.get());
  viewer = std::make_unique<Viewer>(ctrl, animation, statement);
  viewer->SetShell(shell.get());
  events.SetShell(shell.get());
  ProgressBar progress;
  progress.SetShell(shell.get());
  ctrl.SetProgressSink(&progress);
  // A photo viewer's look: a dark surround, and a checkerboard under
  // transparent pixels.
  statement("BackColor = &H2B2B2B");
  // Photos as other viewers show them: upright by their EXIF orientation,
  // and in sRGB when they carry a colour profile.
  statement("AutoOrient = True");
  statement("ColorManaged = True");
  // Effects split their rows over every core (the control clamps the count).
  if (const unsigned cores = std::thread::hardware_concurrency(); cores > 1)
    statement("Threads = " + std::to_string(cores));
  ctrl.GetWindow()->SetBackgroundFill(FillCheckerboard);
  ctrl.GetWindow()->SetWheelFilter([&](short delta, unsigned flags, int x, int y) {
    if ((flags & MK_CONTROL) == 0 || (flags & MK_SHIFT) != 0) return false;  // Ctrl alone: zoom about the pointer
    viewer->ZoomAt(delta > 0 ? 1.25 : 0.8, x, y);
    return true;
  });
  shell->SetKeyHandler([&](const std::string& key, bool control) { return viewer->Key(key, control); });
  shell->SetResizeHandler([&] { viewer->Resized(); });
  shell->SetDropHandler([&](const std::string& path) { viewer->Open(path); });
  if (!file.empty()) viewer->Open(file);
  viewer->UpdateTitle();
  shell->SetStatus(StatusText(ctrl));
  shell->WatchLines(0);
  shell->Run();

  ctrl.GetWindow()->SetWheelFilter(nullptr);
  ctrl.SetProgressSink(nullptr);
  ctrl.SetEventSink(nullptr);
  shell.reset();
  ctrl.DestroyControlWindow();
  return 0;
}

}  // namespace vellumark::viewer
