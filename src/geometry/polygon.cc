#include "geometry/polygon.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>

#include "geometry/far_arc.h"

namespace {

// The first corner of a rectangle, rounded once; the size is rounded on its own so that
// the pixel width of a rectangle does not depend on where it lies.
int rectangleCorner(double centre, double size) {
  return floorToInt((centre + 0.5) + (-0.5 * size));
}

// Round half up of offset + origin, the half added to the offset before the origin.
int roundHalfUpAbout(double offset, double origin) {
  return floorToInt(offset + 0.5 + origin);
}

// Arcs are drawn as chords. A chord may stray from its arc by up to half a pixel, which
// no large arc shows; below kFullDeviationRadius the allowance is in proportion to the
// radius, so small circles keep their number of chords per turn (about 38), down to a
// floor below which tiny circles get fewer.
/// Pixels a chord may stray from an arc of kFullDeviationRadius or more.
constexpr double kMaxChordDeviation = 0.5;
/// Radius in pixels from which a chord may stray the whole kMaxChordDeviation.
constexpr double kFullDeviationRadius = 150;
/// The smallest deviation allowed, in pixels.
constexpr double kMinChordDeviation = 0.01;
/// Smaller radii are raised to this, in pixels: the chord rule needs a radius well above
/// the deviation.
constexpr double kMinArcRadius = 0.5;
/// Most points of one arc. Only radii far beyond any image reach it; their coordinates
/// saturate anyway.
constexpr int kMaxArcPoints = 1 << 20;
/// Arcs of up to this many points are computed point by point wherever they lie.
constexpr double kArcPointsAlwaysComputed = 4096;
/// Most points of an arc that leaves the int range, so that point indices stay exact in
/// a double.
constexpr double kMaxFarArcPoints = 1099511627776.0;  // 2^40

// Largest half chord angle whose sagitta stays within the permitted deviation; raises
// tiny radii to kMinArcRadius.
double halfChordAngle(double& radius) {
  double deviaion;
  if (radius < kMinArcRadius) {
    radius = kMinArcRadius;
    deviaion = kMinChordDeviation;
  } else if (radius < kFullDeviationRadius) {
    deviaion = std::max(radius / kFullDeviationRadius * kMaxChordDeviation, kMinChordDeviation);
  } else {
    deviaion = kMaxChordDeviation;
  }
  return std::acos(1 - deviaion / radius);
}

// Widens the inclusive bounds of `p` so that they hold every vertex of `added`.
void widenBounds(Polygon& p, const std::vector<T_Vertex>& added) {
  for (const T_Vertex& v : added) {
    p.minx = std::min(p.minx, v.x);
    p.miny = std::min(p.miny, v.y);
    p.maxx = std::max(p.maxx, v.x);
    p.maxy = std::max(p.maxy, v.y);
  }
}

}  // namespace

void rotateCoordinates(double& X, double& Y, double radian) {
  const double x = X;
  const double y = Y;
  X = x * std::cos(radian) - y * std::sin(radian);
  Y = y * std::cos(radian) + x * std::sin(radian);
}

Polygon::Polygon()
    : miny(INT_MAX),
      minx(INT_MAX),
      maxx(INT_MIN),
      maxy(INT_MIN),
      xOffset(0),
      yOffset(0),
      number(0),
      isPolarityDark(true) {}

void Polygon::addVertex(int x, int y) {
  if (vertices.empty()) updateMinMax();
  vertices.emplace_back(x, y);
  minx = std::min(minx, x);
  miny = std::min(miny, y);
  maxx = std::max(maxx, x);
  maxy = std::max(maxy, y);
}

void Polygon::addVertex(double x, double y) {
  addVertex(roundHalfUp(x), roundHalfUp(y));
}

void Polygon::addVertex(const std::vector<T_Vertex>& newVertices) {
  if (vertices.empty()) updateMinMax();
  vertices.insert(vertices.end(), newVertices.begin(), newVertices.end());
  // The bounds are current before every append, so widening them by the new vertices
  // equals recomputing them, without the quadratic cost for outlines built point by point.
  widenBounds(*this, newVertices);
}

void Polygon::addRectangle(double x_size, double y_size, double x0, double y0) {
  const int x1 = rectangleCorner(x0, x_size);
  const int y1 = rectangleCorner(y0, y_size);
  const int x2 = saturatingAdd(x1, roundHalfUp(x_size));
  const int y2 = saturatingAdd(y1, roundHalfUp(y_size));
  addVertex({T_Vertex(x1, y1), T_Vertex(x2, y1), T_Vertex(x2, y2), T_Vertex(x1, y2)});
}

void Polygon::addRegularPolygon(double vertex_radius, double start_angle, int num_sides, double x0,
                                double y0) {
  if (num_sides <= 2) return;
  const double step = kTwoPi / num_sides;
  std::vector<T_Vertex> corners;
  corners.reserve(num_sides);
  double theta = start_angle;
  for (int i = 0; i < num_sides; ++i) {
    corners.emplace_back(roundHalfUpAbout(vertex_radius * std::cos(theta), x0),
                         roundHalfUpAbout(vertex_radius * std::sin(theta), y0));
    theta += step;
  }
  addVertex(corners);
}

void Polygon::addArc(double start_angle, double end_angle, double radius, double x0, double y0,
                     bool clockwise) {
  if (std::isnan(radius)) return;
  const double h = halfChordAngle(radius);
  const double arc = arcLength(start_angle, end_angle, clockwise);
  const double count = std::ceil(arc / (2 * h));
  if (!std::isfinite(count) || count <= 1) return;
  // From the angle the arc length was measured from: the same angle as start_angle, but
  // the sums that follow, and so the chord points, depend on which value is used.
  const double theta0 = normalisedAngle(start_angle);
  const double sweep = clockwise ? -arc : arc;
  std::vector<T_Vertex> points;
  T_Vertex previous(INT_MIN, INT_MIN);
  ChordPoints chords{theta0, 0.0, radius, x0, y0};
  if (count > kArcPointsAlwaysComputed && !staysInIntRange(chords, theta0, theta0 + sweep)) {
    const double n = std::min(count, kMaxFarArcPoints);
    chords.step = sweep / (n - 1);
    addFarArcPoints(points, previous, chords, n - 1);
    addVertex(points);
    return;
  }

  const int N = static_cast<int>(std::min(count, static_cast<double>(kMaxArcPoints)));
  const double step = sweep / (N - 1);
  double theta = theta0;
  for (int i = 0; i < N; ++i) {
    const int x = floorToInt(radius * std::cos(theta) + x0);
    const int y = floorToInt(radius * std::sin(theta) + y0);
    theta += step;
    if (x == previous.x && y == previous.y) continue;
    points.emplace_back(x, y);
    previous = T_Vertex(x, y);
  }
  addVertex(points);
}

void Polygon::shift(int x_offset, int y_offset) {
  if (empty()) return;
  for (T_Vertex& v : vertices) {
    v.x = saturatingAdd(v.x, x_offset);
    v.y = saturatingAdd(v.y, y_offset);
  }
  updateMinMax();
}

void Polygon::shift(double x_offset, double y_offset) {
  shift(roundHalfUp(x_offset), roundHalfUp(y_offset));
}

void Polygon::rotate(double radian) {
  if (empty()) return;
  for (T_Vertex& v : vertices) {
    double X = v.x;
    double Y = v.y;
    rotateCoordinates(X, Y, radian);
    v.x = rotateRound(X);
    v.y = rotateRound(Y);
  }
  updateMinMax();
}

void Polygon::scale(double scaleX, double scaleY) {
  if (empty()) return;
  for (T_Vertex& v : vertices) {
    v.x = floorToInt(v.x * scaleX);
    v.y = floorToInt(v.y * scaleY);
  }
  updateMinMax();
}

void Polygon::updateMinMax() {
  minx = INT_MAX;
  miny = INT_MAX;
  maxx = INT_MIN;
  maxy = INT_MIN;
  widenBounds(*this, vertices);
}
