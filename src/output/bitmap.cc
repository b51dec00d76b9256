/*
 * Packs a strip of the image into one contiguous run of bytes and paints, clears and counts its
 * pixels there. A buffer must be sized first, since every later offset is a row number times the
 * bytes per row fixed at that point. Rows are then filled with a background, and spans too long or
 * too near the row's end for the word-wise path go through a byte-wise one. Counting looks each
 * byte up in a table built at compile time.
 */
#include "output/bitmap.h"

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
  size(imageWidth, rowsPerStrip, true);
}

void StripBuffer::allocateUnset(std::uint32_t imageWidth, std::uint32_t rowsPerStrip) {
  size(imageWidth, rowsPerStrip, false);
}

void StripBuffer::size(std::uint32_t imageWidth, std::uint32_t rowsPerStrip, bool zeroed) {
  // Widened first: imageWidth + 7 wraps in 32 bits for the widest images.
  const std::uint64_t bytesPerRow = (std::uint64_t{imageWidth} + 7) / 8;
  bytesPerScanline = static_cast<int>(bytesPerRow);
  // Dividing the limit instead of multiplying the sizes finds an overflow before it happens; the
  // test for 0 rows keeps the division defined.
  if (rowsPerStrip != 0 && bytesPerRow > std::numeric_limits<std::size_t>::max() / rowsPerStrip)
    throw FatalError("cannot allocate memory");
  bitmapBytes = static_cast<std::size_t>(bytesPerRow) * rowsPerStrip;
  try {
    if (zeroed)
      bitmap.assign(bitmapBytes, 0);
    else
      bitmap.resize(bitmapBytes);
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

void StripBuffer::longLine(int x1, int x2, int y, bool isPolarityDark) {
  unsigned char* py = bitmap.data() + static_cast<std::size_t>(y) * bytesPerScanline;
  unsigned char* px1 = py + x1 / 8;
  unsigned char* px2 = py + x2 / 8;
  // Pixels from bit x1 % 8 rightwards, and up to bit x2 % 8 inclusive.
  unsigned char firstMask = static_cast<unsigned char>(0xFF >> (x1 % 8));
  // For x2 = 10 the shift is 5 and the cast drops the high bits, leaving 0xE0: pixels 8 to 10.
  const unsigned char lastMask = static_cast<unsigned char>(0xFF << (7 - x2 % 8));
  // When both ends share a byte the masks are intersected: x1 = 10 and x2 = 13 give 0x3F & 0xFC =
  // 0x3C.
  if (px1 == px2) firstMask &= lastMask;
  const auto apply = [isPolarityDark](unsigned char* p, unsigned char mask) {
    *p = isPolarityDark ? (*p | mask) : (*p & static_cast<unsigned char>(~mask));
  };
  apply(px1, firstMask);
  // Without this return the length below would be -1, which converts to a huge size_t.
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
