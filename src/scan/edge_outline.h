#pragma once

#include <memory>
#include <vector>

#include "geometry/polygon_side.h"
#include "scan/scan_cursor.h"
#include "scan/shape.h"

class ZeroWidthFreeOutline;

/// An outline in image pixels scanned row by row through its edge table, which the
/// first initialiseScan builds. Scans keep their place in a ScanCursor of their own, so
/// a prepared outline is only read while it is drawn and several strips may draw it at
/// once.
class EdgeOutline : public Shape {
 public:
  explicit EdgeOutline(std::vector<T_Vertex> vertices) : outline(std::move(vertices)) {}

  /// The vertices as given, or as scanning cleaned them once initialiseScan has run.
  const std::vector<T_Vertex>& vertices() const { return outline; }
  /// The edge table, oriented and sorted; empty before initialiseScan.
  const std::vector<T_PolygonSide>& edges() const { return sides; }
  bool isInitialised() const { return initialised; }

  /// Cleans the vertices and builds the edge table, once; later calls do nothing. Called
  /// on one thread before any scan; scans only read the outline.
  void initialiseScan() const;
  /// Sets `c` to row `row` (0 is the outline's first row) as if every row before it had
  /// been scanned, in one pass over the edges.
  void startScan(ScanCursor& c, int row) const;
  /// Sets the edge rows of `c` from the edges and its sideIterator.
  void primeEdgeRows(ScanCursor& c) const;
  /// Appends the sorted crossings of the next row of `c` to `xpairs`, passed empty.
  void scanRow(ScanCursor& c, std::vector<int>& xpairs) const;
  /// The vertices, moved out; the outline is not scanned afterwards.
  std::vector<T_Vertex> takeVertices() { return std::move(outline); }

 private:
  /// Replaces the unpaired row `y` by that row of the outline without its zero-width parts.
  void mendUnpairedRow(int y, std::vector<int>& xpairs) const;

  // Derived by the first initialiseScan, which alone writes them.
  mutable std::vector<T_Vertex> outline;
  mutable std::vector<T_PolygonSide> sides;
  mutable bool initialised = false;
  /// The outline without its zero-width parts, built once by the first scan that meets a
  /// row whose crossings do not pair up and shared by later ones (read and set atomically).
  mutable std::shared_ptr<const ZeroWidthFreeOutline> zeroWidthFree;
};
