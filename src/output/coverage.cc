#include "output/coverage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "numeric.h"

/// The cells of a row as its words meet them: every word's pixels fall in `span` cells
/// from its base cell on, mask j holding those of cell base + j (padding bits in none).
/// The bases never fall along the row; the words of base b are baseStart[b] ..
/// baseStart[b + 1] - 1.
struct WordCells {
  std::size_t words;
  std::size_t rowBytes;
  std::uint32_t columns;
  unsigned span;
  const std::uint32_t* baseStart;
  const std::uint64_t* masks;  // mask j of word w at j * words + w, as the word lies in memory
};

namespace {

/// The first pixel of cell c along an axis of `length` pixels in cells of `factor` from
/// `phase`, and the first after it.
std::uint64_t cellStart(std::uint64_t c, std::uint32_t factor, std::uint32_t phase) {
  return std::max<std::uint64_t>(c * factor, phase) - phase;
}

std::uint64_t cellEnd(std::uint64_t c, std::uint32_t factor, std::uint32_t phase,
                      std::uint32_t length) {
  return std::min<std::uint64_t>((c + 1) * factor - phase, length);
}

/// The phase of an axis of `length` pixels in cells of `factor`: 0 when it keeps its
/// direction, else what makes the cells line up with its far end.
std::uint32_t phaseOf(std::uint32_t length, std::uint32_t factor, bool reversed) {
  return reversed ? (factor - length % factor) % factor : 0;
}

/// The 64 pixels of a word as it lies in memory, first pixel in the top bit.
std::uint64_t inPixelOrder(std::uint64_t word) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return __builtin_bswap64(word);
#else
  return word;
#endif
}

/// The bits of pixels from .. to - 1 of a word, first pixel in the top bit; 0 <= from < to <= 64.
std::uint64_t pixelMask(unsigned from, unsigned to) {
  const std::uint64_t below = to == 64 ? 0 : ~std::uint64_t{0} >> to;
  return (~std::uint64_t{0} >> from) & ~below;
}

/// Adds the dark pixels of `bits` (first pixel in the top bit) of the first `pixels`
/// pixels of a word to their cells: the word's first pixel lies in `cell`, whose last
/// pixel is `boundary` - 1 counted from the word's first.
__attribute__((always_inline)) inline void addWord(std::uint64_t bits, unsigned pixels,
                                                   std::uint32_t cell, std::uint64_t boundary,
                                                   std::uint32_t factor, std::uint64_t* counts) {
  unsigned from = 0;
  for (;;) {
    const unsigned to = static_cast<unsigned>(std::min<std::uint64_t>(boundary, pixels));
    counts[cell] += static_cast<std::uint64_t>(__builtin_popcountll(bits & pixelMask(from, to)));
    if (to == pixels) return;
    from = to;
    ++cell;
    boundary += factor;
  }
}

/// The cells of one row of pixels, `width` wide, in cells of `factor` from `phase`.
struct RowCells {
  std::uint32_t width;
  std::uint32_t factor;
  std::uint32_t phase;
  const std::uint32_t* wordCell;  // the cell of the first pixel of every word

  std::uint64_t cellOf(std::uint64_t p) const { return (p + phase) / factor; }

  /// Adds the run of dark pixels a .. b - 1: its ends to their cells, the cells between,
  /// which it covers whole, to `whole` as a difference.
  void addRun(std::uint64_t a, std::uint64_t b, std::uint64_t* counts, std::int64_t* whole) const {
    const std::uint64_t first = cellOf(a);
    const std::uint64_t last = cellOf(b - 1);
    if (first == last) {
      counts[first] += b - a;
      return;
    }
    counts[first] += cellEnd(first, factor, phase, width) - a;
    counts[last] += b - cellStart(last, factor, phase);
    if (last > first + 1) {
      ++whole[first + 1];
      --whole[last];
    }
  }
};

/// The first word from word w on, below `end`, that is not all bytes `value`; `end` when
/// there is none. Sixty-four bytes a test where the processor compares sixteen at once.
struct PastRun {
  static std::size_t from(const unsigned char* row, std::size_t w, std::size_t end,
                          unsigned char value) {
#ifdef __SSE2__
    const __m128i same = _mm_set1_epi8(static_cast<char>(value));
    const auto equal = [&](std::size_t at) {
      return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at)), same);
    };
    for (; w + 8 <= end; w += 8) {
      const std::size_t at = 8 * w;
      const __m128i all = _mm_and_si128(_mm_and_si128(equal(at), equal(at + 16)),
                                        _mm_and_si128(equal(at + 32), equal(at + 48)));
      if (_mm_movemask_epi8(all) != 0xFFFF) break;
    }
#endif
    return pastWords(row, w, end, value);
  }

  /// The same a word at a time.
  static std::size_t pastWords(const unsigned char* row, std::size_t w, std::size_t end,
                               unsigned char value) {
    const std::uint64_t word = value == 0 ? 0 : ~std::uint64_t{0};
    for (; w < end; ++w) {
      std::uint64_t raw;
      std::memcpy(&raw, row + 8 * w, 8);
      if (raw != word) break;
    }
    return w;
  }
};

/// PictureCells::countRow. Rows are mostly blank or dark: runs of either are passed over
/// many bytes at a time, and a dark one is added by its ends. The other words count
/// their bits.
template <class Runs>
__attribute__((always_inline)) inline void countRowCellsWith(const unsigned char* row,
                                                             const RowCells& cells,
                                                             std::uint64_t* counts,
                                                             std::int64_t* whole) {
  const std::size_t words = (std::size_t{cells.width} + 63) / 64;
  const std::size_t fullWords = cells.width / 64;
  const auto load = [row](std::size_t w) {
    std::uint64_t raw;
    std::memcpy(&raw, row + 8 * w, 8);
    return raw;
  };
  std::size_t w = 0;
  while (w < fullWords) {
    const std::uint64_t raw = load(w);
    if (raw == 0) {
      w = Runs::from(row, w + 1, fullWords, 0);
      continue;
    }
    if (raw == ~std::uint64_t{0}) {
      const std::size_t first = w;
      w = Runs::from(row, w + 1, fullWords, 0xFF);
      cells.addRun(64 * std::uint64_t{first}, 64 * std::uint64_t{w}, counts, whole);
      continue;
    }
    const std::uint32_t cell = cells.wordCell[w];
    addWord(inPixelOrder(raw), 64, cell,
            (std::uint64_t{cell} + 1) * cells.factor - cells.phase - 64 * w, cells.factor, counts);
    ++w;
  }
  if (w < words) {
    // The last word, short of pixels, and of bytes when the row is.
    const std::size_t rowBytes = (std::size_t{cells.width} + 7) / 8;
    std::uint64_t raw = 0;
    std::memcpy(&raw, row + 8 * w, rowBytes - 8 * w);
    const unsigned pixels = static_cast<unsigned>(cells.width - 64 * w);
    const std::uint32_t cell = cells.wordCell[w];
    addWord(inPixelOrder(raw) & pixelMask(0, pixels), pixels, cell,
            (std::uint64_t{cell} + 1) * cells.factor - cells.phase - 64 * w, cells.factor, counts);
  }
}

#if defined(__x86_64__) || defined(__i386__)
/// PastRun with 256-bit compares, 64 bytes in two: where the preview's time goes, on
/// blank and dark rows.
struct PastRunWide {
  __attribute__((target("avx2"))) static std::size_t from(const unsigned char* row, std::size_t w,
                                                          std::size_t end, unsigned char value) {
    const __m256i same = _mm256_set1_epi8(static_cast<char>(value));
    for (; w + 8 <= end; w += 8) {
      const auto* at = reinterpret_cast<const __m256i*>(row + 8 * w);
      const __m256i differs = _mm256_or_si256(_mm256_xor_si256(_mm256_loadu_si256(at), same),
                                              _mm256_xor_si256(_mm256_loadu_si256(at + 1), same));
      if (!_mm256_testz_si256(differs, differs)) break;
    }
    return PastRun::pastWords(row, w, end, value);
  }
};

// The processor's own bit count and wide compares where it has them. Chosen at run time,
// not by an indirect function, which the thread sanitizer's runtime cannot start with.
__attribute__((target("popcnt"))) void countRowCellsWithPopcount(const unsigned char* row,
                                                                 const RowCells& cells,
                                                                 std::uint64_t* counts,
                                                                 std::int64_t* whole) {
  countRowCellsWith<PastRun>(row, cells, counts, whole);
}
__attribute__((target("popcnt,avx2"))) void countRowCellsWide(const unsigned char* row,
                                                              const RowCells& cells,
                                                              std::uint64_t* counts,
                                                              std::int64_t* whole) {
  countRowCellsWith<PastRunWide>(row, cells, counts, whole);
}
const bool hasPopcount = __builtin_cpu_supports("popcnt");
const bool hasWide = hasPopcount && __builtin_cpu_supports("avx2");
#endif

void countRowCells(const unsigned char* row, const RowCells& cells, std::uint64_t* counts,
                   std::int64_t* whole) {
#if defined(__x86_64__) || defined(__i386__)
  if (hasWide) return countRowCellsWide(row, cells, counts, whole);
  if (hasPopcount) return countRowCellsWithPopcount(row, cells, counts, whole);
#endif
  countRowCellsWith<PastRun>(row, cells, counts, whole);
}

/// Adds the sums of every word column, sums[j * (words + 1) + w + 1] the dark pixels of
/// word w in its base cell + j, to the counts of the cells, summing `sums` along. Summed
/// first, then taken at the bounds of each cell's words: adding each word into its cell
/// in memory would wait on the word before, which mostly adds into the same cell.
void addWordSums(const WordCells& cells, std::uint64_t* sums, std::uint64_t* counts) {
  const std::size_t stride = cells.words + 1;
  for (unsigned j = 0; j < cells.span; ++j) {
    std::uint64_t* sum = sums + j * stride;
    // Summed in a register: reading back the sum just stored would wait on the store.
    std::uint64_t total = 0;
    sum[0] = 0;
    for (std::size_t w = 1; w < stride; ++w) {
      total += sum[w];
      sum[w] = total;
    }
  }
  // Bases stop span cells short of the row's end.
  for (unsigned j = 0; j < cells.span; ++j) {
    const std::uint64_t* sum = sums + j * stride;
    for (std::uint32_t b = 0; b + j < cells.columns; ++b)
      counts[b + j] += sum[cells.baseStart[b + 1]] - sum[cells.baseStart[b]];
  }
}

#if defined(__x86_64__) || defined(__i386__)
/// Adds the dark pixels of `lines` rows to the sums of their word columns (as addWordSums
/// takes them), eight words of every row counted at once into each of their cells,
/// without a branch on what the rows hold: rows of runs cost a mispredicted branch per
/// run the other way.
template <unsigned kSpan>
__attribute__((target("avx512f,avx512vpopcntdq,popcnt"))) void countByWordsOf(
    const unsigned char* rows, std::uint32_t lines, std::size_t stride, const WordCells& cells,
    std::uint64_t* sums) {
  const std::size_t groups = cells.rowBytes / 64;
  const std::size_t sumStride = cells.words + 1;
  for (std::size_t g = 0; g < groups; ++g) {
    __m512i mask[kSpan];
    __m512i sum[kSpan];
    for (unsigned j = 0; j < kSpan; ++j) {
      mask[j] = _mm512_loadu_si512(cells.masks + j * cells.words + 8 * g);
      sum[j] = _mm512_loadu_si512(sums + j * sumStride + 8 * g + 1);
    }
    for (std::uint32_t r = 0; r < lines; ++r) {
      const __m512i x = _mm512_loadu_si512(rows + r * stride + 64 * g);
      for (unsigned j = 0; j < kSpan; ++j)
        sum[j] = _mm512_add_epi64(sum[j], _mm512_popcnt_epi64(_mm512_and_si512(x, mask[j])));
    }
    for (unsigned j = 0; j < kSpan; ++j)
      _mm512_storeu_si512(sums + j * sumStride + 8 * g + 1, sum[j]);
  }
  // The words past the last group, the last short of bytes when the row is.
  for (std::size_t w = 8 * groups; w < cells.words; ++w) {
    const std::size_t bytes = std::min<std::size_t>(8, cells.rowBytes - 8 * w);
    for (std::uint32_t r = 0; r < lines; ++r) {
      std::uint64_t x = 0;
      std::memcpy(&x, rows + r * stride + 8 * w, bytes);
      for (unsigned j = 0; j < kSpan; ++j)
        sums[j * sumStride + w + 1] +=
            static_cast<std::uint64_t>(__builtin_popcountll(x & cells.masks[j * cells.words + w]));
    }
  }
}

void countByWords(const unsigned char* rows, std::uint32_t lines, std::size_t stride,
                  const WordCells& cells, std::uint64_t* sums) {
  switch (cells.span) {
    case 1:
      return countByWordsOf<1>(rows, lines, stride, cells, sums);
    case 2:
      return countByWordsOf<2>(rows, lines, stride, cells, sums);
    case 3:
      return countByWordsOf<3>(rows, lines, stride, cells, sums);
    default:
      return countByWordsOf<4>(rows, lines, stride, cells, sums);
  }
}

const bool hasWordCounts =
    __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq");
#endif

// The largest whole cell whose darkness is looked up, in pixels: a table of 64 kB at most.
constexpr std::uint64_t kMostFullDarkness = std::uint64_t{1} << 16;

// Counted by words when a word meets at most this many cells (factors of 22 and more),
// and their tally has at most this many numbers (1 MB; rows up to 4 million pixels wide).
constexpr unsigned kMostWordCells = 4;
constexpr std::size_t kMostTally = std::size_t{1} << 17;

}  // namespace

std::uint8_t darknessOf(std::uint64_t dark, std::uint64_t pixels) {
  const double share = static_cast<double>(dark) / static_cast<double>(pixels);
  return static_cast<std::uint8_t>(roundHalfUp(255.0 * std::sqrt(share)));
}

PictureCells::PictureCells(std::uint32_t width, std::uint32_t height,
                           const ImageTransform& transform, std::uint32_t longest, bool countsClear)
    : written(transform.swapsAxes() ? previewScaleFor(height, width, longest)
                                    : previewScaleFor(width, height, longest)),
      transform(transform),
      width_(width),
      height_(height),
      columns_(static_cast<std::uint32_t>(ceilDiv(width, written.factor))),
      rows_(static_cast<std::uint32_t>(ceilDiv(height, written.factor))),
      columnPhase(phaseOf(width, written.factor, transform.reversesColumns())),
      rowPhase(phaseOf(height, written.factor, transform.reversesRows())),
      countsClear(countsClear) {
  columnWidth.resize(columns_);
  for (std::uint32_t c = 0; c < columns_; ++c)
    columnWidth[c] = static_cast<std::uint32_t>(cellEnd(c, written.factor, columnPhase, width) -
                                                cellStart(c, written.factor, columnPhase));
  wordCell.resize(ceilDiv(width, 64));
  for (std::size_t w = 0; w < wordCell.size(); ++w)
    wordCell[w] =
        static_cast<std::uint32_t>((64 * std::uint64_t{w} + columnPhase) / written.factor);
#if defined(__x86_64__) || defined(__i386__)
  if (hasWordCounts) prepareWordCounts();
#endif
  // Most cells are whole: their darkness is looked up, where the table stays small, not
  // worked out by a division and a square root, a million times a picture.
  const std::uint64_t full = std::uint64_t{written.factor} * written.factor;
  if (full <= kMostFullDarkness) {
    fullDarkness.resize(full + 1);
    for (std::uint64_t d = 0; d <= full; ++d) fullDarkness[d] = darknessOf(d, full);
  }
}

WordCells PictureCells::wordCells() const {
  return WordCells{wordCell.size(),  (std::size_t{width_} + 7) / 8,
                   columns_,         wordSpan,
                   baseStart.data(), wordMasks.data()};
}

void PictureCells::prepareWordCounts() {
  const std::size_t words = wordCell.size();
  unsigned span = 1;
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint64_t last = std::min<std::uint64_t>(64 * std::uint64_t{w} + 63, width_ - 1);
    const auto lastCell = static_cast<std::uint32_t>((last + columnPhase) / written.factor);
    span = std::max(span, lastCell - wordCell[w] + 1);
  }
  // A cell row's tally holds a number per word a cell meets: only where that stays small.
  if (span > kMostWordCells || span * (words + 1) > kMostTally) return;
  wordSpan = span;
  // No base so far on that the last cells would pass the end of a row of counts.
  std::vector<std::uint32_t> base(words);
  for (std::size_t w = 0; w < words; ++w) base[w] = std::min(wordCell[w], columns_ - span);
  baseStart.resize(std::size_t{columns_} + 1);
  std::size_t from = 0;
  for (std::uint32_t b = 0; b <= columns_; ++b) {
    while (from < words && base[from] < b) ++from;
    baseStart[b] = static_cast<std::uint32_t>(from);
  }
  wordMasks.assign(std::size_t{span} * words, 0);
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint64_t first = 64 * std::uint64_t{w};
    const std::uint64_t end = std::min<std::uint64_t>(first + 64, width_);
    for (unsigned j = 0; j < span; ++j) {
      const std::uint64_t c = base[w] + j;
      const std::uint64_t from = std::max(cellStart(c, written.factor, columnPhase), first);
      const std::uint64_t to = std::min(cellEnd(c, written.factor, columnPhase, width_), end);
      if (from < to)
        wordMasks[j * words + w] = inPixelOrder(
            pixelMask(static_cast<unsigned>(from - first), static_cast<unsigned>(to - first)));
    }
  }
}

std::uint32_t PictureCells::cellRowOf(std::uint32_t y) const {
  return static_cast<std::uint32_t>((std::uint64_t{y} + rowPhase) / written.factor);
}

std::uint32_t PictureCells::cellRowStart(std::uint32_t r) const {
  return static_cast<std::uint32_t>(cellStart(r, written.factor, rowPhase));
}

std::uint32_t PictureCells::cellRowEnd(std::uint32_t r) const {
  return static_cast<std::uint32_t>(cellEnd(r, written.factor, rowPhase, height_));
}

void PictureCells::darknessOfRow(std::uint32_t r, const std::uint64_t* counts,
                                 std::uint8_t* darkness) const {
  const std::uint64_t height =
      cellEnd(r, written.factor, rowPhase, height_) - cellStart(r, written.factor, rowPhase);
  const bool isFull = height == written.factor && !fullDarkness.empty();
  for (std::uint32_t c = 0; c < columns_; ++c) {
    const std::uint64_t pixels = columnWidth[c] * height;
    const std::uint64_t dark = countsClear ? pixels - counts[c] : counts[c];
    darkness[c] =
        isFull && columnWidth[c] == written.factor ? fullDarkness[dark] : darknessOf(dark, pixels);
  }
}

void PictureCells::countRow(const unsigned char* row, std::uint64_t* counts,
                            std::int64_t* whole) const {
  countRowCells(row, RowCells{width_, written.factor, columnPhase, wordCell.data()}, counts, whole);
}

std::size_t PictureCells::tallySize() const {
  return wordSpan > 0 ? wordSpan * (wordCell.size() + 1) : columns_;
}

void PictureCells::tallyRows(const unsigned char* rows, std::uint32_t lines, std::size_t stride,
                             std::uint64_t* tally, std::int64_t* whole) const {
#if defined(__x86_64__) || defined(__i386__)
  if (wordSpan > 0) return countByWords(rows, lines, stride, wordCells(), tally);
#endif
  for (std::uint32_t i = 0; i < lines; ++i) countRow(rows + i * stride, tally, whole);
  addWholeCells(tally, whole);
}

void PictureCells::darknessOfTally(std::uint32_t r, std::uint64_t* tally,
                                   std::uint8_t* darkness) const {
  if (wordSpan == 0) return darknessOfRow(r, tally, darkness);
  thread_local std::vector<std::uint64_t> counts;
  counts.assign(columns_, 0);
  addWordSums(wordCells(), tally, counts.data());
  darknessOfRow(r, counts.data(), darkness);
}

void PictureCells::addWholeCells(std::uint64_t* counts, std::int64_t* whole) const {
  // Cells between a run's end cells are never the short first or last one.
  std::int64_t rows = 0;
  for (std::uint32_t c = 0; c < columns_; ++c) {
    rows += whole[c];
    whole[c] = 0;
    counts[c] += static_cast<std::uint64_t>(rows) * written.factor;
  }
  whole[columns_] = 0;
}

std::vector<std::uint8_t> PictureCells::asWritten(const std::vector<std::uint8_t>& drawn) const {
  std::vector<std::uint8_t> picture(std::size_t{written.width} * written.height);
  const bool swap = transform.swapsAxes();
  const bool flipColumns = transform.reversesColumns();
  const bool flipRows = transform.reversesRows();
  for (std::uint32_t v = 0; v < written.height; ++v) {
    for (std::uint32_t u = 0; u < written.width; ++u) {
      std::uint32_t c = swap ? v : u;
      std::uint32_t r = swap ? u : v;
      if (flipColumns) c = columns_ - 1 - c;
      if (flipRows) r = rows_ - 1 - r;
      picture[std::size_t{v} * written.width + u] = drawn[std::size_t{r} * columns_ + c];
    }
  }
  return picture;
}

CoverageMap::CoverageMap(const PictureCells& cells)
    : cells(cells), drawn(std::size_t{cells.columns()} * cells.rows()) {}

void CoverageMap::add(std::uint32_t first, const unsigned char* rows, std::uint32_t lines,
                      std::size_t stride) {
  // Kept by each thread from call to call: bands come by the thousand.
  thread_local std::vector<std::uint64_t> tally;
  thread_local std::vector<std::int64_t> whole;
  whole.assign(cells.columns() + std::size_t{1}, 0);
  std::uint32_t y = first;
  const std::uint32_t end = first + lines;
  while (y < end) {
    const std::uint32_t r = cells.cellRowOf(y);
    const std::uint32_t rowEnd = std::min(cells.cellRowEnd(r), end);
    const unsigned char* from = rows + std::size_t{y - first} * stride;
    if (cells.cellRowStart(r) == y && rowEnd == cells.cellRowEnd(r)) {
      tally.assign(cells.tallySize(), 0);
      cells.tallyRows(from, rowEnd - y, stride, tally.data(), whole.data());
      settle(r, tally.data());
    } else {
      addPartial(r, from, rowEnd - y, stride, whole.data());
    }
    y = rowEnd;
  }
}

void CoverageMap::addPartial(std::uint32_t r, const unsigned char* rows, std::uint32_t lines,
                             std::size_t stride, std::int64_t* whole) {
  Partial* p = nullptr;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    std::unique_ptr<Partial>& slot = partial[r];
    if (!slot) slot = std::make_unique<Partial>();
    p = slot.get();
  }
  // Counted into the cell row's own tally under its own lock: other threads meet it only
  // where their strips share the cell row.
  bool isComplete = false;
  {
    const std::lock_guard<std::mutex> lock(p->mutex);
    if (p->tally.empty()) p->tally.assign(cells.tallySize(), 0);
    cells.tallyRows(rows, lines, stride, p->tally.data(), whole);
    p->rows += lines;
    isComplete = p->rows == cells.cellRowEnd(r) - cells.cellRowStart(r);
  }
  // Only the thread that completes it comes on: no row of it is left to add.
  if (!isComplete) return;
  settle(r, p->tally.data());
  const std::lock_guard<std::mutex> lock(mutex);
  partial.erase(r);
}

void CoverageMap::settle(std::uint32_t r, std::uint64_t* tally) {
  cells.darknessOfTally(r, tally, drawn.data() + std::size_t{r} * cells.columns());
}

std::vector<std::uint8_t> CoverageMap::picture() const {
  return cells.asWritten(drawn);
}
