// Single TIFF fields read with libtiff.
#include "platform/codecs/tiff_info.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <memory>

#include "platform/codecs/exif_reader.h"

namespace vellumark {

namespace {
struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// The file mapped read-only for the directory check, unmapped on destruction.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) data_ = static_cast<const uint8_t*>(p), size_ = static_cast<size_t>(st.st_size);
    }
    close(fd);
  }
  ~MappedFile() {
    if (data_) munmap(const_cast<uint8_t*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};
}  // namespace

std::optional<uint16_t> ReadTiffField(const std::string& path, TiffField field) {
  {
    // libtiff allocates every value the first directory declares when it
    // opens a file: a small hostile file must not get that far.
    const MappedFile file(path);
    if (file.data() && !codecs::TiffDirectoryWithinLimits(file.data(), file.size(), 0)) return std::nullopt;
  }
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(path.c_str(), "r"));
  if (!tif) return std::nullopt;
  const uint32_t tag = field == TiffField::BitsPerSample ? TIFFTAG_BITSPERSAMPLE : TIFFTAG_COMPRESSION;
  uint16_t value = 0;
  if (TIFFGetField(tif.get(), tag, &value) != 1) return std::nullopt;
  return value;
}

}  // namespace vellumark
