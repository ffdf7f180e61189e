// Test helpers for real windows: an Xvfb server started and stopped by the
// test, child processes (xdotool, xwd, the viewer) run against it, and XWD
// screenshots read back as pixels.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vellumark::x11test {

inline bool ProgramExists(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// A child process with optional pipes to its standard input and output.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { Stop(); }

  // Starts `args` (args[0] looked up on PATH). With pipes, the child's
  // stdin and stdout are connected to this object.
  bool Start(const std::vector<std::string>& args, bool pipes = false) {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (pipes && (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipes) {
      posix_spawn_file_actions_adddup2(&actions, in[0], 0);
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (pipes) {
      close(in[0]);
      close(out[1]);
      stdin_ = in[1];
      stdout_ = out[0];
    }
    if (rc != 0) pid_ = -1;
    return rc == 0;
  }

  // Writes one line to the child's standard input.
  bool WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    return stdin_ >= 0 && write(stdin_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  // Reads one line of the child's output, waiting at most `timeoutMs`.
  std::optional<std::string> ReadLine(int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (left <= 0 || stdout_ < 0) return std::nullopt;
      pollfd p{stdout_, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) return std::nullopt;
      char chunk[4096];
      const ssize_t n = read(stdout_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  // Waits for the child to end by itself; its exit status, or -1.
  int Wait(int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pid_ > 0) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }

  // Ends the child (by its pid) if it still runs, and closes the pipes.
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      if (Wait(3000) == -1 && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
      pid_ = -1;
    }
    for (int* fd : {&stdin_, &stdout_})
      if (*fd >= 0) close(*fd), *fd = -1;
  }

  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
  std::string buffer_;
};

// Runs a program to its end; its exit status (-1 when it could not run).
inline int Run(const std::vector<std::string>& args, int timeoutMs = 20000) {
  Child c;
  if (!c.Start(args)) return -1;
  return c.Wait(timeoutMs);
}

// An Xvfb server on a display number it picks itself.
class XvfbServer {
 public:
  ~XvfbServer() { Stop(); }

  // Starts the server; on failure answers false with the reason.
  bool Start(std::string& why, const std::string& screen = "1024x768x24") {
    if (!ProgramExists("Xvfb")) {
      why = "Xvfb is not installed";
      return false;
    }
    int fds[2];
    if (pipe(fds) != 0) {
      why = "no pipe";
      return false;
    }
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                          screen.c_str(), "-nolisten",  "tcp",      nullptr};
    const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      pid_ = -1;
      why = "Xvfb could not be started";
      return false;
    }
    // The server writes its display number once it accepts connections.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 15000) > 0) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) {
      why = "Xvfb did not report a display";
      Stop();
      return false;
    }
    display_ = ":" + number;
    return true;
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A screenshot read from an XWD file (as `xwd -silent` writes), as
// 0x00RRGGBB pixels.
struct Screenshot {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
  uint32_t At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
};

// Reads a true-colour ZPixmap XWD image of 3- or 4-byte pixels; empty on
// anything else.
inline std::optional<Screenshot> ReadXwd(const std::vector<uint8_t>& bytes) {
  auto card = [&](size_t i) -> uint32_t {
    const size_t o = i * 4;
    return (uint32_t(bytes[o]) << 24) | (uint32_t(bytes[o + 1]) << 16) | (uint32_t(bytes[o + 2]) << 8) | bytes[o + 3];
  };
  if (bytes.size() < 100) return std::nullopt;
  const uint32_t headerSize = card(0), format = card(2), width = card(4), height = card(5), byteOrder = card(7),
                 bitsPerPixel = card(11), bytesPerLine = card(12), red = card(14), green = card(15), blue = card(16),
                 colours = card(19);
  if (format != 2 || (bitsPerPixel != 24 && bitsPerPixel != 32) || width == 0 || height == 0 || width > 16384 ||
      height > 16384)
    return std::nullopt;
  // xwd may label 4-byte pixels as 24 bits; the line length tells.
  const uint32_t step = bitsPerPixel == 32 || bytesPerLine >= width * 4 ? 4 : 3;
  const size_t data = size_t(headerSize) + size_t(colours) * 12;
  if (bytes.size() < data + size_t(bytesPerLine) * height) return std::nullopt;
  auto shift = [](uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++s;
    return s;
  };
  Screenshot shot;
  shot.Width = int(width), shot.Height = int(height);
  shot.Pixels.resize(size_t(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = &bytes[data + size_t(y) * bytesPerLine + size_t(x) * step];
      uint32_t v = 0;
      for (uint32_t i = 0; i < step; ++i) v |= uint32_t(p[byteOrder == 0 ? i : step - 1 - i]) << (8 * i);
      shot.Pixels[size_t(y) * width + x] =
          (((v & red) >> shift(red)) << 16) | (((v & green) >> shift(green)) << 8) | ((v & blue) >> shift(blue));
    }
  return shot;
}

}  // namespace vellumark::x11test
