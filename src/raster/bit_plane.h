#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "output/bitmap.h"

/// Rows of a band of the image, or of a mask computed from it, as 64-bit words: pixel x of
/// a row is bit 63 - x % 64 of word x / 64, so the first pixel of a word is its top bit.
/// Each row has guard words on both sides, and every pixel beyond the image reads as
/// the plane's outside value: the background continues past the image on every side.
class BitPlane {
 public:
  /// A plane for rows of `width` pixels whose guard covers `reach` pixels beyond each side.
  BitPlane(std::uint32_t width, int reach);

  /// Holds image rows first .. first + count - 1, whose pixels beyond the image are
  /// `outside`; what the rows hold is left to the caller to write.
  void resize(std::int64_t first, int count, bool outside);
  /// Sets every word of rows from .. to (inclusive), guards included, to the outside.
  void fillOutside(std::int64_t from, std::int64_t to);

  std::int64_t firstRow() const { return first; }
  std::int64_t lastRow() const { return first + count - 1; }
  /// Words of the image part of a row.
  std::ptrdiff_t imageWords() const { return words; }
  /// Guard words on each side of a row.
  std::ptrdiff_t guardWords() const { return guard; }
  std::uint64_t outsideWord() const { return outside; }

  /// The word holding pixels 0 .. 63 of row y; the guard lies before and after it.
  std::uint64_t* row(std::int64_t y) {
    return bits.data() + static_cast<std::size_t>(y - first) * stride + guard;
  }
  const std::uint64_t* row(std::int64_t y) const {
    return bits.data() + static_cast<std::size_t>(y - first) * stride + guard;
  }
  /// Pixel (x, y); x may lie in the guard, y must be a row of the plane.
  bool test(std::int64_t x, std::int64_t y) const {
    return (row(y)[x >> 6] >> (63 - (x & 63))) & 1;
  }
  /// The pixels of word w of row y (as in row(y)[w]) that have a set pixel within `r`
  /// pixels along both axes; the words and rows that far must lie in the plane.
  std::uint64_t setWithin(std::int64_t y, std::ptrdiff_t w, int r) const;
  /// Copies `lines` rows of `strip` from its row 0 into rows y .. y + lines - 1. The
  /// padding bits after the last pixel, and the guards, read as the outside.
  void copyRows(const StripBuffer& strip, std::int64_t y, std::uint32_t lines);

 private:
  std::uint32_t width;
  std::ptrdiff_t words;
  std::ptrdiff_t guard;
  std::size_t stride;
  std::uint64_t outside = 0;
  std::int64_t first = 0;
  int count = 0;
  std::vector<std::uint64_t> bits;
};
