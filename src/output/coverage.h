#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image_settings.h"
#include "output/preview_scale.h"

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
  /// The darkness of cell (c, r) with `dark` dark pixels.
  std::uint8_t darkness(std::uint32_t c, std::uint32_t r, std::uint64_t dark) const;
  /// Adds the dark pixels of one drawn row (a set bit is dark; padding bits are not
  /// counted) to counts[0 .. columns() - 1].
  void countRow(const unsigned char* row, std::uint64_t* counts) const;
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
  // The cell of the first pixel of every 64-pixel word of a row.
  std::vector<std::uint32_t> wordCell;
};

/// The dark pixels a strip of drawn rows puts into the cells, gathered where the strip is
/// drawn: the cell rows it covers whole as darkness already, the partial ones at its top
/// and bottom as counts, to be added to their neighbours' (CoverageMap::merge).
class StripCoverage {
 public:
  /// Starts the strip of image rows top .. top + lines - 1.
  void begin(const PictureCells& cells, std::uint32_t top, std::uint32_t lines);
  /// Counts the next `count` rows of the strip, row i at `rows + i * stride`.
  void add(const unsigned char* rows, std::uint32_t count, std::size_t stride);
  /// Ends the strip, once every row of it has been added.
  void finish();

 private:
  friend class CoverageMap;
  /// A cell row that the strip covers in part: the counts of its rows in the strip.
  struct PartialRow {
    std::uint32_t row = 0;
    std::vector<std::uint64_t> counts;
  };

  /// Closes the current cell row, whole or partial.
  void closeRow();
  /// Makes cell row r the current one.
  void openRow(std::uint32_t r);

  const PictureCells* cells = nullptr;
  std::uint32_t top = 0;
  std::uint32_t end = 0;
  std::uint32_t next = 0;
  std::uint32_t currentRow = 0;
  std::uint32_t currentEnd = 0;
  std::vector<std::uint64_t> current;
  // Whole cell rows from firstWholeRow on, columns() bytes each.
  std::uint32_t firstWholeRow = 0;
  std::vector<std::uint8_t> whole;
  std::vector<PartialRow> partial;
};

/// The darkness of every cell of a picture, gathered from the strips of an image in order.
/// It holds the picture (a byte per cell) and the counts of one cell row, never the image.
class CoverageMap {
 public:
  explicit CoverageMap(const PictureCells& cells);

  /// Adds strip `strip`, the next strip of the image.
  void merge(const StripCoverage& strip);
  /// The darkness of every picture pixel as written, row by row; every row of the image
  /// must have been merged.
  std::vector<std::uint8_t> picture() const;

 private:
  void settle(std::uint32_t row, const std::vector<std::uint64_t>& counts);

  const PictureCells& cells;
  std::vector<std::uint8_t> drawn;
  // The cell row that strips so far reach in part, and its counts.
  std::uint32_t carryRow = 0;
  std::vector<std::uint64_t> carry;
};
