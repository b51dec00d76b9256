#include "raster/bit_plane.h"

#include <algorithm>
#include <cstring>
#include <iterator>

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

std::uint64_t BitPlane::setWithin(std::int64_t y, std::ptrdiff_t w, int r) const {
  // The rows' words or-ed together, then pixel x takes the pixels x - r .. x + r of them.
  const std::ptrdiff_t q = (r + 63) / 64;
  const auto size = static_cast<std::size_t>(2 * q + 1);
  // Words w - q .. w + q; on the stack for the usual reach.
  std::uint64_t local[3] = {0, 0, 0};
  std::vector<std::uint64_t> wide;
  if (size > std::size(local)) wide.assign(size, 0);
  std::uint64_t* column = wide.empty() ? local : wide.data();
  for (std::int64_t row = y - r; row <= y + r; ++row) {
    const std::uint64_t* bits = this->row(row) + w - q;
    for (std::size_t k = 0; k < size; ++k) column[k] |= bits[k];
  }
  // Word w moved so that pixel x reads pixel x + s.
  const auto moved = [&](int s) {
    const auto at = static_cast<std::size_t>(q + floorDiv(s, 64));
    const auto bit = static_cast<unsigned>(floorMod(s, 64));
    return bit == 0 ? column[at] : (column[at] << bit) | (column[at + 1] >> (64 - bit));
  };
  std::uint64_t near = column[q];
  for (int s = 1; s <= r; ++s) near |= moved(s) | moved(-s);
  return near;
}
