#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "output/coverage.h"
#include "output/output_file.h"

/// A small picture of the layer with the findings of a check marked on it: the image as
/// drawn (before any mirror or rotation, as the files have it), shrunk as a preview is,
/// each picture pixel as dark as the preview makes it, and red frames round the marked
/// boxes. Rows are added on any thread, in any order, each once.
class CheckPicture {
 public:
  /// For an image `width` x `height` pixels, at `dpi`, shrunk to at most `longest` pixels
  /// a side.
  CheckPicture(std::uint32_t width, std::uint32_t height, double dpi, std::uint32_t longest);

  /// Counts `lines` rows of the image from row `first`, row i at `rows + i * stride`.
  void addRows(std::uint32_t first, const unsigned char* rows, std::uint32_t lines,
               std::size_t stride) {
    coverage.add(first, rows, lines, stride);
  }
  /// Frames the image pixels minx .. maxx, miny .. maxy (inclusive).
  void mark(std::int64_t minx, std::int64_t miny, std::int64_t maxx, std::int64_t maxy);
  /// Writes the picture as an RGB PNG into `output`, once every row has been added. Throws
  /// FatalError when it cannot.
  void write(OutputFile& output) const;

 private:
  PictureCells cells;
  CoverageMap coverage;
  double dpi;
  std::vector<bool> marked;  // per picture pixel
};
