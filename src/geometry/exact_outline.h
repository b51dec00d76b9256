#pragma once

#include <cstdint>
#include <vector>

/// Fixed-point steps per pixel of an exact outline. Outlines are quantised to them once,
/// before scanning, so the pixels do not depend on how the arithmetic rounds afterwards.
constexpr std::int64_t kSubPixel = 256;

/// `v` pixels in whole fixed-point steps, rounded half up: the one rounding of an exact
/// outline.
double subPixelSteps(double v);

/// A point of an exact outline, in pixels, without rounding.
struct ExactPoint {
  double x;
  double y;
};

/// Most an arc's chords may stray from it, in image pixels: an eighth of a pixel keeps
/// every centre decision within the width a feature has anyway.
constexpr double kExactChordDeviation = 0.125;

/// One closed contour at its true size, for --exact-size: the counterpart of the Polygon
/// construction operations, which keep every coordinate as it is computed instead of
/// rounding it to a whole pixel. Rasterised by centre sampling (centre_sampling.h).
class ExactContour {
 public:
  std::vector<ExactPoint> points;
  bool isPolarityDark = true;
  /// Image pixels per contour unit: the chord tolerance applies after the contour is
  /// scaled into the image.
  double chordScale = 1.0;

  void addVertex(double x, double y);
  /// An axis-aligned rectangle of x_size by y_size centred on (x0, y0).
  void addRectangle(double x_size, double y_size, double x0, double y0);
  /// A regular polygon of num_sides corners on a circle about (x0, y0); nothing for 2 or
  /// fewer.
  void addRegularPolygon(double vertex_radius, double start_angle, int num_sides, double x0,
                         double y0);
  /// An arc about (x0, y0) from start_angle to end_angle, counter-clockwise unless
  /// `clockwise`; equal angles are no arc counter-clockwise and a full turn clockwise, as
  /// for Polygon::addArc. Its end points lie on the circle; the chords between them
  /// straddle it so that the area of the circle is kept.
  void addArc(double start_angle, double end_angle, double radius, double x0, double y0,
              bool clockwise);
  void shift(double x_offset, double y_offset);
  /// Rotates about the origin.
  void rotate(double radian);
  void scale(double scaleX, double scaleY);
  bool empty() const { return points.empty(); }
};

// The traces below place their ends and half sizes on the fixed-point grid first, so that
// an axis-parallel trace is exactly as wide as its quantised size wherever it lies.

/// The trace of a round aperture of diameter `width` from (x1, y1) to (x2, y2): the
/// stadium around the segment (a disc when the ends coincide).
ExactContour stadium(double x1, double y1, double x2, double y2, double width, double chordScale);

/// The trace of a width by height rectangle, turned by `rotation` radians about its
/// centre, moved from (x1, y1) to (x2, y2): the convex hull of the rectangle at both ends.
ExactContour sweptRectangle(double x1, double y1, double x2, double y2, double width, double height,
                            double rotation = 0.0);

/// A disc of `diameter` centred on (x, y).
ExactContour disc(double x, double y, double diameter, double chordScale);
