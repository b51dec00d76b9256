#include "geometry/exact_outline.h"

#include <algorithm>
#include <cmath>

#include "numeric.h"

namespace {

/// The widest chord angle ever used: tiny circles still get a square at least.
constexpr double kMaxChordAngle = kHalfPi;
/// Most chords of one arc: enough for the deviation up to a radius of 10^8 pixels (a
/// circle of radius r needs about 2 pi sqrt(r)); larger arcs stray further instead of
/// taking memory without bound.
constexpr double kMaxChords = 1 << 16;

/// The largest chord angle whose sagitta stays within the deviation at `imageRadius`.
double chordAngle(double imageRadius) {
  if (!(imageRadius > kExactChordDeviation)) return kMaxChordAngle;
  return std::min(kMaxChordAngle, 2 * std::acos(1 - kExactChordDeviation / imageRadius));
}

/// `v` on the fixed-point grid.
double snapped(double v) {
  return subPixelSteps(v) / kSubPixel;
}

double cross(const ExactPoint& o, const ExactPoint& a, const ExactPoint& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

/// The convex hull of `p` counter-clockwise (monotone chain), collinear points dropped.
std::vector<ExactPoint> convexHull(std::vector<ExactPoint> p) {
  std::sort(p.begin(), p.end(), [](const ExactPoint& a, const ExactPoint& b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
  });
  std::vector<ExactPoint> hull(2 * p.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], p[i]) <= 0) --k;
    hull[k++] = p[i];
  }
  for (std::size_t i = p.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], p[i]) <= 0) --k;
    hull[k++] = p[i];
  }
  hull.resize(k > 1 ? k - 1 : k);
  return hull;
}

}  // namespace

double subPixelSteps(double v) {
  return roundedHalfUp(v * kSubPixel);
}

void ExactContour::addVertex(double x, double y) {
  points.push_back({x, y});
}

void ExactContour::addRectangle(double x_size, double y_size, double x0, double y0) {
  const double x1 = x0 - x_size / 2;
  const double y1 = y0 - y_size / 2;
  const double x2 = x0 + x_size / 2;
  const double y2 = y0 + y_size / 2;
  points.insert(points.end(), {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}});
}

void ExactContour::addRegularPolygon(double vertex_radius, double start_angle, int num_sides,
                                     double x0, double y0) {
  if (num_sides <= 2) return;
  for (int i = 0; i < num_sides; ++i) {
    const double theta = start_angle + kTwoPi * i / num_sides;
    addVertex(x0 + vertex_radius * std::cos(theta), y0 + vertex_radius * std::sin(theta));
  }
}

void ExactContour::addArc(double start_angle, double end_angle, double radius, double x0, double y0,
                          bool clockwise) {
  const double sweep = arcLength(start_angle, end_angle, clockwise);
  // An arc of no finite size or place is no outline.
  if (!(sweep > 0) || !std::isfinite(radius) || !std::isfinite(x0) || !std::isfinite(y0)) return;
  radius = std::max(radius, 0.0);
  const double chords = std::ceil(sweep / chordAngle(radius * chordScale));
  const int n = static_cast<int>(std::clamp(chords, 1.0, kMaxChords));
  const double step = (clockwise ? -sweep : sweep) / n;
  // Inner points lie outside the circle by as much as each chord's area lost inside it,
  // so that a triangle fan of them has the area of the sector.
  const double outer = radius * std::sqrt(std::fabs(step) / std::sin(std::fabs(step)));
  points.reserve(points.size() + n + 1);
  addVertex(x0 + radius * std::cos(start_angle), y0 + radius * std::sin(start_angle));
  // The inner points turn by the step from one to the next, one multiplication each; the
  // end point is computed afresh, so that it lies where the arc ends.
  const double cosStep = std::cos(step);
  const double sinStep = std::sin(step);
  double c = std::cos(start_angle + step) * outer;
  double s = std::sin(start_angle + step) * outer;
  for (int i = 1; i < n; ++i) {
    addVertex(x0 + c, y0 + s);
    const double turned = c * cosStep - s * sinStep;
    s = s * cosStep + c * sinStep;
    c = turned;
  }
  const double end = start_angle + step * n;
  addVertex(x0 + radius * std::cos(end), y0 + radius * std::sin(end));
}

void ExactContour::shift(double x_offset, double y_offset) {
  for (ExactPoint& p : points) {
    p.x += x_offset;
    p.y += y_offset;
  }
}

void ExactContour::rotate(double radian) {
  const double c = std::cos(radian);
  const double s = std::sin(radian);
  for (ExactPoint& p : points) p = {p.x * c - p.y * s, p.y * c + p.x * s};
}

void ExactContour::scale(double scaleX, double scaleY) {
  for (ExactPoint& p : points) p = {p.x * scaleX, p.y * scaleY};
}

ExactContour stadium(double x1, double y1, double x2, double y2, double width, double chordScale) {
  x1 = snapped(x1);
  y1 = snapped(y1);
  x2 = snapped(x2);
  y2 = snapped(y2);
  const double radius = snapped(width / 2);
  if (x1 == x2 && y1 == y2) return disc(x1, y1, 2 * radius, chordScale);
  ExactContour c;
  c.chordScale = chordScale;
  const double direction = std::atan2(y2 - y1, x2 - x1);
  c.addArc(direction - kHalfPi, direction + kHalfPi, radius, x2, y2, false);
  c.addArc(direction + kHalfPi, direction + kThreeHalfPi, radius, x1, y1, false);
  return c;
}

ExactContour sweptRectangle(double x1, double y1, double x2, double y2, double width, double height,
                            double rotation) {
  const double w = 2 * snapped(width / 2);
  const double h = 2 * snapped(height / 2);
  // Corners of no finite place would make the hull meaningless.
  if (!std::isfinite(w) || !std::isfinite(h) || !std::isfinite(x1 + y1 + x2 + y2 + rotation))
    return {};
  ExactContour ends;
  for (const ExactPoint& end : {ExactPoint{snapped(x1), snapped(y1)}, {snapped(x2), snapped(y2)}}) {
    ExactContour corners;
    corners.addRectangle(w, h, 0, 0);
    if (rotation != 0.0) corners.rotate(rotation);
    corners.shift(end.x, end.y);
    ends.points.insert(ends.points.end(), corners.points.begin(), corners.points.end());
  }
  ExactContour c;
  c.points = convexHull(ends.points);
  return c;
}

ExactContour disc(double x, double y, double diameter, double chordScale) {
  ExactContour c;
  c.chordScale = chordScale;
  c.addArc(0, kTwoPi, diameter / 2, x, y, false);
  return c;
}
