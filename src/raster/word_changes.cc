/*
 * Marks, one bit per image word, where the rows of an image change, and reshapes such sets.
 * compute sizes the sets to the image's rows, guard words included, then fills them row by row.
 * The free functions merge, widen and join sets held as plain word arrays.
 */
#include "raster/word_changes.h"

#include <algorithm>

#include "fatal_error.h"

void RowWordSets::assign(std::int64_t firstRow, std::int64_t lastRow, std::size_t rowBits) {
  first = firstRow;
  wordsPerRow = rowBits;
  // Rounds up: a row of 65 words takes 2 set words.
  perRow = (rowBits + 63) / 64;
  try {
    sets.assign(static_cast<std::size_t>(lastRow - firstRow + 1) * perRow, 0);
  } catch (const std::bad_alloc&) {
    throw FatalError("cannot allocate memory");
  }
}

void WordChanges::compute(const BitPlane& image) {
  const std::ptrdiff_t lo = -image.guardWords(), hi = image.imageWords() + image.guardWords();
  const std::int64_t first = image.firstRow();
  changes.assign(first, image.lastRow(), static_cast<std::size_t>(hi - lo));
  const std::size_t perRow = changes.setWords();
  const std::uint64_t outside = image.outsideWord();
  for (std::int64_t y = first; y <= image.lastRow(); ++y) {
    const std::uint64_t* row = image.row(y);
    // The first row stands in as its own row above, so that test marks nothing there.
    const std::uint64_t* above = y > first ? image.row(y - 1) : row;
    std::uint64_t* set = changes.of(y);
    for (std::size_t m = 0; m < perRow; ++m) {
      std::uint64_t changes = 0;
      const std::ptrdiff_t start = lo + static_cast<std::ptrdiff_t>(64 * m);
      const std::ptrdiff_t end = std::min(hi, start + 64);
      for (std::ptrdiff_t i = start; i < end; ++i) {
        const std::uint64_t w = row[i];
        // The last guard word is compared with the word taken to lie beyond the row.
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
  std::copy(in, in + count, out);
  const auto n = static_cast<std::ptrdiff_t>(count);
  const auto word = [&](std::ptrdiff_t k) { return k >= 0 && k < n ? out[k] : std::uint64_t{0}; };
  // Each step spreads what the steps before spread, so the reach doubles: a step of t
  // after a reach of t - 1 or more leaves no gap.
  for (std::size_t covered = 0; covered < by;) {
    // For `by` 5 the steps are 1, 2 and 2, reaching 1, 3 and 5.
    const std::size_t t = std::min(covered + 1, by - covered);
    const auto q = static_cast<std::ptrdiff_t>(t / 64);
    // A zero r is handled apart, as shifting by 64 - r would be undefined.
    const auto r = static_cast<unsigned>(t % 64);
    // Bit b gets bit b + t, from words not yet written going up; then bit b - t, going
    // down, which adds nothing more to what came up.
    for (std::ptrdiff_t w = 0; w < n; ++w)
      out[w] |= r == 0 ? word(w + q) : (word(w + q) >> r) | (word(w + q + 1) << (64 - r));
    for (std::ptrdiff_t w = n - 1; w >= 0; --w)
      out[w] |= r == 0 ? word(w - q) : (word(w - q) << r) | (word(w - q - 1) >> (64 - r));
    covered += t;
  }
}

void closeGaps(std::uint64_t* set, std::size_t bits, std::size_t gap) {
  std::size_t lastEnd = 0;
  bool any = false;
  forEachRun(set, bits, [&](std::size_t b, std::size_t e) {
    // The bits filled lie behind the run just found, so the walk under way never meets them. With
    // runs 2..3 and 7..8, lastEnd 4 and b 7 give a gap of 3.
    if (any && b - lastEnd <= gap)
      for (std::size_t k = lastEnd; k < b; ++k) set[k >> 6] |= std::uint64_t{1} << (k & 63);
    any = true;
    lastEnd = e;
  });
}
