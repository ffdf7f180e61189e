// libFuzzer target over the HEIF container reader and, when libde265 is
// built in, the whole HEIF decode: boxes, items, extents, grids, hvcC and
// the sequence parameter set sizes read before anything is decoded.
#include <cstdint>
#include <string>

#include "platform/codecs/codec_registry.h"
#include "platform/codecs/heif_container.h"

using namespace vellumark;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kDecodeLimits.FileBytes) return 0;
  codecs::HeifFile file;
  std::string why;
  if (codecs::ParseHeif(data, size, file, why)) {
    if (file.items.size() > kDecodeLimits.ContainerEntries) __builtin_trap();
    std::vector<uint8_t> bytes;
    for (const codecs::HeifItem& item : file.items) {
      if (codecs::HeifItemData(data, size, file, item, size, bytes) && bytes.size() > size) __builtin_trap();
      codecs::HeifGrid grid;
      if (item.type == "grid" && codecs::HeifItemData(data, size, file, item, 64, bytes))
        (void)codecs::ParseHeifGrid(bytes, grid);
      codecs::HevcConfig config;
      if (!codecs::ParseHevcConfig(item.hvcC, config)) continue;
      for (const std::vector<uint8_t>& nal : config.parameterSets) {
        uint32_t w = 0, h = 0;
        (void)codecs::HevcSpsSize(nal.data(), nal.size(), w, h);
      }
    }
  }
  const auto b = LoadBitmapFromMemory(data, size);
  if (b->IsValid()) (void)b->GetAllPropertyItems();
  return 0;
}
