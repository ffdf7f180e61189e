// Helpers for the editing tests: loading a bitmap the way a file load
// installs it, and comparing bitmaps.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "support/fixtures.h"

namespace vellumark {

// Installs `image` as a load does: view reset, a new undo history holding
// the image as entry 0, no rotation sequence, TotalRotation -1.
inline void LoadBitmap(CVellumarkCtrl& ctrl, std::unique_ptr<Bitmap> image) {
  CtrlTestAccess::InstallImage(ctrl, std::move(image));
  CHistory& history = CtrlTestAccess::History(ctrl);
  history.ReleaseCopies();
  history.Start(ctrl.Image());
}

// A control with a headless client area of cw x ch holding `image` as loaded.
inline std::unique_ptr<CVellumarkCtrl> LoadedControl(std::unique_ptr<Bitmap> image, int cw = 640, int ch = 480) {
  auto ctrl = MakeControl(cw, ch);
  LoadBitmap(*ctrl, std::move(image));
  return ctrl;
}

// Row y of any bitmap (sub-byte formats included) as ARGB.
inline std::vector<ARGB> RowPixels(const Bitmap& bitmap, int y) {
  auto& b = const_cast<Bitmap&>(bitmap);
  std::vector<ARGB> row(static_cast<size_t>(b.GetWidth()));
  BitmapData data;
  data.Stride = b.GetWidth() * 4;
  data.Scan0 = row.data();
  if (b.LockBits(Rect{0, y, b.GetWidth(), 1}, ImageLockModeRead | ImageLockModeUserInputBuf, PixelFormat32bppARGB,
                 &data) != Ok)
    return {};
  b.UnlockBits(&data);
  return row;
}

// Pixel (x, y) of any bitmap as ARGB (0 when it cannot be read).
inline ARGB ColourAt(const Bitmap& b, int x, int y) {
  const std::vector<ARGB> row = RowPixels(b, y);
  return x >= 0 && static_cast<size_t>(x) < row.size() ? row[x] : 0;
}

// Every pixel as ARGB, row by row.
inline std::vector<ARGB> AllPixels(const Bitmap& b) {
  std::vector<ARGB> out;
  for (int y = 0; y < b.GetHeight(); ++y) {
    const std::vector<ARGB> row = RowPixels(b, y);
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// The stored bytes of every row (without padding).
inline std::vector<uint8_t> StoredBytes(const Bitmap& b) {
  const size_t rowBytes = (static_cast<size_t>(b.GetWidth()) * GetPixelFormatSize(b.GetPixelFormat()) + 7) / 8;
  std::vector<uint8_t> out;
  for (int y = 0; y < b.GetHeight(); ++y) out.insert(out.end(), b.Row(y), b.Row(y) + rowBytes);
  return out;
}

}  // namespace vellumark
