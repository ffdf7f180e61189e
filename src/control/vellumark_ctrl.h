// CVellumarkCtrl: the control object. It owns the current image, the view
// state, the undo stack and every auxiliary object, and receives every
// automation call. Its members are implemented in the subsystem folders
// named beside each group.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adjust/attribute_redraw.h"
#include "document/image_document.h"
#include "history/history.h"
#include "metadata/tag_catalogue.h"
#include "platform/automation/ole_control.h"
#include "platform/drawing/fonts.h"
#include "platform/imaging/bitmap.h"
#include "text/text_style.h"
#include "view/image_view.h"

namespace vellumark {

// Directory of the running executable, without a trailing separator.
std::string ExecutableDirectory();

class CFtpSession;
class CImageEffect;
class DispatchTable;
class Graphics;
class ImageAttributes;
class ProgressSink;

class CVellumarkCtrl : public COleControl {
 public:
  CVellumarkCtrl();
  ~CVellumarkCtrl() override;

  // The automation interface of this class (declarations joined with the
  // bindings of every subsystem), built once.
  static const DispatchTable& Dispatch();

  // ---- Properties (control/properties.cpp) ----
  int16_t GetAlign() const { return view_.Options().Align; }
  void SetAlign(int16_t v);
  int16_t GetBackStyle() const { return view_.Options().BackStyle; }
  void SetBackStyle(int16_t v);
  OLE_COLOR GetBorderColor() const { return view_.Options().BorderColor; }
  void SetBorderColor(OLE_COLOR v);
  double GetBorderWidth() const { return view_.Options().BorderWidth; }
  void SetBorderWidth(double v);
  int32_t GetJpgQuality() const { return document_.Options().JpgQuality; }
  void SetJpgQuality(int32_t v);
  bool GetShowBorder() const { return view_.Options().ShowBorder; }
  void SetShowBorder(bool v);
  bool GetTextBold() const { return text_.Bold(); }
  void SetTextBold(bool v);
  OLE_COLOR GetTextColor() const { return text_.Color(); }
  void SetTextColor(OLE_COLOR v);
  std::string GetTextFont() const { return text_.FontName(); }
  void SetTextFont(const std::string& v);
  bool GetTextItalic() const { return text_.Italic(); }
  void SetTextItalic(bool v);
  int16_t GetTextSize() const { return text_.Size(); }
  void SetTextSize(int16_t v);
  double GetZoomValue() const { return view_.Options().ZoomValue; }
  void SetZoomValue(double v);
  int32_t GetTiffCompression() const { return document_.Options().TiffCompression; }
  void SetTiffCompression(int32_t v);
  bool GetMovementMode() const { return view_.Options().MovementMode; }
  void SetMovementMode(bool v);
  bool GetScrollBarMode() const { return view_.Options().ScrollBarMode; }
  void SetScrollBarMode(bool v);
  std::string GetFileName() const { return document_.Options().FileName; }
  void SetFileName(const std::string& v);
  bool GetSumbitUndo() const { return history_.SubmitsEdits(); }
  void SetSumbitUndo(bool v);
  int16_t GetVFPAlign() const { return view_.Options().VFPAlign; }
  void SetVFPAlign(int16_t v);
  int32_t GetCenterValueX() const { return view_.Options().CenterValueX; }
  void SetCenterValueX(int32_t v);
  // Extension properties of loading (document/load.cpp).
  bool GetAutoOrient() const { return document_.Options().AutoOrient; }
  void SetAutoOrient(bool v) { document_.Options().AutoOrient = v; }
  bool GetColorManaged() const { return document_.Options().ColorManaged; }
  void SetColorManaged(bool v) { document_.Options().ColorManaged = v; }
  int32_t GetJpgSubsampling() const { return document_.Options().JpgSubsampling; }
  void SetJpgSubsampling(int32_t v) { document_.Options().JpgSubsampling = v; }
  int32_t GetPngCompression() const { return document_.Options().PngCompression; }
  void SetPngCompression(int32_t v) { document_.Options().PngCompression = std::clamp(v, 0, 9); }
  int32_t GetCenterValueY() const { return view_.Options().CenterValueY; }
  void SetCenterValueY(int32_t v);

  void DoPropExchange(PropExchange& px) override;

  // ---- Queries (control/queries.cpp) ----
  int32_t GetWidth();
  int32_t GetHeight();
  int32_t GetCurrentImageWidth();
  int32_t GetCurrentImageHeight();
  int32_t GetPixelColor(int32_t X, int32_t Y);
  int32_t GetPixelRed(int32_t X, int32_t Y);
  int32_t GetPixelGreen(int32_t X, int32_t Y);
  int32_t GetPixelBlue(int32_t X, int32_t Y);

  // ---- Raster engine (raster/) ----
  // Runs `effect` on the current image and installs the result.
  void ApplyEffect(CImageEffect& effect);
  // A host's observer of the pixel effects' progress (a progress bar, say);
  // null for none. It must not call back into the control.
  void SetProgressSink(ProgressSink* sink) { progressSink_ = sink; }
  // The same with the effect's own widening: to `bitCount` bits when `widen`.
  void ApplyEffect(CImageEffect& effect, bool widen, int bitCount);
  bool NeedsWidening();
  void Invert();
  // Cancel (extension): asks the effect running now to stop after the row
  // it is on; the call then leaves the image as it was. Safe to call from
  // another thread and from a handler of the Progress event (which an
  // effect fires with its percentage as it advances).
  void Cancel();
  std::atomic<bool> CancelRequested{false};
  // Threads (extension): how many threads an effect, adjustment, geometry
  // operation or scaling may split its rows over inside one call (1, the
  // default, runs everything on the calling thread). Clamped to
  // 1..kMaxThreads; results are the same for every value.
  int32_t GetThreads() const { return threads_; }
  void SetThreads(int32_t threads);
  // The Progress(long Percent) event of the event interface (extension).
  static constexpr DISPID kProgressEventId = 260;

  // ---- Module dialogs (control/module_dialogs.cpp) ----
  // The About box: modal where the window can show one; a headless window
  // hands its title and texts to the host's notify handler.
  void AboutBox();

  // ---- Editing support (control/vellumark_ctrl.cpp) ----
  // Repaint, and push an undo copy when SumbitUndo is true.
  void RefreshAfterEdit();
  // Invalidates the whole client area.
  void Repaint();
  // The current image: null for none, or the empty image of ClearImage.
  Bitmap* Image() const { return CurrentImage.get(); }
  // Replaces the current image (null for none).
  void SetCurrentImage(std::unique_ptr<Bitmap> image);
  // Counts the images installed by loads (files, pages, NewImage), so that a
  // host can tell a freshly loaded image from an edit of the one it had.
  uint64_t LoadCount() const { return loadCount_; }

  // ---- Viewer: layout and painting (view/paint.cpp) ----
  void PlaceImage();

  // ---- Viewer: zoom and scrolling (view/zoom.cpp, view/scrolling.cpp) ----
  void Zoom();
  void ZoomByOriginal();
  void ZoomToFit();
  void ZoomToFitByWidth();
  void ZoomToFitByHeight();
  void FitToWindow();
  void ZoomByClick(double Value);
  void UpdateScrollBars();
  int32_t GetHorzScrollBarPos();
  int32_t GetVertScrollBarPos();
  void SaveScrollBarPos();
  void RestoreScrollBarPos();
  void SetScrollBarPos(int32_t X, int32_t Y);
  double GetCurrentImageXpos();
  double GetCurrentImageYpos();

  // ---- Viewer: mouse and positioning (view/mouse.cpp) ----
  void MoveTo(int32_t X, int32_t Y);
  void MoveXTo(int32_t X);
  void MoveYTo(int32_t Y);
  void ShiftX(int32_t X);
  void ShiftY(int32_t Y);
  double GetMouseXpos();
  double GetMouseYpos();
  double GetImageXpos();
  double GetImageYpos();

  // ---- Why the last load, save or conversion failed (document/load.cpp) ----
  // The reason the last load, save or conversion did not do what was asked,
  // or what it noticed about a file it still loaded; "" after a clean
  // success. Read-only for hosts.
  std::string GetLastError() const { return lastError_; }
  // Counts the reasons recorded so far, so that a host can tell a new one
  // from the same text left by an earlier call.
  uint64_t LastErrorCount() const { return lastErrorCount_; }
  // Records the outcome of a load, save or conversion; answers whether it
  // was a success (an empty reason).
  bool NoteOutcome(std::string reason);

  // ---- Loading and pages (document/load.cpp) ----
  void LoadImage(const std::string& FilePath);
  void LoadImageWithRatio(const std::string& FilePath, int16_t Ratio);
  void LoadFrame(const std::string& FilePath, int32_t Page);
  void LoadFrameWithRatio(const std::string& FilePath, int32_t Page, int16_t Ratio);
  int32_t GetFrameCount(const std::string& FilePath);
  void NextPage();
  void PrevPage();
  void TopPage();
  void BottomPage();
  void JumpPage(int32_t Page);
  int32_t GetCurrentPageNumber();
  bool CheckValidFormat(const std::string& FilePath);
  // Shows frame `index` of an animated current image (its time dimension:
  // GIF, WebP, ...), prepared as loading prepares the first one (AutoOrient,
  // ColorManaged), and repaints. No undo copy: nothing was edited. False,
  // with the image as it was, for a frame that is not there or does not
  // decode.
  bool ShowAnimationFrame(uint32_t index);
  void NewImage(int16_t Width, int16_t Height, int16_t Dpi, OLE_COLOR BackColor);
  void ClearImage();

  // ---- Saving and conversion (document/save.cpp) ----
  bool SaveAsBmp(const std::string& FilePath);
  bool SaveAsGif(const std::string& FilePath);
  bool SaveAsJpg(const std::string& FilePath);
  bool SaveAsPng(const std::string& FilePath);
  bool SaveAsWebp(const std::string& FilePath);
  bool SaveAsAvif(const std::string& FilePath);
  bool SaveAsTif(const std::string& FilePath);
  bool ConvertToBmp(const std::string& SourcePath, const std::string& DestinationPath);
  bool ConvertToGif(const std::string& SourcePath, const std::string& DestinationPath);
  bool ConvertToJpg(const std::string& SourcePath, const std::string& DestinationPath);
  bool ConvertToPng(const std::string& SourcePath, const std::string& DestinationPath);
  bool ConvertToTif(const std::string& SourcePath, const std::string& DestinationPath);
  bool ExportFrame(const std::string& SourcePath, const std::string& DestinationPath, const std::string& Type,
                   int32_t Page);
  // EMF+ dual metafiles of the current image (document/save_metafile.cpp).
  bool SaveAsEmf(const std::string& FilePath);
  bool SaveAsWmf(const std::string& FilePath);

  // ---- Geometry (document/geometry.cpp) ----
  void Rotate90();
  void Rotate180();
  void Rotate270();
  void Flip(bool Vertically);
  void Resize(int32_t NewWidth, int32_t NewHeight);
  void VFPResize(int32_t NewWidth, int32_t NewHeight);
  void Crop(int32_t Left, int32_t Top, int32_t Width, int32_t Height);
  void RotateByAngle(int32_t Angle);

  // ---- Undo and clipboard (document/undo.cpp, document/clipboard.cpp) ----
  // Pushes a copy of the current image on the history (nothing without one).
  void PushUndo();
  void Undo();
  int32_t GetUndo();
  void CopyToClipboard();
  void PasteFromClipboard();
  int32_t CopyToHBITMAP();
  // The undo history with its rotation bookkeeping (history/).
  const CHistory& History() const { return history_; }

  // ---- Pixel effects (effects/) ----
  // Tone (effects/tone.cpp). Type: 0 all channels, 1 red, 2 green, 3 blue;
  // any other Type leaves everything untouched.
  void Solarize(int16_t Value);
  void Posterize(int16_t Value);
  void Brightness(int16_t Value, int16_t Type);
  void Contrast(int16_t Value, int16_t Type);
  void Gamma(double Value, int16_t Type);
  void AutoContrast();
  void AutoColorEnhance();
  // Colour (effects/color.cpp).
  void HueSaturation(int16_t Hue, int16_t Saturation);
  void ColorBalance(bool PreLum, int16_t Type, int16_t Red, int16_t Green, int16_t Blue);
  void ColorLevel(bool Auto, int16_t Low, int16_t High, int16_t Type);
  void ColorTone(OLE_COLOR ColorTone);
  // Blur (effects/blur.cpp).
  void BlurBox(int16_t Value, bool CopyEdge);
  void BlurGauss(int16_t Horizontal, int16_t Vertical);
  void BlurMotion(int16_t Value, bool DirectionLeft);
  void BlurRadial(int16_t Value);
  void BlurZoom(int16_t Value);
  void SoftGlow(int16_t Radius, int16_t Brightness, int16_t Contrast);
  // neighbourhood, distortion, tiles, overlays
  void Sharp(int16_t Value);
  void EdgeDetect(int16_t Value);
  void Emboss(int16_t Value);
  void MedianFilter(int16_t Value);
  void OilPaint(int16_t Value);
  void Noisy(int16_t Value);
  void Cylinder();
  void Lens(double Value, bool KeepBack);
  void Ripple(int16_t WaveLength, int16_t Amplitude, bool IsSine);
  void Wave(int16_t WaveLength, int16_t Amplitude);
  void WhirlPinch(double Whirl, double Pinch);
  void Ribbon(int16_t Swing, int16_t Frequency);
  void Shift(int16_t Value);
  void TileReflection(int16_t Angle, int16_t SquareSize, int16_t Curvature);
  void Splash(int16_t Value);
  void Mosaic(int16_t Value);
  void Illusion(int16_t Value);
  void FractalTrace(int16_t Value);
  void Blind(int16_t Vertical, int16_t Width, int16_t Opacity, OLE_COLOR BlindColor);
  void Grid3D(int16_t Size, int16_t Depth);
  void InnerBevel(int16_t Width, int16_t Smooth);
  void LensFlare(int32_t X, int32_t Y);
  void Halftone();
  void Video(int16_t Type);

  // ---- Pixel-format conversion and colour-matrix adjustments (adjust/) ----
  void ConvertImageTo16Bit();
  void ConvertImageTo24Bit();
  void ConvertImageTo32Bit();
  void ConvertImageTo8BitGray();
  void ConvertFrom1bpp();
  int16_t GetBpp();
  void SetResolution(int32_t HResolution, int32_t VResolution);
  void ConvertImageToBlackWhite();
  void ConvertImageToGrayScaled();
  void SetContrast(double Contrast);
  void SetGamma(double Gamma);
  void SetLightness(double Lightness);
  void SetSaturation(double Saturation);
  void SetThreshold(double Threshold);
  void SetRed(int16_t Red);
  void SetGreen(int16_t Green);
  void SetBlue(int16_t Blue);
  void Recolor(int32_t OriginalColor, int32_t NewColor);
  // Redraws the current image through `attributes`, in place or into a
  // 24-bit copy, and refreshes.
  void RedrawWithAttributes(const ImageAttributes& attributes, RedrawFormats formats);

  // ---- Text (text/) ----
  // Text burnt into the current image in TextFont, TextSize (em pixels),
  // TextBold, TextItalic and TextColor (text/text_drawing.cpp).
  void DrawText(int16_t X, int16_t Y, const std::string& Text);
  void DrawRotateText(int16_t X, int16_t Y, const std::string& Text, int16_t Degree, bool IsClockwise);
  void DrawWaterMarkText(int32_t X, int32_t Y, const std::string& Text);
  void DrawOutlineText(int32_t X, int32_t Y, const std::string& Text);
  void DrawFillOutlineText(int32_t X, int32_t Y, const std::string& Text, int32_t FillColor);
  void DrawShadowText(int32_t X, int32_t Y, const std::string& Text, int32_t ShadowColor);
  // Installed font families (text/font_list.cpp).
  int32_t GetTextFontCount();
  std::string GetTextFont(int16_t Index);

  // ---- Metadata (metadata/) ----
  // Tag catalogue and display values (metadata/exif_tags.cpp).
  std::string GetExifDisplayValue(const std::string& ExifName);
  // Descriptive text tags (metadata/descriptive_tags.cpp).
  std::string GetImageArtist();
  std::string GetImageCopyright();
  std::string GetImageDateTime();
  std::string GetImageDescription();
  std::string GetImageEquipMake();
  std::string GetImageEquipModel();
  std::string GetImageDocumentName();
  std::string GetImageHostComputer();
  std::string GetImageSoftwareUsed();
  std::string GetImageTitle();
  std::string GetImagePageName();
  void SetImageArtist(const std::string& Artist);
  void SetImageCopyright(const std::string& Copyright);
  void SetImageDateTime(const std::string& DateTime);
  void SetImageDescription(const std::string& Description);
  void SetImageEquipMake(const std::string& EquipMake);
  void SetImageEquipModel(const std::string& EquipModel);
  void SetImageDocumentName(const std::string& DocumentName);
  void SetImageHostComputer(const std::string& HostComputer);
  void SetImageSoftwareUsed(const std::string& SoftwareUsed);
  void SetImageTitle(const std::string& Title);
  bool SetExifValue(const std::string& ExifName, const std::string& ExifValue);
  // TIFF and image-structure queries (metadata/tiff_queries.cpp).
  int32_t GetImageWidth();
  int32_t GetImageHeight();
  int32_t GetImageRowsPerStrip();
  int32_t GetImageSamplesPerPixel();
  int32_t GetImagePhotoMetric();
  int32_t GetImagePageNumber();
  int32_t GetImageSubfileType();
  int32_t GetImageXResolution();
  int32_t GetImageYResolution();
  int16_t GetImageFillOrder();
  int16_t GetImageOrientation();
  int16_t GetImagePlanarConfig();
  int16_t GetImagePredictor();
  int16_t GetImageResolutionUnit();
  std::string GetImageBitsPerSample();
  int32_t GetHResolution();
  int32_t GetVResolution();
  int32_t GetTifColorDepth(const std::string& FilePath);
  std::string GetTifCompression(const std::string& FilePath);

  // ---- Remote sources (remote/) and printing (print/) ----
  // Each forwards to the owner of its concern.
  void LoadImageFromUrl(const std::string& Url);
  void LoadFrameFromUrl(const std::string& Url, int32_t Page);
  int16_t FtpLogin(const std::string& ServerName, const std::string& UserName, const std::string& Password);
  int16_t FtpLogoff();
  void LoadImageFromFtp(const std::string& RemoteFilePath);
  void LoadImageFromDb(std::shared_ptr<AutomationObject> Field);
  bool SaveImageToDb(const std::string& FilePath, std::shared_ptr<AutomationObject> Field);
  bool PrintImage();
  bool PrintImageBySize(int32_t Width, int32_t Height);
  bool PrintToDefaultPrinter();
  bool PrintToDefaultPrinterBySize(int32_t Width, int32_t Height);
  bool PrintToPrintServer(const std::string& PrintServerName, const std::string& PrinterName);
  bool PrintToPrintServerBySize(const std::string& PrintServerName, const std::string& PrinterName, int32_t Width,
                                int32_t Height);
  // The FTP session of this control, made with the control.
  CFtpSession& FtpSession() { return *ftp_; }

  // ---- Window messages ----
  int OnCreate(int width, int height) override;
  void OnSize(int type, int cx, int cy) override;
  void OnDestroy() override;
  // Viewer messages (view/mouse.cpp, view/scrolling.cpp); each ends with the
  // base handler, which fires the stock events.
  void OnMouseMove(unsigned flags, int x, int y) override;
  void OnLButtonDown(unsigned flags, int x, int y) override;
  void OnLButtonUp(unsigned flags, int x, int y) override;
  void OnHScroll(int code, int pos) override;
  void OnVScroll(int code, int pos) override;
  bool OnMouseWheel(unsigned flags, short delta, int x, int y) override;

 protected:
  void OnDraw(Bitmap& surface, const Rect& bounds) override;

 private:
  // ---- Loading internals (document/load.cpp) ----
  // The common preface of the file loads: hides the scroll bars, releases
  // the image and the undo copies and decodes `FilePath` as the current
  // image. On failure the control is cleared and the answer is false.
  bool DecodeIntoCurrentImage(const std::string& FilePath);
  // The install sequence for the freshly made current image shown at W x H:
  // view reset, the 180-degree check (a refused turn clears the control and
  // answers false), a new undo history; `updateView` updates the scroll bars
  // and repaints.
  bool InstallCurrentImage(int32_t W, int32_t H, bool updateView);
  // The install sequence after shrinking the current image by Ratio (the
  // ratio loads). A ratio larger than a side would leave no pixels on it:
  // the control is cleared and the answer is false.
  bool InstallShrunkImage(int16_t Ratio);
  // LoadFrame and LoadFrameWithRatio (with a Ratio); sets PageIndex.
  bool LoadPage(const std::string& FilePath, int32_t Page, std::optional<int16_t> Ratio);
  // ---- Saving internals (document/save.cpp) ----
  // SaveAsTif's first step: the current image re-made through a bitmap file
  // (encoded and decoded in memory), keeping only the remembered descriptive
  // tags.
  bool RebuildThroughBitmapFile();

  // ---- Geometry internals (document/geometry.cpp) ----
  void QuarterTurnOrFlip(RotateFlipType type, int32_t degrees);

  CHistory history_;
  CTextStyle text_;
  CImageDocument document_{ExecutableDirectory()};
  // EXIF and TIFF tag names with their property identifiers.
  CTagCatalogue tagCatalogue_;
  // Families of the installed fonts, listed once when the control is made.
  std::vector<std::string> fontFamilies_ = InstalledFontFamilies();
  std::string lastError_;
  ProgressSink* progressSink_ = nullptr;
  int32_t threads_ = 1;
  uint64_t lastErrorCount_ = 0;
  uint64_t loadCount_ = 0;

 public:
  // The view of the current image (view/).
  const CImageView& View() const { return view_; }
  // The pages being stepped through and the remembered tags (document/).
  const CImageDocument& Document() const { return document_; }

 private:
  // The image shown and edited (Image(), SetCurrentImage).
  std::unique_ptr<Bitmap> CurrentImage;
  CImageView view_{*this, CurrentImage};
  // The FTP session (remote/ftp_session.h), for the control's whole life.
  std::unique_ptr<CFtpSession> ftp_;

  friend class CtrlTestAccess;
};

}  // namespace vellumark
