// Shared pieces of the remote-source tests: image files made by a control,
// the helper servers of tests/remote/servers.py, and folder listings.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/test_server.h"

namespace vellumark {

constexpr const char* kPython = "/usr/bin/python3";
inline std::string ServersScript() { return std::string(VELLUMARK_SOURCE_DIR) + "/tests/remote/servers.py"; }

// Saves a width x height gradient image with the control's save method
// `saver` (SaveAsBmp, SaveAsJpg, SaveAsPng; they append their extension)
// as `path`.
inline void WriteImageFile(const std::string& path, int width, int height, const std::string& saver = "SaveAsBmp") {
  auto c = MakeControl(64, 64);
  CtrlTestAccess::InstallImage(*c, PatternBitmap(width, height, PixelFormat24bppRGB, GradientPixel));
  std::string ext = saver.substr(6);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
  ASSERT_TRUE(Call(*c, saver, {Variant::String(path + ".saving")}).AsBool()) << path;
  std::filesystem::rename(path + ".saving." + ext, path);
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Names in `dir`, sorted, blank-separated ("" for an empty folder).
inline std::string Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string all;
  for (const std::string& n : names) all += (all.empty() ? "" : " ") + n;
  return all;
}

}  // namespace vellumark
