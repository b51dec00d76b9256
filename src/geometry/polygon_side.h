#pragma once

#include <vector>

/// One vertex of an outline, in image pixels.
struct T_Vertex {
  int x;
  int y;
  T_Vertex(int x, int y) : x(x), y(y) {}
  /// Coordinates unset; every such vertex is assigned before it is read.
  T_Vertex() = default;
};

/// One edge of an outline while it is scanned. `start` and `end` point into the
/// polygon's vertex array, which must not move while edges exist.
struct T_PolygonSide {
  const T_Vertex* start;
  const T_Vertex* end;
  int n;

  /// The x of the edge at row `y` (product formed in 64 bits, truncating division).
  int xCoord(int y) const;
  /// Ordered by start row, then by end row.
  bool operator<(const T_PolygonSide& rhs) const {
    if (start->y != rhs.start->y) return start->y < rhs.start->y;
    return end->y < rhs.end->y;
  }
};

/// Cleans the closed outline `loop` in place as scanning does (a vertex that repeats its
/// successor, and the middle one of three on a row, are dropped), then appends its edges
/// in build order: each kept vertex starts an edge back to the kept vertex before it. The
/// edges point into `loop`, which must not move while they exist.
void appendSides(std::vector<T_Vertex>& loop, std::vector<T_PolygonSide>& sides);
