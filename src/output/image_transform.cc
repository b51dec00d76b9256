#include "output/image_transform.h"

#include <algorithm>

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
