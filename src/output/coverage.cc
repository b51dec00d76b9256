#include "output/coverage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "numeric.h"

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
inline std::size_t pastRun(const unsigned char* row, std::size_t w, std::size_t end,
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
  const std::uint64_t word = value == 0 ? 0 : ~std::uint64_t{0};
  for (; w < end; ++w) {
    std::uint64_t raw;
    std::memcpy(&raw, row + 8 * w, 8);
    if (raw != word) break;
  }
  return w;
}

/// PictureCells::countRow. Rows are mostly blank or dark: runs of either are passed over
/// many bytes at a time, and a dark one is added by its ends. The other words count
/// their bits.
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
      w = pastRun(row, w + 1, fullWords, 0);
      continue;
    }
    if (raw == ~std::uint64_t{0}) {
      const std::size_t first = w;
      w = pastRun(row, w + 1, fullWords, 0xFF);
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
// The processor's own bit count where it has one. Chosen at run time, not by an indirect
// function, which the thread sanitizer's runtime cannot start with.
__attribute__((target("popcnt"))) void countRowCellsWithPopcount(const unsigned char* row,
                                                                 const RowCells& cells,
                                                                 std::uint64_t* counts,
                                                                 std::int64_t* whole) {
  countRowCellsWith(row, cells, counts, whole);
}
const bool hasPopcount = __builtin_cpu_supports("popcnt");
#endif

void countRowCells(const unsigned char* row, const RowCells& cells, std::uint64_t* counts,
                   std::int64_t* whole) {
#if defined(__x86_64__) || defined(__i386__)
  if (hasPopcount) return countRowCellsWithPopcount(row, cells, counts, whole);
#endif
  countRowCellsWith(row, cells, counts, whole);
}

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
  for (std::uint32_t c = 0; c < columns_; ++c) {
    const std::uint64_t pixels = columnWidth[c] * height;
    darkness[c] = darknessOf(countsClear ? pixels - counts[c] : counts[c], pixels);
  }
}

void PictureCells::countRow(const unsigned char* row, std::uint64_t* counts,
                            std::int64_t* whole) const {
  countRowCells(row, RowCells{width_, written.factor, columnPhase, wordCell.data()}, counts, whole);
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
  std::vector<std::uint64_t> counts(cells.columns());
  std::vector<std::int64_t> whole(cells.columns() + std::size_t{1});
  std::uint32_t y = first;
  const std::uint32_t end = first + lines;
  while (y < end) {
    const std::uint32_t r = cells.cellRowOf(y);
    const std::uint32_t rowEnd = std::min(cells.cellRowEnd(r), end);
    const bool isWhole = cells.cellRowStart(r) == y && rowEnd == cells.cellRowEnd(r);
    std::fill(counts.begin(), counts.end(), 0);
    for (; y < rowEnd; ++y)
      cells.countRow(rows + std::size_t{y - first} * stride, counts.data(), whole.data());
    cells.addWholeCells(counts.data(), whole.data());
    if (isWhole)
      settle(r, counts);
    else
      addPartial(r, counts, rowEnd - std::max(first, cells.cellRowStart(r)));
  }
}

void CoverageMap::addPartial(std::uint32_t r, const std::vector<std::uint64_t>& counts,
                             std::uint32_t rows) {
  const std::lock_guard<std::mutex> lock(mutex);
  Partial& p = partial[r];
  if (p.counts.empty()) p.counts.assign(counts.size(), 0);
  for (std::size_t c = 0; c < counts.size(); ++c) p.counts[c] += counts[c];
  p.rows += rows;
  if (p.rows < cells.cellRowEnd(r) - cells.cellRowStart(r)) return;
  settle(r, p.counts);
  partial.erase(r);
}

void CoverageMap::settle(std::uint32_t r, const std::vector<std::uint64_t>& counts) {
  cells.darknessOfRow(r, counts.data(), drawn.data() + std::size_t{r} * cells.columns());
}

std::vector<std::uint8_t> CoverageMap::picture() const {
  return cells.asWritten(drawn);
}
