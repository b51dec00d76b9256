#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct T_PolygonSide;

/// One active edge of an outline, a contiguous record the row loop reads without a
/// division or a pointer: x moves by a whole step and a remainder per row, which gives
/// exactly T_PolygonSide::xCoord's truncating division.
///
/// With a = |deltaX| = quotient * deltaY + remainder, xCoord is start.x + sign * floor(a * r
/// / deltaY) at rise r. `x` holds that value, `error` the a * r mod deltaY left over; one
/// row more adds the quotient and the remainder, and a carry when the error reaches
/// deltaY. x stays between the edge's end columns, so it fits an int on every row the
/// edge covers.
struct ActiveEdge {
  std::int64_t x;
  std::int64_t step;  // sign * quotient
  std::uint32_t remainder;
  std::uint32_t deltaY;  // 0 for a horizontal edge, which keeps its start x
  std::uint32_t error;
  int sign;
  int endY;
  int endX;

  /// The record of `side` on row y, start.y <= y.
  static ActiveEdge at(const T_PolygonSide& side, int y);
  bool isHorizontal() const { return deltaY == 0; }
  /// Moves to the next row. Written so that the error never passes deltaY, which may be
  /// close to 2^32; a horizontal edge (sign 0) stays where it is.
  void advance() {
    x += step;
    if (error >= deltaY - remainder) {
      error -= deltaY - remainder;
      x += sign;
    } else {
      error += remainder;
    }
  }
};

/// The sub-pixel form of an active edge, for outlines in fixed point (--exact-size). On
/// each row `column` is where the edge starts or ends a span: the first column whose
/// centre lies at or right of the edge at the row's centre, ceil(n / denominator) for the
/// row's exact numerator n = column * denominator - error. One row more adds a fixed
/// amount to n, split like the integer form into a whole step and a remainder, so the row
/// loop divides nothing.
struct SubPixelEdge {
  std::int64_t column;
  std::int64_t step;
  std::int64_t remainder;  // 0 <= remainder < denominator
  std::int64_t denominator;
  std::int64_t error;  // 0 <= error < denominator
  int lastRow;

  void advance() {
    column += step;
    error -= remainder;
    if (error < 0) {
      error += denominator;
      ++column;
    }
  }
};

/// Appends to `active` the edges of `sides` that started above row y and reach it, as an
/// incremental scan holds them on row y before its own edges are activated; returns the
/// index of the first edge that did not start above y.
std::size_t activeAbove(const std::vector<T_PolygonSide>& sides, int y,
                        std::vector<ActiveEdge>& active);

/// Activates the edges of `sides` from index `next` that start on row y, appending them to
/// `active` in edge-table order; returns the index of the first edge left. Before each new
/// edge, every active edge with end.y <= y whose end.x equals the new edge's start.x is
/// removed, so a vertex the outline runs through once is counted once. The removals are
/// found through a sorted index of the row's new edges, so a row where many edges start
/// costs a log per edge, not a walk of the active list per edge.
std::size_t activateEdges(const std::vector<T_PolygonSide>& sides, std::size_t next, int y,
                          std::vector<ActiveEdge>& active);

/// Appends the crossings of row y to `xpairs` (passed empty), sorted; drops the edges that
/// ended above the row and steps the rest to the next row. A horizontal edge that gives the
/// row's first value gives its end x too.
void emitCrossings(std::vector<ActiveEdge>& active, int y, std::vector<int>& xpairs);

/// Appends the crossing columns of row y to `xpairs` (passed empty), sorted; drops the
/// sub-pixel edges that ended above the row, keeps the rest in column order and steps
/// them to the next row.
void emitCentreCrossings(std::vector<SubPixelEdge>& active, int y, std::vector<int>& xpairs);
