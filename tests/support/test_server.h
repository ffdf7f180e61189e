// Servers that tests start on 127.0.0.1 and stop again by process id: a
// program that prints the port it listens on as its first line, or one
// that is given a free port.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace vellumark {

// A port on 127.0.0.1 that was free a moment ago.
inline int FreeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

inline bool CanConnect(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

class TestServer {
 public:
  // Runs `argv` with `env` ("NAME=value") added to the environment; the port
  // is the first line the program prints (the server is ready once it
  // printed one), or `port` when given (then the server is ready once it
  // accepts connections).
  explicit TestServer(const std::vector<std::string>& argv, int port = 0, const std::string& workDir = "",
                      const std::vector<std::string>& env = {}) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      const int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 0);
      ::dup2(devnull, 2);
      if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) ::_exit(127);
      for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(out[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    if (port != 0) {
      while (std::chrono::steady_clock::now() < deadline && Alive()) {
        if (CanConnect(port)) {
          port_ = port;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ::close(out[0]);
      return;
    }
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (std::chrono::steady_clock::now() < deadline && ::poll(&p, 1, 100) >= 0) {
      if (!(p.revents & (POLLIN | POLLHUP))) continue;
      if (::read(out[0], &c, 1) != 1) break;
      if (c == '\n') {
        port_ = std::atoi(line.c_str());
        firstLine_ = line;
        break;
      }
      line += c;
    }
    ::close(out[0]);
  }
  ~TestServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status;
      ::waitpid(pid_, &status, 0);
    }
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int Port() const { return port_; }
  const std::string& FirstLine() const { return firstLine_; }
  bool Ready() const { return port_ > 0 || !firstLine_.empty(); }
  pid_t Pid() const { return pid_; }

 private:
  bool Alive() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  pid_t pid_ = -1;
  int port_ = 0;
  std::string firstLine_;
};

}  // namespace vellumark
