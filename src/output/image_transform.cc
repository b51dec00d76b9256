#include "output/image_transform.h"

#include <algorithm>
#include <cstring>

namespace {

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

}  // namespace

void mirrorRow(const unsigned char* in, unsigned char* out, std::uint32_t width,
               std::size_t bytesPerRow, unsigned char background) {
  // Reversing the bytes and their bits mirrors all 8 * bytesPerRow bits; the padding bits
  // then lead, so the row shifts left by their count. Eight bytes go at a time: output
  // bytes i .. i + 7 are input bytes n - 8 - i .. n - 1 - i reversed, shifted, with the top
  // bits of the reversed byte before them.
  const std::size_t n = bytesPerRow;
  const unsigned pad = static_cast<unsigned>(8 * n - width);
  const auto reversed = [&](std::size_t i) -> unsigned {
    return i < n ? reversedBits.table[in[n - 1 - i]] : 0;
  };
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, in + n - 8 - i, 8);
    x = __builtin_bswap64(x);  // the bytes as a big-endian word
    std::uint64_t r = x;
    if (x != 0 && x != ~std::uint64_t{0}) {
      r = ((r >> 1) & 0x5555555555555555ULL) | ((r & 0x5555555555555555ULL) << 1);
      r = ((r >> 2) & 0x3333333333333333ULL) | ((r & 0x3333333333333333ULL) << 2);
      r = ((r >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((r & 0x0F0F0F0F0F0F0F0FULL) << 4);
      r = __builtin_bswap64(r);
    }
    if (pad != 0) r = (r << pad) | (reversed(i + 8) >> (8 - pad));
    r = __builtin_bswap64(r);
    std::memcpy(out + i, &r, 8);
  }
  for (; i < n; ++i) {
    const unsigned hi = reversed(i);
    out[i] =
        static_cast<unsigned char>(pad == 0 ? hi : (hi << pad) | (reversed(i + 1) >> (8 - pad)));
  }
  const unsigned char padMask = static_cast<unsigned char>((1u << pad) - 1);
  out[n - 1] = static_cast<unsigned char>((out[n - 1] & ~padMask) | (background & padMask));
}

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

Orientation::Orientation(const ImageTransform& transform)
    : flipX(transform.reversesColumns()),
      flipY(transform.reversesRows()),
      swapAxes(transform.swapsAxes()) {}

void reverseRows(unsigned char* data, std::size_t bytesPerRow, std::uint32_t rows) {
  if (rows < 2) return;
  for (unsigned char *top = data, *bottom = data + (rows - 1) * bytesPerRow; top < bottom;
       top += bytesPerRow, bottom -= bytesPerRow)
    std::swap_ranges(top, top + bytesPerRow, bottom);
}
