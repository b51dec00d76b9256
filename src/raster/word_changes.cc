#include "raster/word_changes.h"

#include <algorithm>

#include "fatal_error.h"

void WordChanges::compute(const BitPlane& image) {
  const std::ptrdiff_t lo = -image.guardWords(), hi = image.imageWords() + image.guardWords();
  first = image.firstRow();
  wordsPerRow = static_cast<std::size_t>(hi - lo);
  perRow = (wordsPerRow + 63) / 64;
  try {
    sets.assign(static_cast<std::size_t>(image.lastRow() - first + 1) * perRow, 0);
  } catch (const std::bad_alloc&) {
    throw FatalError("cannot allocate memory");
  }
  const std::uint64_t outside = image.outsideWord();
  for (std::int64_t y = first; y <= image.lastRow(); ++y) {
    const std::uint64_t* row = image.row(y);
    const std::uint64_t* above = y > first ? image.row(y - 1) : row;
    std::uint64_t* set = sets.data() + static_cast<std::size_t>(y - first) * perRow;
    for (std::size_t m = 0; m < perRow; ++m) {
      std::uint64_t changes = 0;
      const std::ptrdiff_t start = lo + static_cast<std::ptrdiff_t>(64 * m);
      const std::ptrdiff_t end = std::min(hi, start + 64);
      for (std::ptrdiff_t i = start; i < end; ++i) {
        const std::uint64_t w = row[i];
        const std::uint64_t next = i + 1 < hi ? row[i + 1] : outside;
        const bool changes1 = (w != 0 && w != ~std::uint64_t{0}) || w != next || w != above[i];
        changes |= static_cast<std::uint64_t>(changes1) << (i - start);
      }
      set[m] = changes;
    }
  }
}

void orSet(std::uint64_t* out, const std::uint64_t* in, std::size_t count) {
  for (std::size_t w = 0; w < count; ++w) out[w] |= in[w];
}

void spreadSet(std::uint64_t* out, const std::uint64_t* in, std::size_t count, std::size_t by) {
  const auto word = [&](std::ptrdiff_t k) {
    return k >= 0 && k < static_cast<std::ptrdiff_t>(count) ? in[k] : std::uint64_t{0};
  };
  std::copy(in, in + count, out);
  for (std::size_t t = 1; t <= by; ++t) {
    const auto q = static_cast<std::ptrdiff_t>(t / 64);
    const auto r = static_cast<unsigned>(t % 64);
    for (std::ptrdiff_t w = 0; w < static_cast<std::ptrdiff_t>(count); ++w) {
      // Bit b gets bits b + t and b - t.
      const std::uint64_t up =
          r == 0 ? word(w + q) : (word(w + q) >> r) | (word(w + q + 1) << (64 - r));
      const std::uint64_t down =
          r == 0 ? word(w - q) : (word(w - q) << r) | (word(w - q - 1) >> (64 - r));
      out[w] |= up | down;
    }
  }
}

void closeGaps(std::uint64_t* set, std::size_t bits, std::size_t gap) {
  std::size_t lastEnd = 0;
  bool any = false;
  forEachRun(set, bits, [&](std::size_t b, std::size_t e) {
    if (any && b - lastEnd <= gap)
      for (std::size_t k = lastEnd; k < b; ++k) set[k >> 6] |= std::uint64_t{1} << (k & 63);
    any = true;
    lastEnd = e;
  });
}
