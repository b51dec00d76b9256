#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "geometry/exact_outline.h"
#include "scan/edge_table.h"
#include "scan/scan_cursor.h"
#include "scan/shape.h"

/// An exact contour in fixed point, rasterised by centre sampling: a pixel is inside when
/// its centre is, by the even-odd rule. Pixel (c, r) covers [c, c + 1) x [r, r + 1), so its
/// centre is (c + 1/2, r + 1/2). A centre on an edge counts as inside on a left or top
/// edge and outside on a right or bottom one: every edge takes the row centres in
/// [top, bottom), every span the column centres in [left, right). A vertex therefore
/// needs no special case, and abutting features neither overlap nor leave a gap.
class CentreSampledOutline : public Shape {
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

  /// Sets `c` to row `row` (0 is firstRow) in one pass over the edges. The edges are
  /// built by the first scan that needs them (on any thread; the others wait for it).
  void startScan(ScanCursor& c, int row) const;
  /// Keeps in `c` the rows scanRow needs, so that a row reads the edges only when one
  /// starts on it.
  void primeRows(ScanCursor& c) const;
  /// Appends the inclusive pixel spans of the next row of `c` as pairs of columns to
  /// `xpairs`, passed empty.
  void scanRow(ScanCursor& c, std::vector<int>& xpairs) const;

 private:
  /// An edge between two fixed-point vertices, oriented downwards, in 32 bits (fixed-point
  /// coordinates stay within 2^30). With dx = x1 - x0 and dy = y1 - y0 > 0, the column
  /// where it starts or ends a span on row r is ceil((x0 * dy + (centre(r) - y0) * dx) /
  /// (kSubPixel * dy)).
  struct Edge {
    std::int32_t x0;  // x at y0, less half a pixel
    std::int32_t y0;
    std::int32_t x1;  // x at y1, less half a pixel
    std::int32_t y1;
    /// The first and last rows whose centres the edge takes.
    int firstRow() const;
    int lastRow() const;
    /// The active record of the edge on `row`.
    SubPixelEdge at(int row) const;
  };
  /// The edges, built by the first caller (the others wait for it).
  const std::vector<Edge>& builtEdges() const;
  void buildEdges() const;
  mutable std::atomic<bool> edgesReady{false};
  mutable std::once_flag edgesBuilt;
  mutable std::vector<Edge> edges;  // by firstRow
};
