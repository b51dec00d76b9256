#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

/// nbitsTable[i] is the number of set bits of the byte value i.
extern const std::array<unsigned char, 256> nbitsTable;

/// One strip of the image, 1 bit per pixel. Row r starts at byte r * bytesPerScanline;
/// pixel x is bit 0x80 >> (x % 8) of byte x / 8; a set bit is a dark pixel.
class StripBuffer {
 public:
  int bytesPerScanline = 0;
  std::size_t bitmapBytes = 0;
  std::vector<unsigned char> bitmap;

  /// Sizes the buffer for `rowsPerStrip` rows of an image `imageWidth` pixels wide.
  /// Throws FatalError("cannot allocate memory") when the size overflows or the memory
  /// cannot be had.
  void allocate(std::uint32_t imageWidth, std::uint32_t rowsPerStrip);
  /// Sets every byte of rows first .. first + count - 1 to `background`.
  void fillRows(std::uint32_t first, std::uint32_t count, unsigned char background);
  /// Sets (dark) or clears the pixels x1 .. x2 inclusive of row y; the ends may come in
  /// either order. The caller keeps both ends inside the row.
  void horizontalLine(int x1, int x2, int y, bool isPolarityDark);
  /// Set bits in the first `lines` rows, padding bits included.
  std::uint64_t countDarkPixels(unsigned lines) const;
};
