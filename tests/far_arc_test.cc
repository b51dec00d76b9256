#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "geometry/polygon.h"
#include "test_util.h"

namespace {

/// FNV-1a over the vertex coordinates, in order.
std::uint64_t hashOf(const Points& points) {
  std::uint64_t h = 1469598103934665603ull;
  for (const auto& [x, y] : points) {
    h = (h ^ static_cast<std::uint32_t>(x)) * 1099511628211ull;
    h = (h ^ static_cast<std::uint32_t>(y)) * 1099511628211ull;
  }
  return h;
}

bool isSaturated(int v) {
  return v == INT_MIN || v == INT_MAX;
}

// Arcs that stay inside the int range, some reaching close to its border, keep every point
// they had before arcs beyond the range were cut short: the counts and hashes are those
// of the chord rule computed point by point.
TEST(FarArc, ArcsInsideTheIntRangeKeepEveryPoint) {
  const struct {
    const char* name;
    double start, end, radius, x0, y0;
    bool clockwise;
    std::size_t count;
    std::uint64_t hash;
  } cases[] = {
      {"full circle nearly filling the range", 0, 0, 2.0e9, 0, 0, true, 140497,
       0x244da480e1cf61bcull},
      {"arc near the top border", 0.3, 2.0, 2.14e9, 1000, -5000, false, 39322,
       0x53669987121f6d39ull},
      {"arc near the right border", -1.0, 1.0, 1.0e9, 1.1e9, 0, false, 31623,
       0x363c4108f4b3a803ull},
      {"small arc in a corner", 0, kPi / 2, 123456.7, -2147000000.0, 2147000000.0, false, 276,
       0x3a496d42f9eff9c1ull},
      {"clockwise arc", 1.0, 1.2, 5e8, 0, 0, true, 68013, 0x623cc8244aa87365ull},
      {"short arc of a circle larger than the range", 2.5, 2.6, 3.3e9, 3.3e9, 100, false, 2873,
       0x4a7f2e6c081233b1ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Polygon p;
    p.addArc(c.start, c.end, c.radius, c.x0, c.y0, c.clockwise);
    const Points points = pointsOf(p);
    EXPECT_EQ(points.size(), c.count);
    EXPECT_EQ(hashOf(points), c.hash);
  }
}

// Arcs whose circles reach far beyond the int range keep the points that lie inside it,
// on the circle, and only a few saturated ones to span the rest.
TEST(FarArc, ArcsBeyondTheIntRangeKeepWhatCanReachTheImage) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    double start, end, radius, x0, y0;
    bool clockwise;
    std::size_t maxPoints;
    bool reachesInside;
  } cases[] = {
      // Millions of chords, of which about 1400 lie inside the range.
      {"full circle through the origin", kPi, kPi, 2.4e12, 2.4e12, 0, true, 4000, true},
      {"half circle through the origin", -kPi / 2, kPi / 2, 1e12, 0, 1e12, true, 4000, true},
      {"circle wholly beyond the range", 0, 2 * kPi, 2.4e11, 4.8e11, 0, false, 16, false},
      {"circle about a centre that is not a number", 0, 2 * kPi, 2.4e11, nan, 0, false, 16, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Polygon p;
    p.addArc(c.start, c.end, c.radius, c.x0, c.y0, c.clockwise);
    const Points points = pointsOf(p);
    ASSERT_FALSE(points.empty());
    EXPECT_LE(points.size(), c.maxPoints);
    std::size_t inside = 0;
    for (const auto& [x, y] : points) {
      if (isSaturated(x) || isSaturated(y)) continue;
      ++inside;
      if (std::isnan(c.x0)) continue;
      const double distance = std::hypot(x - c.x0, y - c.y0);
      EXPECT_NEAR(distance, c.radius, 2.0) << x << "," << y;
    }
    EXPECT_EQ(inside > 100, c.reachesInside) << inside;
  }
}

}  // namespace
