#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/bit_plane.h"

/// Sets of the words of rows, one set per row from a first row: bit i of a row's set stands
/// for word i - guard of the row.
class RowWordSets {
 public:
  /// Rows first .. last, no word in any set, for rows of `bits` words.
  void assign(std::int64_t first, std::int64_t last, std::size_t bits);

  std::size_t bits() const { return wordsPerRow; }
  /// The 64-bit words of one row's set.
  std::size_t setWords() const { return perRow; }
  const std::uint64_t* of(std::int64_t row) const {
    return sets.data() + static_cast<std::size_t>(row - first) * perRow;
  }
  std::uint64_t* of(std::int64_t row) {
    return sets.data() + static_cast<std::size_t>(row - first) * perRow;
  }

 private:
  std::int64_t first = 0;
  std::size_t wordsPerRow = 0;
  std::size_t perRow = 0;
  std::vector<std::uint64_t> sets;
};

/// The words of each row of a band where the pixels change: a word that is neither all
/// set nor all clear, or differs from the word after it or from the word above it. Away
/// from them a band is one value over a stretch of words and rows, as in a pour or in
/// empty film, and an opening keeps it as it is. The same for both classes.
class WordChanges {
 public:
  /// The changes of every row of `image` but its first, which only has no word above.
  void compute(const BitPlane& image);

  const RowWordSets& sets() const { return changes; }

 private:
  RowWordSets changes;
};

/// out |= `in` (`count` words of a set).
void orSet(std::uint64_t* out, const std::uint64_t* in, std::size_t count);
/// out = `in` with every set bit spread `by` places either way.
void spreadSet(std::uint64_t* out, const std::uint64_t* in, std::size_t count, std::size_t by);
/// Sets the clear bits of every gap of at most `gap` bits between set ones, among the first
/// `bits` bits of `set`: work on runs so close costs less than the calls it saves.
void closeGaps(std::uint64_t* set, std::size_t bits, std::size_t gap);

/// Calls f(first, end) for every run of set bits among the first `bits` bits of `set`.
template <typename F>
void forEachRun(const std::uint64_t* set, std::size_t bits, F f) {
  std::size_t b = 0;
  while (b < bits) {
    const std::uint64_t w = set[b >> 6] >> (b & 63);
    if (w == 0) {
      b = (b | 63) + 1;
      continue;
    }
    b += static_cast<std::size_t>(__builtin_ctzll(w));
    if (b >= bits) break;
    std::size_t end = b;
    while (end < bits) {
      const std::uint64_t rest = ~set[end >> 6] >> (end & 63);
      if (rest != 0) {
        end += static_cast<std::size_t>(__builtin_ctzll(rest));
        break;
      }
      end = (end | 63) + 1;
    }
    end = end < bits ? end : bits;
    f(b, end);
    b = end;
  }
}
