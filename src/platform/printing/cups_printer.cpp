// Printers of CUPS: destinations found on a scheduler, jobs sent as PDF.
#include <cups/cups.h>

#include <memory>

#include "platform/printing/printer.h"

namespace vellumark {

namespace {

// The destination comes from cupsGetNamedDest as a single one, hence the count of 1.
struct DestDeleter {
  void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};
struct DestInfoDeleter {
  void operator()(cups_dinfo_t* i) const { cupsFreeDestInfo(i); }
};
using Dest = std::unique_ptr<cups_dest_t, DestDeleter>;
using DestInfo = std::unique_ptr<cups_dinfo_t, DestInfoDeleter>;

// CUPS gives media sizes in hundredths of a millimetre; an inch is 2540 of them or 72 points. A4's
// width of 21000 becomes about 595.3 points.
constexpr double kPointsPerHundredthMm = 72.0 / 2540.0;

// Makes `server` the scheduler of this thread for a while. CUPS reaches a
// queue's details through the scheduler it is configured for (on another
// connection it would go to the queue's device instead), so a named print
// server becomes that scheduler during each call.
class SchedulerScope {
 public:
  explicit SchedulerScope(const std::string& server) : active_(!server.empty()) {
    if (!active_) return;
    // Copied before the change, because cupsServer returns a pointer to the library's own storage.
    saved_ = cupsServer();
    cupsSetServer(server.c_str());
  }
  ~SchedulerScope() {
    if (active_) cupsSetServer(saved_.c_str());
  }
  SchedulerScope(const SchedulerScope&) = delete;
  SchedulerScope& operator=(const SchedulerScope&) = delete;

 private:
  bool active_;
  std::string saved_;
};

// Holds the destination and its details between calls. The scheduler setting lasts only for one
// scope, so each method that talks to CUPS sets it again from server_.
class CupsPrinter final : public Printer {
 public:
  CupsPrinter(std::string server, Dest dest, DestInfo info)
      : server_(std::move(server)), dest_(std::move(dest)), info_(std::move(info)) {}

  // If CUPS has no default size to give, the page keeps the values PrintPage starts with.
  PrintPage Page() const override {
    SchedulerScope scope(server_);
    PrintPage page;
    cups_size_t size;
    if (cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest_.get(), info_.get(), 0, &size)) {
      page.Width = size.width * kPointsPerHundredthMm;
      page.Height = size.length * kPointsPerHundredthMm;
      page.PrintableLeft = size.left * kPointsPerHundredthMm;
      page.PrintableTop = size.top * kPointsPerHundredthMm;
    }
    return page;
  }

  // Creates a job, opens its single document, writes the PDF and finishes it. Once the job exists,
  // a failure to start or write the document cancels it, so that no job is left without its data.
  bool Submit(const std::vector<uint8_t>& pdf, const std::string& title) override {
    SchedulerScope scope(server_);
    int job = 0;
    if (cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest_.get(), info_.get(), &job, title.c_str(), 0, nullptr) !=
        IPP_STATUS_OK)
      return false;
    if (cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest_.get(), info_.get(), job, title.c_str(), CUPS_FORMAT_PDF, 0,
                              nullptr, 1) != HTTP_STATUS_CONTINUE) {
      cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest_.get(), job);
      return false;
    }
    const bool written = cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(pdf.data()),
                                              pdf.size()) == HTTP_STATUS_CONTINUE;
    // Called even after a failed write, so that the open request is ended before the cancel
    // request uses the same connection.
    const ipp_status_t finished = cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest_.get(), info_.get());
    if (!written) {
      cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest_.get(), job);
      return false;
    }
    // IPP success codes lie at the low end, so this also accepts success with remarks, such as
    // ignored or substituted attributes.
    return finished <= IPP_STATUS_OK_EVENTS_COMPLETE;
  }

 private:
  std::string server_;
  Dest dest_;
  // Declared after dest_ and therefore released before it.
  DestInfo info_;
};

// A null queue asks CUPS for the default destination. Null is returned when the queue or its
// details can't be obtained.
std::unique_ptr<Printer> Open(const std::string& server, const char* queue) {
  SchedulerScope scope(server);
  Dest dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue, nullptr));
  if (!dest) return nullptr;
  DestInfo info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.get()));
  if (!info) return nullptr;
  return std::make_unique<CupsPrinter>(server, std::move(dest), std::move(info));
}

// "host", "host:port" or "[v6]:port": no blanks, slashes or user parts.
bool PlausibleServer(const std::string& server) { return server.find_first_of(" \t/@\\") == std::string::npos; }

}  // namespace

std::unique_ptr<Printer> DefaultPrinter() { return Open("", nullptr); }

// Without a separate server, a name like \\srv\laser is split into host "srv" and queue "laser";
// with one, the name is used as it stands.
std::unique_ptr<Printer> NamedPrinter(const std::string& server, const std::string& name) {
  std::string host = server, queue = name;
  if (host.empty() && queue.rfind("\\\\", 0) == 0) {
    const size_t sep = queue.find('\\', 2);
    // A name such as \\srv has a host but no queue.
    if (sep == std::string::npos) return nullptr;
    host = queue.substr(2, sep - 2);
    queue = queue.substr(sep + 1);
  }
  // An empty host is allowed and leaves the configured scheduler in place.
  if (queue.empty() || (!host.empty() && !PlausibleServer(host))) return nullptr;
  return Open(host, queue.c_str());
}

}  // namespace vellumark
