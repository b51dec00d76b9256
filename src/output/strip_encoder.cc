#include "output/strip_encoder.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

/// A growable byte array that libtiff reads and writes as a file.
struct MemoryFile {
  std::vector<unsigned char>& bytes;
  toff_t position = 0;
};

tmsize_t readMemory(thandle_t handle, void* data, tmsize_t size) {
  MemoryFile& f = *static_cast<MemoryFile*>(handle);
  if (f.position >= f.bytes.size()) return 0;
  const std::size_t n = std::min<std::size_t>(
      static_cast<std::size_t>(size), f.bytes.size() - static_cast<std::size_t>(f.position));
  std::memcpy(data, f.bytes.data() + f.position, n);
  f.position += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t writeMemory(thandle_t handle, void* data, tmsize_t size) {
  MemoryFile& f = *static_cast<MemoryFile*>(handle);
  const std::size_t n = static_cast<std::size_t>(size);
  try {
    if (f.position + n > f.bytes.size()) f.bytes.resize(static_cast<std::size_t>(f.position) + n);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  std::memcpy(f.bytes.data() + f.position, data, n);
  f.position += n;
  return size;
}

toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
  MemoryFile& f = *static_cast<MemoryFile*>(handle);
  if (whence == SEEK_CUR) offset += f.position;
  if (whence == SEEK_END) offset += f.bytes.size();
  f.position = offset;
  return offset;
}

int closeMemory(thandle_t) {
  return 0;
}

toff_t sizeMemory(thandle_t handle) {
  return static_cast<MemoryFile*>(handle)->bytes.size();
}

int mapMemory(thandle_t, void**, toff_t*) {
  return 0;
}

void unmapMemory(thandle_t, void*, toff_t) {}

// Frees the handle without writing a directory: only the strip is wanted.
struct TiffCleanup {
  void operator()(TIFF* tif) const { TIFFCleanup(tif); }
};

}  // namespace

StripEncoder::StripEncoder(const TiffSettings& settings) : settings(settings) {}

void StripEncoder::encode(const unsigned char* rows, std::size_t bytesPerRow, std::uint32_t lines,
                          std::vector<unsigned char>& encoded) {
  file.clear();
  MemoryFile memory{file};
  std::unique_ptr<TIFF, TiffCleanup> tif(TIFFClientOpen("strip", "w", &memory, readMemory,
                                                        writeMemory, seekMemory, closeMemory,
                                                        sizeMemory, mapMemory, unmapMemory));
  if (!tif) throw std::bad_alloc();
  TiffSettings one = settings;
  one.imageHeight = lines;
  one.rowsPerStrip = lines;
  setImageTags(tif.get(), one);

  const tmsize_t bytes = static_cast<tmsize_t>(std::size_t{lines} * bytesPerRow);
  void* data = const_cast<unsigned char*>(rows);
  if (TIFFWriteEncodedStrip(tif.get(), 0, data, bytes) < 0) throw std::bad_alloc();
  std::uint64_t* offsets = nullptr;
  std::uint64_t* counts = nullptr;
  if (!TIFFGetField(tif.get(), TIFFTAG_STRIPOFFSETS, &offsets) ||
      !TIFFGetField(tif.get(), TIFFTAG_STRIPBYTECOUNTS, &counts) ||
      offsets[0] + counts[0] > file.size())
    throw std::bad_alloc();
  encoded.insert(encoded.end(), file.begin() + static_cast<std::ptrdiff_t>(offsets[0]),
                 file.begin() + static_cast<std::ptrdiff_t>(offsets[0] + counts[0]));
}
