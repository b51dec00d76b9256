#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "image_settings.h"
#include "output/preview_scale.h"

struct WordCells;

/// The darkness of a picture pixel that covers `pixels` image pixels, `dark` of them dark:
/// the square root of the dark share, so that a thin line stays visible (a trace covering
/// 6.25% of a block shows as 25%), from 0 (nothing dark) to 255 (all dark).
std::uint8_t darknessOf(std::uint64_t dark, std::uint64_t pixels);

/// The cells of a picture laid over an image as it is drawn, before its mirror and
/// rotation: the cells are the picture's pixels, so along an axis that the transform
/// reverses they are counted from the far end, and the short cell lies at the near one.
/// Read-only once made, and shared by every thread.
class PictureCells {
 public:
  /// For an image drawn `width` x `height` (at least 1 x 1) and written through
  /// `transform`, shrunk to at most `longest` pixels a side. `countsClear` makes the
  /// darkness that of the pixels that are not dark.
  PictureCells(std::uint32_t width, std::uint32_t height, const ImageTransform& transform,
               std::uint32_t longest, bool countsClear = false);

  /// The scale of the written image, the picture's size as written.
  const PreviewScale& scale() const { return written; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  /// Cells along a drawn row and down the drawn image.
  std::uint32_t columns() const { return columns_; }
  std::uint32_t rows() const { return rows_; }
  /// The cell row of image row y, and the first image row after cell row r.
  std::uint32_t cellRowOf(std::uint32_t y) const;
  std::uint32_t cellRowEnd(std::uint32_t r) const;
  /// The first image row of cell row r.
  std::uint32_t cellRowStart(std::uint32_t r) const;
  /// The darkness of the cells of cell row r, counts[c] of them dark, into darkness[c].
  void darknessOfRow(std::uint32_t r, const std::uint64_t* counts, std::uint8_t* darkness) const;
  /// Adds the dark pixels of one drawn row (a set bit is dark; padding bits are not
  /// counted) to counts[0 .. columns() - 1], except those of cells the row covers whole,
  /// which it marks in whole[0 .. columns()] as differences: cell c is covered in
  /// whole[0] + ... + whole[c] more rows.
  void countRow(const unsigned char* row, std::uint64_t* counts, std::int64_t* whole) const;
  /// The numbers of a tally: what the dark pixels of some rows of a cell row are counted
  /// into, all 0 to start, in the form the counting keeps.
  std::size_t tallySize() const;
  /// Adds the dark pixels of `lines` drawn rows of one cell row, row i at
  /// `rows + i * stride`, to `tally`; `whole` (columns() + 1 numbers) is 0 before and after.
  void tallyRows(const unsigned char* rows, std::uint32_t lines, std::size_t stride,
                 std::uint64_t* tally, std::int64_t* whole) const;
  /// darknessOfRow from the tally of every row of cell row r, which it may change.
  void darknessOfTally(std::uint32_t r, std::uint64_t* tally, std::uint8_t* darkness) const;
  /// Adds the pixels of the cells marked in `whole` to `counts`, and clears `whole`.
  void addWholeCells(std::uint64_t* counts, std::int64_t* whole) const;
  /// `drawn`, one byte per cell row by row as drawn, turned into the picture as written.
  std::vector<std::uint8_t> asWritten(const std::vector<std::uint8_t>& drawn) const;

 private:
  PreviewScale written;
  ImageTransform transform;
  std::uint32_t width_;
  std::uint32_t height_;
  std::uint32_t columns_;
  std::uint32_t rows_;
  // Cell c along an axis holds the pixels p with (p + phase) / factor == c.
  std::uint32_t columnPhase;
  std::uint32_t rowPhase;
  bool countsClear;
  // The pixels of every cell of a row across.
  std::vector<std::uint32_t> columnWidth;
  // The darkness of a whole cell by its dark pixels, when the cells are small enough.
  std::vector<std::uint8_t> fullDarkness;
  // The cell of the first pixel of every 64-pixel word of a row.
  std::vector<std::uint32_t> wordCell;
  // Where rows are counted word column by word column (processors with a vector bit count,
  // factors where a word meets few cells): the cells a word meets from its base cell on (0
  // otherwise), the first word of every base, and mask j of word w, its pixels in cell
  // base + j, at j * words + w.
  unsigned wordSpan = 0;
  std::vector<std::uint32_t> baseStart;
  std::vector<std::uint64_t> wordMasks;

  /// Sets up counting by word columns, where it pays.
  void prepareWordCounts();
  /// The word columns, as the counting takes them.
  WordCells wordCells() const;
};

/// The darkness of every cell of a picture, gathered from the rows of an image as they are
/// drawn, in any order and on any thread. It holds the picture (a byte per cell) and the
/// counts of the cell rows whose image rows have only partly been added, never the image.
class CoverageMap {
 public:
  explicit CoverageMap(const PictureCells& cells);

  /// Counts `lines` rows of the image from row `first`, row i at `rows + i * stride`.
  /// Several threads may add at once; every row of the image is added once.
  void add(std::uint32_t first, const unsigned char* rows, std::uint32_t lines, std::size_t stride);
  /// The darkness of every picture pixel as written, row by row, once every row of the
  /// image has been added (and the threads that added them are done).
  std::vector<std::uint8_t> picture() const;

 private:
  /// A cell row of which only some image rows have been added: their tally.
  struct Partial {
    std::mutex mutex;
    std::vector<std::uint64_t> tally;
    std::uint32_t rows = 0;
  };

  /// Sets the darkness of cell row r from the tally of all its rows.
  void settle(std::uint32_t r, std::uint64_t* tally);
  /// Adds `lines` rows of cell row r, which do not hold it all; `whole` as tallyRows takes it.
  void addPartial(std::uint32_t r, const unsigned char* rows, std::uint32_t lines,
                  std::size_t stride, std::int64_t* whole);

  const PictureCells& cells;
  // Written by one thread per cell row: the one whose rows complete it.
  std::vector<std::uint8_t> drawn;
  std::mutex mutex;  // guards `partial`; each cell row's tally has a lock of its own
  std::map<std::uint32_t, std::unique_ptr<Partial>> partial;
};
