#include "output/strip_encoder.h"

#include <tiffio.h>

#include <cstdio>
#include <new>

namespace {

// What libtiff writes before a strip: the header, never wanted here.
constexpr toff_t kHeaderBytes = 16;
// libtiff's buffer of encoded bytes, passed on whenever it fills.
constexpr tmsize_t kRawBufferBytes = tmsize_t{1} << 18;

/// The file of the private TIFF, which keeps no bytes. Only strip 0 is ever written, and
/// libtiff puts it either where it was or at the end, which here are the same place, just
/// past the header: the file never grows, and every byte written while a strip is encoded
/// is the strip's, in order, so it goes straight to the encoding.
struct StripCapture {
  std::vector<unsigned char>* into = nullptr;  // set while a strip is encoded
  std::uint64_t captured = 0;
  toff_t position = 0;
};

tmsize_t readNothing(thandle_t, void*, tmsize_t) {
  return 0;
}

tmsize_t writeCaptured(thandle_t handle, void* data, tmsize_t size) {
  StripCapture& c = *static_cast<StripCapture*>(handle);
  if (c.into) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    try {
      c.into->insert(c.into->end(), bytes, bytes + size);
    } catch (const std::bad_alloc&) {
      return -1;
    }
    c.captured += static_cast<std::uint64_t>(size);
  }
  c.position += static_cast<toff_t>(size);
  return size;
}

toff_t seekCaptured(thandle_t handle, toff_t offset, int whence) {
  StripCapture& c = *static_cast<StripCapture*>(handle);
  if (whence == SEEK_SET) c.position = offset;
  if (whence == SEEK_CUR) c.position += offset;
  if (whence == SEEK_END) c.position = kHeaderBytes + offset;
  return c.position;
}

int closeNothing(thandle_t) {
  return 0;
}

toff_t sizeCaptured(thandle_t) {
  return kHeaderBytes;
}

int mapNothing(thandle_t, void**, toff_t*) {
  return 0;
}

void unmapNothing(thandle_t, void*, toff_t) {}

}  // namespace

struct StripEncoder::PrivateTiff {
  StripCapture capture;
  TIFF* tif = nullptr;

  ~PrivateTiff() {
    // Frees the handle without writing a directory: only the strips are wanted.
    if (tif) TIFFCleanup(tif);
  }
};

StripEncoder::StripEncoder(const TiffSettings& settings) : settings(settings) {}

StripEncoder::~StripEncoder() = default;

TIFF* StripEncoder::openedTiff() {
  if (privateTiff) return privateTiff->tif;
  auto opened = std::make_unique<PrivateTiff>();
  opened->tif = TIFFClientOpen("strip", "w", &opened->capture, readNothing, writeCaptured,
                               seekCaptured, closeNothing, sizeCaptured, mapNothing, unmapNothing);
  if (!opened->tif) throw std::bad_alloc();
  // A strip as high as the output's holds every piece encoded, whatever its height.
  TiffSettings strip = settings;
  strip.imageHeight = settings.rowsPerStrip;
  setImageTags(opened->tif, strip);
  // Else libtiff would allocate room for a whole strip of rows.
  if (!TIFFWriteBufferSetup(opened->tif, nullptr, kRawBufferBytes)) throw std::bad_alloc();
  privateTiff = std::move(opened);
  return privateTiff->tif;
}

void StripEncoder::encode(const unsigned char* rows, std::size_t bytesPerRow, std::uint32_t lines,
                          std::vector<unsigned char>& encoded) {
  TIFF* tif = openedTiff();
  StripCapture& capture = privateTiff->capture;
  capture.into = &encoded;
  capture.captured = 0;
  const tmsize_t bytes = static_cast<tmsize_t>(std::size_t{lines} * bytesPerRow);
  const tmsize_t written = TIFFWriteEncodedStrip(tif, 0, const_cast<unsigned char*>(rows), bytes);
  capture.into = nullptr;
  std::uint64_t* counts = nullptr;
  if (written < 0 || !TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) ||
      counts[0] != capture.captured)
    throw std::bad_alloc();
}
