// A private print stack for tests: a D-Bus bus of its own (ippeveprinter
// needs one for its service announcements, which are switched off), an
// IPP Everywhere printer (ippeveprinter, keeping every job's document in
// its spool folder) and a CUPS scheduler (cupsd) with one queue for it, all
// on 127.0.0.1 and stopped by process id.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/printing/printer.h"
#include "support/scratch_dir.h"
#include "support/test_server.h"

namespace vellumark {

inline std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

class PrintStack {
 public:
  static constexpr const char* kQueue = "vellumark";

  PrintStack() {
    // The scheduler runs filters and backends as its own unprivileged user,
    // which must reach the folders.
    std::filesystem::permissions(dir_.Path(), std::filesystem::perms(0755));
    for (const char* d : {"spool", "etc/ppd", "requests", "cache", "state", "tmp", "log"})
      std::filesystem::create_directories(dir_ / d);
    bus_ = std::make_unique<TestServer>(std::vector<std::string>{
        "/usr/bin/dbus-daemon", "--session", "--nofork", "--address=unix:path=" + (dir_ / "bus"), "--print-address=1"});
    if (!bus_->Ready()) {
      error_ = "dbus-daemon did not start";
      return;
    }
    printerPort_ = FreeLoopbackPort();
    printer_ = std::make_unique<TestServer>(
        std::vector<std::string>{"/usr/sbin/ippeveprinter", "-p", std::to_string(printerPort_), "-k", "-d",
                                 dir_ / "spool", "-f", "application/pdf", "-n", "localhost", "-r", "off",
                                 // a command of its own instead of a simulated print that takes seconds
                                 "-c", "/bin/true", "Vellumark Test Printer"},
        printerPort_, "", std::vector<std::string>{"DBUS_SYSTEM_BUS_ADDRESS=" + bus_->FirstLine()});
    if (!printer_->Ready()) {
      error_ = "ippeveprinter did not start";
      return;
    }
    schedulerPort_ = FreeLoopbackPort();
    WriteSchedulerConfig();
    scheduler_ =
        std::make_unique<TestServer>(std::vector<std::string>{"/usr/sbin/cupsd", "-f", "-c", dir_ / "etc/cupsd.conf",
                                                              "-s", dir_ / "etc/cups-files.conf"},
                                     schedulerPort_);
    if (!scheduler_->Ready()) {
      error_ = "cupsd did not start: " + CommandOutput("cat '" + (dir_ / "log/error_log") + "'");
      return;
    }
    const std::string admin = "/usr/sbin/lpadmin -h " + Scheduler() + " ";
    const std::string add = admin + "-p " + kQueue + " -E -v ipp://localhost:" + std::to_string(printerPort_) +
                            "/ipp/print -m everywhere 2>&1";
    std::string out = CommandOutput(add);
    if (out.empty()) out = CommandOutput(admin + "-d " + kQueue + " 2>&1");
    if (!out.empty()) {
      error_ = add + ": " + out;
      return;
    }
    if (!QueueKnowsItsMedia()) error_ = "the queue did not come to know its media: " + Scheduler();
  }

  // Empty when the stack runs; else what failed.
  const std::string& Error() const { return error_; }
  // "127.0.0.1:port" of the scheduler.
  std::string Scheduler() const { return "127.0.0.1:" + std::to_string(schedulerPort_); }

  // The document of the printer's job `id` (1, 2, ... in order of arrival),
  // waiting up to 30 seconds for it; "" when it did not come.
  std::string WaitForJobFile(int id) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const std::string prefix = std::to_string(id) + "-";
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& e : std::filesystem::directory_iterator(dir_ / "spool")) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && e.path().extension() == ".pdf" && Complete(e.path().string()))
          return e.path().string();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }
  // Number of job documents the printer has received so far.
  int JobFiles() const {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "spool")) n += e.path().extension() == ".pdf";
    return n;
  }

 private:
  // The printer writes the document as it arrives; it is whole once it
  // ends with the PDF end marker.
  static bool Complete(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t end = text.rfind("%%EOF");
    return end != std::string::npos && text.find_first_not_of(" \r\n", end + 5) == std::string::npos;
  }

  // The scheduler takes the new queue's media from the printer a moment
  // after lpadmin returns; until then the queue answers no paper and jobs
  // print at the sheet's edge. Waits up to 30 seconds for a printable corner.
  bool QueueKnowsItsMedia() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto printer = NamedPrinter(Scheduler(), kQueue); printer && printer->Page().PrintableLeft > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  void WriteSchedulerConfig() {
    std::ofstream(dir_ / "etc/cupsd.conf") << "Listen 127.0.0.1:" << schedulerPort_ << "\n"
                                           << "Browsing Off\nWebInterface No\nLogLevel warn\nDefaultAuthType None\n"
                                              "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n"
                                              "  </Limit>\n</Policy>\n<Location />\n  Order deny,allow\n  Allow all\n"
                                              "</Location>\n";
    std::ofstream(dir_ / "etc/cups-files.conf")
        << "ServerRoot " << dir_.Path() << "/etc\nRequestRoot " << dir_.Path() << "/requests\nCacheDir " << dir_.Path()
        << "/cache\nStateDir " << dir_.Path() << "/state\nTempDir " << dir_.Path() << "/tmp\nErrorLog " << dir_.Path()
        << "/log/error_log\nAccessLog " << dir_.Path() << "/log/access_log\nPageLog " << dir_.Path()
        << "/log/page_log\nFileDevice No\nSystemGroup root\n";
  }

  ScratchDir dir_;
  std::string error_;
  int printerPort_ = 0, schedulerPort_ = 0;
  // Stopped in reverse order: scheduler, printer, bus.
  std::unique_ptr<TestServer> bus_, printer_, scheduler_;
};

}  // namespace vellumark
