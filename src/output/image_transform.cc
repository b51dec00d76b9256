#include "output/image_transform.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fatal_error.h"
#include "output/tiff_file.h"

namespace {

// The narrowest band of columns in the scratch file, so that short output strips still
// read and write the file in pieces worth a call.
constexpr std::size_t kMinBandBytes = 64;
// Rendered rows are gathered into blocks of about this size before they go to the file.
constexpr std::size_t kSpoolBlockBytes = std::size_t{1} << 20;

/// reversedBits[b] is b with its bit order reversed.
struct ReversedBits {
  unsigned char table[256];
  ReversedBits() {
    for (int b = 0; b < 256; ++b) {
      unsigned char r = 0;
      for (int i = 0; i < 8; ++i) r = static_cast<unsigned char>(r | (((b >> i) & 1) << (7 - i)));
      table[b] = r;
    }
  }
};
const ReversedBits reversedBits;

/// Writes row `in` of `width` pixels into `out` mirrored: out pixel x = in pixel width-1-x.
/// The padding bits of `out` get the background.
void mirrorRow(const unsigned char* in, unsigned char* out, std::uint32_t width,
               std::size_t bytesPerRow, unsigned char background) {
  // Reversing the bytes and their bits mirrors all 8 * bytesPerRow bits; the padding bits
  // then lead, so the row shifts left by their count.
  const unsigned pad = static_cast<unsigned>(8 * bytesPerRow - width);
  for (std::size_t i = 0; i < bytesPerRow; ++i) {
    const unsigned hi = reversedBits.table[in[bytesPerRow - 1 - i]];
    const unsigned lo = i + 1 < bytesPerRow ? reversedBits.table[in[bytesPerRow - 2 - i]] : 0;
    out[i] = static_cast<unsigned char>(pad == 0 ? hi : (hi << pad) | (lo >> (8 - pad)));
  }
  const unsigned char padMask = static_cast<unsigned char>((1u << pad) - 1);
  out[bytesPerRow - 1] =
      static_cast<unsigned char>((out[bytesPerRow - 1] & ~padMask) | (background & padMask));
}

/// Transposes the 8 x 8 bit block `rows` (byte i is row i, the most significant bit the
/// leftmost column) into `columns` (byte j is column j, its most significant bit row 0).
void transpose8(const unsigned char rows[8], unsigned char columns[8]) {
  std::uint64_t x = 0;
  for (int i = 0; i < 8; ++i) x = (x << 8) | rows[i];
  std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
  x ^= t ^ (t << 28);
  for (int j = 7; j >= 0; --j) {
    columns[j] = static_cast<unsigned char>(x & 0xFF);
    x >>= 8;
  }
}

/// An unnamed read-write file in `directory`, else in the temporary directory.
int openScratchFile(const std::string& directory) {
  const char* tmp = std::getenv("TMPDIR");
  for (const std::string& dir : {directory, std::string(tmp ? tmp : "/tmp"), std::string("/tmp")}) {
    std::string pattern = dir + "/.plotrast-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) continue;
    unlink(pattern.c_str());
    return fd;
  }
  return -1;
}

std::size_t bytesFor(std::uint32_t pixels) {
  return (std::size_t{pixels} + 7) / 8;
}

}  // namespace

bool mirrorByName(const std::string& name, ImageTransform& transform) {
  if (name != "x" && name != "y" && name != "xy") return false;
  transform.mirrorX = name != "y";
  transform.mirrorY = name != "x";
  return true;
}

bool rotationByName(const std::string& name, ImageTransform& transform) {
  for (int degrees : {90, 180, 270}) {
    if (name == std::to_string(degrees)) {
      transform.rotation = degrees;
      return true;
    }
  }
  return false;
}

TransformedImage::TransformedImage(TiffFile& file, const ImageTransform& transform,
                                   std::uint32_t width, std::uint32_t height,
                                   std::uint32_t rowsPerStrip, std::uint32_t outputRowsPerStrip,
                                   unsigned char background)
    : file(file),
      swapAxes(transform.swapsAxes()),
      width(width),
      height(height),
      rowsPerStrip(rowsPerStrip),
      outputRowsPerStrip(outputRowsPerStrip),
      background(background),
      bytesPerRow(bytesFor(width)) {
  flipX = transform.reversesColumns();
  flipY = transform.reversesRows();
  if (!swapAxes && !flipY) return;  // rows stay where they are: strip by strip
  // A quarter turn reads each output strip's columns as whole bands; a flip of the rows
  // reads whole rows, a single band.
  bandBytes = swapAxes
                  ? std::min(bytesPerRow, std::max(kMinBandBytes, bytesFor(outputRowsPerStrip)))
                  : bytesPerRow;
  bands = (bytesPerRow + bandBytes - 1) / bandBytes;
  blockRows = static_cast<std::uint32_t>(
      std::clamp<std::size_t>(kSpoolBlockBytes / bytesPerRow, 1, height));
  scratch = openScratchFile(file.scratchDirectory());
  if (scratch < 0) file.writeFailed();
}

TransformedImage::~TransformedImage() {
  if (scratch >= 0) close(scratch);
}

void TransformedImage::writeStrip(unsigned k, const unsigned char* data, std::size_t bytes) {
  if (scratch >= 0) {
    for (std::size_t row = 0; row < bytes; row += bytesPerRow) {
      pending.insert(pending.end(), data + row, data + row + bytesPerRow);
      if (pending.size() == std::size_t{blockRows} * bytesPerRow) spool();
    }
    return;
  }
  if (!flipX) return file.writeStrip(k, data, bytes);
  buffer.resize(bytes);
  for (std::size_t row = 0; row < bytes; row += bytesPerRow)
    mirrorRow(data + row, buffer.data() + row, width, bytesPerRow, background);
  file.writeStrip(k, buffer.data(), bytes);
}

void TransformedImage::spool() {
  const std::size_t lines = pending.size() / bytesPerRow;
  buffer.resize(lines * bandBytes);
  for (std::size_t b = 0; b < bands; ++b) {
    // The last band may reach past the row; its extra bytes are never read back.
    const std::size_t from = b * bandBytes;
    const std::size_t taken = std::min(bandBytes, bytesPerRow - from);
    for (std::size_t i = 0; i < lines; ++i)
      std::memcpy(buffer.data() + i * bandBytes, pending.data() + i * bytesPerRow + from, taken);
    const std::uint64_t offset = (b * std::uint64_t{height} + spooledRows) * bandBytes;
    if (pwrite(scratch, buffer.data(), buffer.size(), static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(buffer.size()))
      file.writeFailed();
  }
  spooledRows += lines;
  pending.clear();
}

void TransformedImage::finish() {
  if (scratch < 0) return;
  if (!pending.empty()) spool();
  if (swapAxes)
    writeRotatedStrips();
  else
    writeRowStrips();
}

void TransformedImage::readSpool(std::uint64_t offset, unsigned char* to, std::size_t bytes) {
  while (bytes > 0) {
    const ssize_t got = pread(scratch, to, bytes, static_cast<off_t>(offset));
    if (got <= 0) file.writeFailed();
    to += got;
    offset += static_cast<std::uint64_t>(got);
    bytes -= static_cast<std::size_t>(got);
  }
}

void TransformedImage::writeRowStrips() {
  std::vector<unsigned char> strip;
  unsigned k = 0;
  for (std::uint32_t v0 = 0; v0 < height; v0 += outputRowsPerStrip, ++k) {
    const std::uint32_t lines = std::min(outputRowsPerStrip, height - v0);
    // Output rows v0 .. v0 + lines - 1 are rendered rows height-1-v0 down to this one.
    const std::uint32_t lastRow = height - v0 - lines;
    buffer.resize(std::size_t{lines} * bytesPerRow);
    readSpool(std::uint64_t{lastRow} * bytesPerRow, buffer.data(), buffer.size());
    strip.resize(buffer.size());
    for (std::uint32_t i = 0; i < lines; ++i) {
      const unsigned char* in = buffer.data() + std::size_t{lines - 1 - i} * bytesPerRow;
      unsigned char* out = strip.data() + std::size_t{i} * bytesPerRow;
      if (flipX)
        mirrorRow(in, out, width, bytesPerRow, background);
      else
        std::memcpy(out, in, bytesPerRow);
    }
    file.writeStrip(k, strip.data(), strip.size());
  }
}

void TransformedImage::writeRotatedStrips() {
  // Output rows are rendered columns and output columns rendered rows.
  const std::size_t outBytesPerRow = bytesFor(height);
  const std::size_t bandSize = std::size_t{height} * bandBytes;
  std::size_t loadedFirst = 1, loadedLast = 0;  // none yet
  std::vector<unsigned char> strip;
  unsigned k = 0;
  for (std::uint32_t v0 = 0; v0 < width; v0 += outputRowsPerStrip, ++k) {
    const std::uint32_t lines = std::min(outputRowsPerStrip, width - v0);
    const std::uint32_t firstColumn = flipX ? width - v0 - lines : v0;
    const std::uint32_t lastColumn = firstColumn + lines - 1;
    const std::size_t firstBand = firstColumn / 8 / bandBytes;
    const std::size_t lastBand = lastColumn / 8 / bandBytes;
    // Consecutive bands lie one after the other in the scratch file; neighbouring output
    // strips mostly need the bands already read.
    if (firstBand < loadedFirst || lastBand > loadedLast) {
      buffer.resize((lastBand - firstBand + 1) * bandSize);
      readSpool(std::uint64_t{firstBand} * bandSize, buffer.data(), buffer.size());
      loadedFirst = firstBand;
      loadedLast = lastBand;
    }

    strip.assign(std::size_t{lines} * outBytesPerRow, 0);
    for (std::size_t cb = firstColumn / 8; cb <= lastColumn / 8; ++cb) {
      const unsigned char* band =
          buffer.data() + (cb / bandBytes - loadedFirst) * bandSize + cb % bandBytes;
      for (std::size_t ub = 0; ub < outBytesPerRow; ++ub) {
        // Eight output columns u: rendered rows, the ones past the image as background.
        unsigned char rows[8];
        for (std::size_t i = 0; i < 8; ++i) {
          const std::size_t u = ub * 8 + i;
          rows[i] = u < height ? band[(flipY ? height - 1 - u : u) * bandBytes] : background;
        }
        unsigned char columns[8];
        transpose8(rows, columns);
        for (std::size_t j = 0; j < 8; ++j) {
          const std::size_t c = cb * 8 + j;
          if (c < firstColumn || c > lastColumn) continue;
          const std::size_t v = flipX ? width - 1 - c : c;
          strip[(v - v0) * outBytesPerRow + ub] = columns[j];
        }
      }
    }
    file.writeStrip(k, strip.data(), strip.size());
  }
}
