#include "raster/bit_plane.h"

#include <algorithm>
#include <cstring>

#include "fatal_error.h"
#include "numeric.h"

namespace {

/// Eight bytes of a packed row, the first in the top bits.
std::uint64_t bigEndianWord(const unsigned char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

}  // namespace

BitPlane::BitPlane(std::uint32_t width, int reach)
    : width(width),
      words(static_cast<std::ptrdiff_t>(ceilDiv(width, 64))),
      // One word more than the reach, so that a shifted read at the reach stays inside.
      guard(static_cast<std::ptrdiff_t>(ceilDiv(reach, 64)) + 1),
      stride(static_cast<std::size_t>(words + 2 * guard)) {}

void BitPlane::resize(std::int64_t firstRow, int rows, bool isOutsideSet) {
  outside = isOutsideSet ? ~std::uint64_t{0} : 0;
  first = firstRow;
  count = rows;
  try {
    bits.resize(stride * static_cast<std::size_t>(rows));
  } catch (const std::bad_alloc&) {
    throw FatalError("cannot allocate memory");
  }
}

void BitPlane::fillOutside(std::int64_t from, std::int64_t to) {
  if (to < from) return;
  std::fill(row(from) - guard, row(to) + words + guard, outside);
}

void BitPlane::copyRows(const StripBuffer& strip, std::int64_t y, std::uint32_t lines) {
  const std::size_t rowBytes = static_cast<std::size_t>(strip.bytesPerScanline);
  const std::ptrdiff_t whole = static_cast<std::ptrdiff_t>(rowBytes / 8);
  const unsigned tailPixels = width % 64;
  for (std::uint32_t r = 0; r < lines; ++r) {
    const unsigned char* bytes = strip.bitmap.data() + r * rowBytes;
    std::uint64_t* out = row(y + r);
    std::fill(out - guard, out, outside);
    std::fill(out + words, out + words + guard, outside);
    for (std::ptrdiff_t i = 0; i < whole; ++i) out[i] = bigEndianWord(bytes + 8 * i);
    if (whole < words) {
      unsigned char last[8];
      std::memset(last, 0, sizeof last);
      std::memcpy(last, bytes + 8 * whole, rowBytes - 8 * static_cast<std::size_t>(whole));
      out[whole] = bigEndianWord(last);
    }
    // Pixels past the width belong to the outside, whatever the strip's padding holds.
    if (tailPixels != 0) {
      const std::uint64_t image = ~std::uint64_t{0} << (64 - tailPixels);
      out[words - 1] = (out[words - 1] & image) | (outside & ~image);
    }
  }
}

bool BitPlane::anySet(std::int64_t x0, std::int64_t x1, std::int64_t y) const {
  const std::uint64_t* bits = row(y);
  const std::int64_t first = x0 >> 6, last = x1 >> 6;
  // The pixels of each word from x0 on and up to x1, first pixel in the top bit.
  const std::uint64_t head = ~std::uint64_t{0} >> (x0 & 63);
  const std::uint64_t tail = ~std::uint64_t{0} << (63 - (x1 & 63));
  if (first == last) return (bits[first] & head & tail) != 0;
  if ((bits[first] & head) != 0 || (bits[last] & tail) != 0) return true;
  for (std::int64_t w = first + 1; w < last; ++w)
    if (bits[w] != 0) return true;
  return false;
}
