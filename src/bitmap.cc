#include "bitmap.h"

#include <fcntl.h>

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "fatal_error.h"

namespace {

constexpr std::array<unsigned char, 256> setBitCounts() {
  std::array<unsigned char, 256> counts{};
  for (int i = 0; i < 256; ++i) {
    unsigned char bits = 0;
    for (int b = 0; b < 8; ++b) bits += (i >> b) & 1;
    counts[i] = bits;
  }
  return counts;
}

}  // namespace

// A constant expression, so the table is filled before any code runs.
const std::array<unsigned char, 256> nbitsTable = setBitCounts();

void StripBuffer::allocate(std::uint32_t imageWidth, std::uint32_t rowsPerStrip) {
  // Widened first: imageWidth + 7 wraps in 32 bits for the widest images.
  const std::uint64_t bytesPerRow = (std::uint64_t{imageWidth} + 7) / 8;
  bytesPerScanline = static_cast<int>(bytesPerRow);
  if (rowsPerStrip != 0 && bytesPerRow > std::numeric_limits<std::size_t>::max() / rowsPerStrip)
    throw FatalError("cannot allocate memory");
  bitmapBytes = static_cast<std::size_t>(bytesPerRow) * rowsPerStrip;
  try {
    bitmap.assign(bitmapBytes, 0);
  } catch (const std::bad_alloc&) {
    throw FatalError("cannot allocate memory");
  } catch (const std::length_error&) {
    throw FatalError("cannot allocate memory");
  }
}

void StripBuffer::fillRows(std::uint32_t first, std::uint32_t count, unsigned char background) {
  std::memset(bitmap.data() + std::size_t{first} * bytesPerScanline, background,
              std::size_t{count} * bytesPerScanline);
}

void StripBuffer::horizontalLine(int x1, int x2, int y, bool isPolarityDark) {
  if (x1 > x2) std::swap(x1, x2);
  unsigned char* py = bitmap.data() + static_cast<std::size_t>(y) * bytesPerScanline;
  unsigned char* px1 = py + x1 / 8;
  unsigned char* px2 = py + x2 / 8;
  // Pixels from bit x1 % 8 rightwards, and up to bit x2 % 8 inclusive.
  unsigned char firstMask = static_cast<unsigned char>(0xFF >> (x1 % 8));
  const unsigned char lastMask = static_cast<unsigned char>(0xFF << (7 - x2 % 8));
  if (px1 == px2) firstMask &= lastMask;
  const auto apply = [isPolarityDark](unsigned char* p, unsigned char mask) {
    *p = isPolarityDark ? (*p | mask) : (*p & static_cast<unsigned char>(~mask));
  };
  apply(px1, firstMask);
  if (px1 == px2) return;
  apply(px2, lastMask);
  std::memset(px1 + 1, isPolarityDark ? 0xFF : 0x00, static_cast<std::size_t>(px2 - px1 - 1));
}

std::uint64_t StripBuffer::countDarkPixels(unsigned lines) const {
  const std::size_t bytes = static_cast<std::size_t>(lines) * bytesPerScanline;
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < bytes; ++i) count += nbitsTable[bitmap[i]];
  return count;
}

void setImageTags(TIFF* tif, const TiffSettings& settings) {
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTRLE);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, settings.imageHeight);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, settings.imageWidth);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, settings.dpi);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, settings.dpi);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, settings.rowsPerStrip);
}

TiffFile::TiffFile(const std::string& name, const TiffSettings& settings) : name(name) {
  tif = TIFFOpen(name.c_str(), "w");
  if (!tif) throw FatalError("error creating output file '" + name, FatalError::OUTPUT_NOT_CREATED);
  setImageTags(tif, settings);
}

// Reached with an open handle only when the run ends on an error: the file is released as
// it stands, since completing it would write (and report a failure) again.
TiffFile::~TiffFile() {
  if (!tif) return;
  TIFFSetMode(tif, O_RDONLY);
  TIFFClose(tif);
}

void TiffFile::writeStrip(unsigned k, const unsigned char* data, std::size_t bytes) {
  // libtiff takes a non-const buffer but only reads it when encoding.
  void* buffer = const_cast<unsigned char*>(data);
  if (bytes > static_cast<std::size_t>(std::numeric_limits<tmsize_t>::max()) ||
      TIFFWriteEncodedStrip(tif, k, buffer, static_cast<tmsize_t>(bytes)) < 0)
    throw FatalError("cannot write output file '" + name + "'");
}

void TiffFile::writeRawStrip(unsigned k, const unsigned char* data, std::size_t bytes) {
  void* buffer = const_cast<unsigned char*>(data);
  if (bytes > static_cast<std::size_t>(std::numeric_limits<tmsize_t>::max()) ||
      TIFFWriteRawStrip(tif, k, buffer, static_cast<tmsize_t>(bytes)) < 0)
    throw FatalError("cannot write output file '" + name + "'");
}

void TiffFile::close() {
  // The directory is written only now, so the file is complete only if the flush succeeds.
  const bool flushed = TIFFFlush(tif) == 1;
  TIFFClose(tif);
  tif = nullptr;
  if (!flushed) throw FatalError("cannot write output file '" + name + "'");
}
