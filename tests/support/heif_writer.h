// A small HEIF file writer for tests: items with their data in one mdat,
// properties and references, so that grids, alpha images, rotations and
// damaged layouts can be made from the HEVC images an encoder wrote.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vellumark::heif_test {

// WriteHeif wraps each of these in a box of its own.
struct Property {
  std::string type;              // "hvcC", "ispe", "irot", ...
  std::vector<uint8_t> payload;  // the box's payload (full boxes with their version and flags)
};

struct Item {
  // Written as 16 bits, so ids must stay below 65536.
  uint32_t id = 0;
  std::string type;  // "hvc1", "grid", "Exif"
  bool hidden = false;
  std::vector<uint8_t> data;
  std::vector<Property> properties;
};

struct Reference {
  std::string type;  // "dimg", "auxl", "thmb", "cdsc"
  uint32_t from = 0;
  std::vector<uint32_t> to;
};

// Big-endian, as the box format requires: 0x01020304 becomes 01 02 03 04.
inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 3; i >= 0; --i) v.push_back(uint8_t(x >> (8 * i)));
}
inline void Put16(std::vector<uint8_t>& v, uint16_t x) { v.insert(v.end(), {uint8_t(x >> 8), uint8_t(x)}); }

// The size field counts its own four bytes and the type's four, so an Ispe payload of 12 bytes
// gives 20. The type must be exactly four characters long.
inline std::vector<uint8_t> MakeBox(const std::string& type, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> box;
  Put32(box, static_cast<uint32_t>(payload.size() + 8));
  box.insert(box.end(), type.begin(), type.end());
  box.insert(box.end(), payload.begin(), payload.end());
  return box;
}

inline std::vector<uint8_t> Ispe(uint32_t w, uint32_t h) {
  // The leading zeros are the full box's version and flags.
  std::vector<uint8_t> p(4, 0);
  Put32(p, w);
  Put32(p, h);
  return p;
}

// A 'grid' item's payload.
inline std::vector<uint8_t> GridPayload(int rows, int columns, uint16_t w, uint16_t h) {
  // Rows and columns are stored less one, so 2 x 3 becomes 1, 2 and each can range from 1 to 256.
  // The zero flags byte announces 16-bit output dimensions.
  std::vector<uint8_t> p = {0, 0, uint8_t(rows - 1), uint8_t(columns - 1)};
  Put16(p, w);
  Put16(p, h);
  return p;
}

inline std::vector<uint8_t> WriteHeif(uint32_t primary, const std::vector<Item>& items,
                                      const std::vector<Reference>& refs) {
  std::vector<uint8_t> ftypPayload;
  // Copying a fixed four bytes carries the zero minor version across, which a string copy would
  // cut short at its first zero.
  for (const char* b : {"heic", "\0\0\0\0", "mif1", "heic"}) ftypPayload.insert(ftypPayload.end(), b, b + 4);
  const std::vector<uint8_t> ftyp = MakeBox("ftyp", ftypPayload);

  // Builds the whole meta box for item data starting at file offset mdatData. Only the fixed-width
  // offsets in iloc depend on that argument, so the box's size does not.
  auto meta = [&](uint32_t mdatData) {
    std::vector<uint8_t> m = {0, 0, 0, 0};
    std::vector<uint8_t> hdlr(8, 0);
    hdlr.insert(hdlr.end(), {'p', 'i', 'c', 't'});
    hdlr.insert(hdlr.end(), 13, 0);
    const auto add = [&](const std::vector<uint8_t>& box) { m.insert(m.end(), box.begin(), box.end()); };
    add(MakeBox("hdlr", hdlr));
    std::vector<uint8_t> pitm = {0, 0, 0, 0};
    Put16(pitm, static_cast<uint16_t>(primary));
    add(MakeBox("pitm", pitm));
    std::vector<uint8_t> iinf = {0, 0, 0, 0};
    Put16(iinf, static_cast<uint16_t>(items.size()));
    for (const Item& item : items) {
      // Version 2 of the entry holds a 16-bit id and a four-character type; the lowest flag bit
      // marks the item as hidden.
      std::vector<uint8_t> infe = {2, 0, 0, uint8_t(item.hidden ? 1 : 0)};
      Put16(infe, static_cast<uint16_t>(item.id));
      Put16(infe, 0);
      infe.insert(infe.end(), item.type.begin(), item.type.end());
      infe.push_back(0);
      const std::vector<uint8_t> box = MakeBox("infe", infe);
      iinf.insert(iinf.end(), box.begin(), box.end());
    }
    add(MakeBox("iinf", iinf));
    if (!refs.empty()) {
      std::vector<uint8_t> iref = {0, 0, 0, 0};
      for (const Reference& r : refs) {
        std::vector<uint8_t> p;
        Put16(p, static_cast<uint16_t>(r.from));
        Put16(p, static_cast<uint16_t>(r.to.size()));
        for (uint32_t to : r.to) Put16(p, static_cast<uint16_t>(to));
        const std::vector<uint8_t> box = MakeBox(r.type, p);
        iref.insert(iref.end(), box.begin(), box.end());
      }
      add(MakeBox("iref", iref));
    }
    std::vector<uint8_t> ipco, ipma = {0, 0, 0, 0};
    Put32(ipma, static_cast<uint32_t>(items.size()));
    // Runs on across all items, because every property gets its own ipco box even when two are
    // equal. Indices start at 1: with two properties on the first item, it refers to 1 and 2 and
    // the next item begins at 3.
    int index = 0;
    for (const Item& item : items) {
      Put16(ipma, static_cast<uint16_t>(item.id));
      ipma.push_back(static_cast<uint8_t>(item.properties.size()));
      for (const Property& p : item.properties) {
        const std::vector<uint8_t> box = MakeBox(p.type, p.payload);
        ipco.insert(ipco.end(), box.begin(), box.end());
        // The top bit marks the property as essential, leaving seven bits for the index, so one
        // file can hold at most 127 properties.
        ipma.push_back(static_cast<uint8_t>(0x80 | ++index));
      }
    }
    std::vector<uint8_t> iprp = MakeBox("ipco", ipco);
    const std::vector<uint8_t> ipmaBox = MakeBox("ipma", ipma);
    iprp.insert(iprp.end(), ipmaBox.begin(), ipmaBox.end());
    add(MakeBox("iprp", iprp));
    // 0x44 selects four-byte offsets and lengths, and 0x00 means that no base offset is stored.
    std::vector<uint8_t> iloc = {0, 0, 0, 0, 0x44, 0x00};
    Put16(iloc, static_cast<uint16_t>(items.size()));
    uint32_t offset = mdatData;
    for (const Item& item : items) {
      Put16(iloc, static_cast<uint16_t>(item.id));
      // Data reference 0 means this same file, and each item has a single extent.
      Put16(iloc, 0);
      Put16(iloc, 1);
      Put32(iloc, offset);
      Put32(iloc, static_cast<uint32_t>(item.data.size()));
      // Assumes the data is packed without gaps in item order, which the mdat loop below must
      // keep.
      offset += static_cast<uint32_t>(item.data.size());
    }
    add(MakeBox("iloc", iloc));
    return MakeBox("meta", m);
  };
  // A first pass with a dummy offset measures the box; the second writes real offsets. The ftyp
  // box is 24 bytes, so a meta box of 300 puts the data at 24 + 300 + 8 = 332, the 8 being mdat's
  // header.
  const size_t metaSize = meta(0).size();
  std::vector<uint8_t> file = ftyp;
  const std::vector<uint8_t> m = meta(static_cast<uint32_t>(ftyp.size() + metaSize + 8));
  file.insert(file.end(), m.begin(), m.end());
  std::vector<uint8_t> mdat;
  for (const Item& item : items) mdat.insert(mdat.end(), item.data.begin(), item.data.end());
  const std::vector<uint8_t> box = MakeBox("mdat", mdat);
  file.insert(file.end(), box.begin(), box.end());
  return file;
}

}  // namespace vellumark::heif_test
