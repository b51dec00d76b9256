#pragma once

#include <cstddef>
#include <vector>

#include "geometry/polygon_side.h"
#include "scan/edge_table.h"

/// An outline with its zero-width parts taken out. A zero-width part is an edge that the
/// outline runs back along exactly, later on: a spike, a cut-in, or a cut joining a hole
/// to the outer boundary. It encloses no area, so without it the outline falls into one or
/// more closed loops that cover what the outline covers. Made only for outlines with a row
/// whose crossings do not pair up.
class ZeroWidthFreeOutline {
 public:
  /// Takes the zero-width parts out of the closed outline `outline`.
  explicit ZeroWidthFreeOutline(const std::vector<T_Vertex>& outline);
  ZeroWidthFreeOutline(const ZeroWidthFreeOutline&) = delete;
  ZeroWidthFreeOutline& operator=(const ZeroWidthFreeOutline&) = delete;

  /// The loops left, cleaned as scanning cleans an outline, in the order the outline
  /// reaches them; each closes from its last vertex to its first.
  const std::vector<std::vector<T_Vertex>>& loops() const { return loopVertices; }
  /// Appends the sorted crossings of row `y` of all loops scanned as one polygon, as an
  /// incremental scan reaching that row gives them; `xpairs` is passed empty.
  void appendRow(int y, std::vector<int>& xpairs) const;

 private:
  std::vector<std::vector<T_Vertex>> loopVertices;
  /// The edges of every loop, sorted as a polygon's edges are; they point into loopVertices.
  std::vector<T_PolygonSide> loopSides;
  /// A tree over loopSides: node 1 is the root, node n has children 2n and 2n + 1, leaf
  /// `leaves` + k is edge k. Each node holds the largest end row of the edges below it.
  std::vector<int> lastRowBelow;
  std::size_t leaves = 1;

  /// Appends, in edge order, the edges among the first `started` that end on row y or
  /// below, from the `count` edges from `first` under `node`.
  void collectReaching(std::size_t node, std::size_t first, std::size_t count, std::size_t started,
                       int y, std::vector<ActiveEdge>& active) const;
};
