#include "geometry/far_arc.h"

#include <climits>
#include <cmath>
#include <utility>

#include "numeric.h"

namespace {

/// The box of an arc's circle between two angles, as exact as cos and sin.
struct Box {
  double minx;
  double maxx;
  double miny;
  double maxy;
};

Box boxOf(const ChordPoints& arc, double from, double to) {
  if (from > to) std::swap(from, to);
  double cosMin = std::min(std::cos(from), std::cos(to));
  double cosMax = std::max(std::cos(from), std::cos(to));
  double sinMin = std::min(std::sin(from), std::sin(to));
  double sinMax = std::max(std::sin(from), std::sin(to));
  // Between the ends, cos and sin reach their extremes only at the quarter turns.
  for (double k = std::ceil(from / kHalfPi); k * kHalfPi <= to; ++k) {
    switch (static_cast<int>(std::fmod(std::fmod(k, 4) + 4, 4))) {
      case 0:
        cosMax = 1;
        break;
      case 1:
        sinMax = 1;
        break;
      case 2:
        cosMin = -1;
        break;
      default:
        sinMin = -1;
        break;
    }
  }
  return {arc.radius * cosMin + arc.x0, arc.radius * cosMax + arc.x0, arc.radius * sinMin + arc.y0,
          arc.radius * sinMax + arc.y0};
}

constexpr double kLow = INT_MIN;
constexpr double kHigh = INT_MAX;

/// Every point in the box has both coordinates strictly inside the int range.
bool isInside(const Box& b) {
  return b.minx > kLow + 1 && b.maxx < kHigh - 1 && b.miny > kLow + 1 && b.maxy < kHigh - 1;
}

/// Every point in the box has one coordinate at the same value: saturated at one bound,
/// or not a number (a centre that is not one), which converts to 0.
bool isBeyondOneSide(const Box& b) {
  return b.minx > kHigh + 1 || b.maxx < kLow - 1 || b.miny > kHigh + 1 || b.maxy < kLow - 1 ||
         std::isnan(b.minx + b.maxx) || std::isnan(b.miny + b.maxy);
}

/// Stretches this short are computed point by point whatever their box.
constexpr double kShortStretch = 64;

class FarArc {
 public:
  FarArc(std::vector<T_Vertex>& points, T_Vertex& previous, const ChordPoints& arc)
      : points(points), previous(previous), arc(arc) {}

  /// Collects points first to last, splitting the stretch until each piece lies inside
  /// the int range, beyond one side of it, or is short.
  void collect(double first, double last) {
    const double from = angleOf(first);
    const double to = angleOf(last);
    const Box box = boxOf(arc, from, to);
    if (last - first < kShortStretch || isInside(box)) {
      for (double i = first; i <= last; ++i) add(angleOf(i));
    } else if (isBeyondOneSide(box)) {
      // One coordinate is constant, the other moves monotonically between quarter turns.
      add(from);
      if (from < to) {
        for (double k = std::floor(from / kHalfPi) + 1; k * kHalfPi < to; ++k) add(k * kHalfPi);
      } else {
        for (double k = std::ceil(from / kHalfPi) - 1; k * kHalfPi > to; --k) add(k * kHalfPi);
      }
      add(to);
    } else {
      const double middle = std::floor((first + last) / 2);
      collect(first, middle);
      collect(middle + 1, last);
    }
  }

 private:
  double angleOf(double i) const { return arc.theta0 + i * arc.step; }

  void add(double theta) {
    const T_Vertex v(floorToInt(arc.radius * std::cos(theta) + arc.x0),
                     floorToInt(arc.radius * std::sin(theta) + arc.y0));
    if (v.x == previous.x && v.y == previous.y) return;
    points.push_back(v);
    previous = v;
  }

  std::vector<T_Vertex>& points;
  T_Vertex& previous;
  const ChordPoints& arc;
};

}  // namespace

bool staysInIntRange(const ChordPoints& arc, double from, double to) {
  const Box b = boxOf(arc, from, to);
  return b.minx > kLow - 2 && b.maxx < kHigh + 2 && b.miny > kLow - 2 && b.maxy < kHigh + 2;
}

void addFarArcPoints(std::vector<T_Vertex>& points, T_Vertex& previous, const ChordPoints& arc,
                     double last) {
  FarArc(points, previous, arc).collect(0, last);
}
