// Printing the current image as a one-page job: at its own size (what the
// current zoom shows, at the image's resolution) or stretched to a size in
// 1/100 inch, from the top-left corner of the page's printable area.
#include <algorithm>

#include "control/dispatch_binding.h"
#include "platform/printing/pdf_page.h"
#include "platform/printing/printer.h"

namespace vellumark {

namespace {

constexpr const char* kDocumentName = "GdiplusPrint";
constexpr float kPointsPerInch = 72.0f;

struct Placement {
  bool stretched = false;
  int32_t width = 0, height = 0;  // 1/100 inch, when stretched
};

// Natural size shows the display-sized rectangle from the image's top-left
// pixel (the part of it that lies on the image) at the image's own
// resolution; the stretched size shows the whole image.
bool PrintOn(const Bitmap& image, int32_t displayWidth, int32_t displayHeight, Printer& printer, Placement placement) {
  const PrintPage page = printer.Page();
  const int w = static_cast<int>(image.GetWidth()), h = static_cast<int>(image.GetHeight());
  Rect source{0, 0, w, h};
  RectF target{static_cast<float>(page.PrintableLeft), static_cast<float>(page.PrintableTop), 0, 0};
  if (placement.stretched) {
    target.Width = placement.width * kPointsPerInch / 100;
    target.Height = placement.height * kPointsPerInch / 100;
  } else {
    source.Width = std::clamp(displayWidth, 0, w);
    source.Height = std::clamp(displayHeight, 0, h);
    const float dpiX = image.GetHorizontalResolution() > 0 ? image.GetHorizontalResolution() : 96;
    const float dpiY = image.GetVerticalResolution() > 0 ? image.GetVerticalResolution() : 96;
    target.Width = source.Width * kPointsPerInch / dpiX;
    target.Height = source.Height * kPointsPerInch / dpiY;
  }
  const std::vector<uint8_t> pdf = ImagePagePdf(image, source, target, page, kDocumentName);
  return !pdf.empty() && printer.Submit(pdf, kDocumentName);
}

enum class Choice { Dialog, Default, Named };

bool PrintCurrentImage(CVellumarkCtrl& c, Choice choice, Placement placement, const std::string& server = "",
                       const std::string& name = "") {
  const Bitmap* image = c.Image();
  if (!image || !image->IsValid()) return false;
  std::unique_ptr<Printer> printer;
  switch (choice) {
    case Choice::Dialog:
      if (MessageWindow* w = c.GetWindow()) printer = w->ChoosePrinter();
      break;
    case Choice::Default:
      printer = DefaultPrinter();
      break;
    case Choice::Named:
      printer = NamedPrinter(server, name);
      break;
  }
  return printer && PrintOn(*image, c.View().DisplayWidth(), c.View().DisplayHeight(), *printer, placement);
}

}  // namespace

bool CVellumarkCtrl::PrintImage() { return PrintCurrentImage(*this, Choice::Dialog, {}); }
bool CVellumarkCtrl::PrintImageBySize(int32_t Width, int32_t Height) {
  return PrintCurrentImage(*this, Choice::Dialog, {true, Width, Height});
}
bool CVellumarkCtrl::PrintToDefaultPrinter() { return PrintCurrentImage(*this, Choice::Default, {}); }
bool CVellumarkCtrl::PrintToDefaultPrinterBySize(int32_t Width, int32_t Height) {
  return PrintCurrentImage(*this, Choice::Default, {true, Width, Height});
}
bool CVellumarkCtrl::PrintToPrintServer(const std::string& PrintServerName, const std::string& PrinterName) {
  return PrintCurrentImage(*this, Choice::Named, {}, PrintServerName, PrinterName);
}
bool CVellumarkCtrl::PrintToPrintServerBySize(const std::string& PrintServerName, const std::string& PrinterName,
                                              int32_t Width, int32_t Height) {
  return PrintCurrentImage(*this, Choice::Named, {true, Width, Height}, PrintServerName, PrinterName);
}

void RegisterPrintMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, PrintImage);
  VELLUMARK_BIND_METHOD(b, PrintImageBySize);
  VELLUMARK_BIND_METHOD(b, PrintToDefaultPrinter);
  VELLUMARK_BIND_METHOD(b, PrintToDefaultPrinterBySize);
  VELLUMARK_BIND_METHOD(b, PrintToPrintServer);
  VELLUMARK_BIND_METHOD(b, PrintToPrintServerBySize);
}

}  // namespace vellumark
