// Printers: the default one, one named on a print server, or one chosen in
// a dialog (platform/windowing), each taking one PDF document as a job.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vellumark {

// The page a printer prints on, in points (1/72 inch): its size and the
// top-left corner of its printable area.
struct PrintPage {
  double Width = 612, Height = 792;  // US Letter until the printer tells
  double PrintableLeft = 0, PrintableTop = 0;
};

class Printer {
 public:
  virtual ~Printer() = default;
  virtual PrintPage Page() const = 0;
  // Sends `pdf` as one job named `title`; false when the printer refuses it.
  virtual bool Submit(const std::vector<uint8_t>& pdf, const std::string& title) = 0;
};

// The default destination of the print system (lpoptions, $PRINTER, the
// scheduler's default); null when there is none.
std::unique_ptr<Printer> DefaultPrinter();

// The printer `name` of the scheduler `server` ("host" or "host:port"); an
// empty server means the scheduler the print system is configured for
// ($CUPS_SERVER, client.conf, the local one). A name written as
// "\\server\printer" carries its server. Null when it does not exist.
std::unique_ptr<Printer> NamedPrinter(const std::string& server, const std::string& name);

}  // namespace vellumark
