#pragma once

#include <cstdint>
#include <vector>

#include "edge_table.h"
#include "exact_outline.h"
#include "scan_cursor.h"

/// An exact contour in fixed point, rasterised by centre sampling: a pixel is inside when
/// its centre is, by the even-odd rule. Pixel (c, r) covers [c, c + 1) x [r, r + 1), so its
/// centre is (c + 1/2, r + 1/2). A centre on an edge counts as inside on a left or top
/// edge and outside on a right or bottom one: every edge takes the row centres in
/// [top, bottom), every span the column centres in [left, right). A vertex therefore
/// needs no special case, and abutting features neither overlap nor leave a gap.
class CentreSampledOutline {
 public:
  /// The contour `points` in image pixels (y down), closed from the last to the first.
  explicit CentreSampledOutline(std::vector<ExactPoint> points);

  /// True when no pixel centre can lie inside: no row or no column is covered.
  bool coversNothing() const { return lastRow < firstRow || lastColumn < firstColumn; }
  /// The contour as given, for transforms that make a new outline of it.
  std::vector<ExactPoint> points;
  /// Rows and columns whose centres lie within the outline's extent, inclusive.
  int firstRow;
  int lastRow;
  int firstColumn;
  int lastColumn;

  /// Sets `c` to row `row` (0 is firstRow) in one pass over the edges.
  void startScan(ScanCursor& c, int row) const;
  /// Keeps in `c` the rows scanRow needs, so that a row reads the edges only when one
  /// starts on it.
  void primeRows(ScanCursor& c) const;
  /// Appends the inclusive pixel spans of the next row of `c` as pairs of columns to
  /// `xpairs`, passed empty.
  void scanRow(ScanCursor& c, std::vector<int>& xpairs) const;

 private:
  /// An edge between two fixed-point vertices, oriented downwards. The column where it
  /// starts or ends a span on row r is ceil((xBase * dy + (centre(r) - y0) * dx) /
  /// (kSubPixel * dy)).
  struct Edge {
    std::int64_t xBase;  // x at y0, less half a pixel
    std::int64_t y0;
    std::int64_t dx;
    std::int64_t dy;  // > 0
    int firstRow;
    int lastRow;
    /// The active record of the edge on `row`.
    SubPixelEdge at(int row) const;
  };
  std::vector<Edge> edges;  // by firstRow
};
