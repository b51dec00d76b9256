#pragma once

#include <vector>

/// The disc that a width or spacing check of diameter W fits into the pixels of one class.
/// A pixel belongs to it when its centre lies closer than (W + 1) / 2 to the disc's centre:
/// a run of w pixels is w pixels wide, so a disc of diameter W fits across it exactly when
/// w >= W. The centre lies on a pixel centre when ceil(W) is odd and on a pixel corner
/// when it is even, so that the disc spans exactly ceil(W) rows and columns.
///
/// Distances are kept in half pixels, squared, so that both lattices of centres have
/// integer offsets: from a pixel centre to another (2i, 2j), from a pixel corner to a
/// pixel centre (2i + 1, 2j + 1).
class CheckDisc {
 public:
  /// The disc of diameter `diameter` pixels, more than 0.
  explicit CheckDisc(double diameter);

  /// The pixels of the disc on row dy of its anchor, the pixel whose centre or top-left
  /// corner is the disc's centre: columns left .. right of the anchor.
  struct Chord {
    int dy;
    int left;
    int right;
  };

  double diameter;
  /// ceil(W): the rows and columns the disc spans.
  int span;
  /// True when the centre lies on a pixel corner (span even).
  bool centredOnCorner;
  /// (W + 1)^2: a centre at squared half-pixel distance below this lies in the disc.
  double reachSquared;
  /// In increasing dy.
  std::vector<Chord> chords;

  int firstRow() const { return chords.front().dy; }
  int lastRow() const { return chords.back().dy; }
};
