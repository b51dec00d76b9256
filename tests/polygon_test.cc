/*
 * Pins down, to the exact integer, the vertices and bounds that Polygon yields when primitives are
 * appended to it and when it is shifted, rotated or scaled. Most tests build a fresh polygon,
 * apply one or more operations, then compare its vertices through pointsOf and its stored bounds
 * through boundsOf. The odd roundings are expected results here, so a tidier rounding in the
 * geometry code fails these tests. The last two tests cover drawing order: polygons and draw
 * records are sorted by first row, and their number field shows whether equal rows kept their
 * places.
 */
#include "geometry/polygon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "scan/drawing_list.h"
#include "test_util.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Lets a test compare all four limits in one expectation, so that a failure in one of them is not
// hidden by the others.
struct Bounds {
  int minx, miny, maxx, maxy;
  bool operator==(const Bounds& o) const {
    return minx == o.minx && miny == o.miny && maxx == o.maxx && maxy == o.maxy;
  }
};

// Copies the stored limits rather than deriving them from the vertices, so a bound that was not
// updated after a change shows up as a mismatch.
Bounds boundsOf(const Polygon& p) {
  return {p.minx, p.miny, p.maxx, p.maxy};
}

TEST(PolygonConstruction, PrimitivesAppendTheirExactVertices) {
  // One construction: build runs on an empty polygon, and expected lists the vertices in the order
  // they were appended, repeats included. An empty expected list also means that the polygon must
  // report itself empty.
  struct Case {
    const char* name;
    std::function<void(Polygon&)> build;
    Points expected;
  };
  // The expected values differ in rounding by operation. Rectangle and regular polygon corners
  // round half up, while arc points round down: a radius of 0.5 about 10 reaches 10.5 and 9.5,
  // which become 10 and 9. Arcs also drop a point equal to the one before it, whereas the zero
  // rectangle keeps its four identical corners.
  const Case cases[] = {
      {"zero rectangle collapses onto its rounded centre",
       [](Polygon& p) { p.addRectangle(0, 0, 3.2, 4.7); },
       {{3, 5}, {3, 5}, {3, 5}, {3, 5}}},
      {"rectangle about the origin",
       [](Polygon& p) { p.addRectangle(2, 2, 0, 0); },
       {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}},
      {"unit rectangle at a half pixel",
       [](Polygon& p) { p.addRectangle(1, 1, 0.5, 0.5); },
       {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
      {"unit rectangle at minus a half pixel",
       [](Polygon& p) { p.addRectangle(1, 1, -0.5, -0.5); },
       {{-1, -1}, {0, -1}, {0, 0}, {-1, 0}}},
      {"square on the axes",
       [](Polygon& p) { p.addRegularPolygon(10, 0, 4, 0, 0); },
       {{10, 0}, {0, 10}, {-10, 0}, {0, -10}}},
      {"triangle rounds each corner half up",
       [](Polygon& p) { p.addRegularPolygon(2, 0, 3, 0, 0); },
       {{2, 0}, {-1, 2}, {-1, -2}}},
      {"two sides append nothing", [](Polygon& p) { p.addRegularPolygon(10, 0, 2, 0, 0); }, {}},
      {"primitives append to the outline already there",
       [](Polygon& p) {
         // The call with zero sides between the two vertices must leave the first one alone. The
         // second shows half up on both signs: 1.5 becomes 2 and -1.5 becomes -1.
         p.addVertex(7, 7);
         p.addRegularPolygon(10, 0, 0, 0, 0);
         p.addVertex(1.5, -1.5);
       },
       {{7, 7}, {2, -1}}},
      {"tiny circle keeps only points that differ from their predecessor",
       [](Polygon& p) { p.addArc(0, 2 * kPi, 0.5, 10, 10, false); },
       {{10, 10}, {9, 10}, {9, 9}, {10, 9}, {10, 10}}},
      {"radius below a half pixel is drawn at a half pixel",
       [](Polygon& p) { p.addArc(0, 2 * kPi, 0.2, 10, 10, false); },
       {{10, 10}, {9, 10}, {9, 9}, {10, 9}, {10, 10}}},
      {"clockwise quarter from +y to +x",
       [](Polygon& p) { p.addArc(kPi / 2, 0, 10, 0.5, 0.5, true); },
       {{0, 10}, {2, 10}, {3, 9}, {5, 9}, {6, 8}, {8, 6}, {9, 5}, {9, 3}, {10, 2}, {10, 0}}},
      {"negative start angle is normalised",
       [](Polygon& p) { p.addArc(-kPi / 2, 0, 10, 0.5, 0.5, false); },
       {{0, -10},
        {2, -10},
        {3, -9},
        {5, -9},
        {6, -8},
        {8, -6},
        {9, -5},
        {9, -3},
        {10, -2},
        {10, 0}}},
      {"chords start from the normalised start angle",
       [](Polygon& p) { p.addArc(-kPi / 2, 0, 10, 0, 0, false); },
       // cos(-pi/2) is just above 0 and cos(3pi/2) just below: the first x is -1, not 0.
       {{-1, -10},
        {1, -10},
        {3, -10},
        {4, -9},
        {6, -8},
        {7, -7},
        {8, -6},
        {9, -4},
        {9, -2},
        {10, -1}}},
      {"equal angles counter-clockwise append nothing",
       [](Polygon& p) { p.addArc(1, 1, 10, 0, 0, false); },
       {}},
      {"arc shorter than one chord appends nothing",
       [](Polygon& p) { p.addArc(0, 0.1, 10, 0, 0, false); },
       {}},
      {"NaN radius appends nothing", [](Polygon& p) { p.addArc(0, 1, kNaN, 0, 0, false); }, {}},
      {"radius too large for any chord angle appends nothing",
       [](Polygon& p) { p.addArc(0, 1, 1e300, 0, 0, false); },
       {}},
      {"infinite radius appends nothing",
       [](Polygon& p) { p.addArc(0, 1, kInf, 0, 0, false); },
       {}},
      {"rotate by zero moves negative integers up by one",
       [](Polygon& p) {
         // Rotation keeps whole non-negative coordinates but raises whole negative ones by one,
         // even at angle zero: -3 becomes -2 while 5, 2 and 7 stay.
         p.addVertex(-3, 5);
         p.addVertex(2, 7);
         p.rotate(0);
       },
       {{-2, 5}, {2, 7}}},
      {"rotate a quarter turn keeps the odd rounding",
       [](Polygon& p) {
         // A coordinate that turns to -10 is stored as -9, while one that turns to 10 stays 10, so
         // the turned outline is not symmetrical.
         p.addVertex(10, 0);
         p.addVertex(0, 10);
         p.addVertex(-10, 0);
         p.rotate(kPi / 2);
       },
       {{0, 10}, {-9, 0}, {0, -9}}},
      {"scale floors",
       [](Polygon& p) {
         // 1.5 goes down to 1 and -1.5 down to -2; truncating toward zero would give -1 for the
         // second.
         p.addVertex(3, -3);
         p.scale(0.5, 0.5);
       },
       {{1, -2}}},
      {"shift by doubles rounds half up",
       [](Polygon& p) {
         p.addVertex(0, 0);
         p.shift(2.5, -2.5);
       },
       {{3, -2}}},
      {"shift saturates",
       [](Polygon& p) {
         // Both sums leave the range of int, INT_MAX + 10 and INT_MIN - 10, and must stop at the
         // limits instead of wrapping round.
         p.addVertex(10, -10);
         p.shift(INT_MAX, INT_MIN);
       },
       {{INT_MAX, INT_MIN}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Polygon p;
    c.build(p);
    EXPECT_EQ(pointsOf(p), c.expected);
    EXPECT_EQ(p.empty(), c.expected.empty());
    if (!c.expected.empty()) {
      // Starts from inverted limits so that the first vertex replaces all four, then widens over
      // the expected vertices. The result does not depend on the bounds the polygon kept while it
      // was built.
      Bounds expected{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
      for (const auto& [x, y] : c.expected) {
        expected = {std::min(expected.minx, x), std::min(expected.miny, y),
                    std::max(expected.maxx, x), std::max(expected.maxy, y)};
      }
      EXPECT_EQ(boundsOf(p), expected);
    }
  }
}

TEST(PolygonConstruction, AppendingNothingLeavesTheOutlineEmpty) {
  Polygon p;
  p.addRegularPolygon(10, 0, 2, 0, 0);
  p.addArc(0, 0, 10, 0, 0, false);
  EXPECT_TRUE(p.empty());
}

// The size is rounded by itself, not as the difference of two rounded edges. At position 0 the
// edges of width 2.5 are -1.25 and 1.25, which would round to -1 and 1 and give 2 instead of 3.
TEST(PolygonConstruction, RectangleWidthDoesNotDependOnPosition) {
  for (double x0 : {0.0, 0.1, 0.25, 0.5, 0.75, 0.9, -0.3, -0.5, 1234.6}) {
    SCOPED_TRACE(x0);
    Polygon p;
    p.addRectangle(2.5, 1.4, x0, x0);
    EXPECT_EQ(p.maxx - p.minx, 3);
    EXPECT_EQ(p.maxy - p.miny, 1);
  }
}

TEST(PolygonConstruction, ClockwiseArcWithEqualAnglesIsAFullCircle) {
  Polygon p;
  p.addArc(0, 0, 10, 0.5, 0.5, true);
  const Points points = pointsOf(p);
  ASSERT_EQ(points.size(), 39u);  // ceil(2 pi / (2 acos(1 - 1/300)))
  EXPECT_EQ(points.front(), (std::pair<int, int>(10, 0)));
  // The last point is computed at the start angle again and is not compared with the first.
  EXPECT_EQ(points.back(), points.front());
  // The half-pixel centre makes the rounded-down extremes symmetrical: 10.5 becomes 10, and values
  // between -10 and -9 become -10.
  EXPECT_EQ(boundsOf(p), (Bounds{-10, -10, 10, 10}));
  // Clockwise from +x goes through -y first.
  EXPECT_LT(points[1].second, 0);
}

TEST(PolygonConstruction, HugeRadiusArcSaturatesWithinThePointCap) {
  Polygon p;
  // The radius is far beyond int, so the coordinates must be clamped as well as the number of
  // points limited.
  p.addArc(0, 2 * kPi, 1e12, 0, 0, false);  // millions of chords without the cap
  ASSERT_FALSE(p.empty());
  EXPECT_LE(p.vertices.size(), std::size_t{1} << 20);
  EXPECT_EQ(boundsOf(p), (Bounds{INT_MIN, INT_MIN, INT_MAX, INT_MAX}));
}

// The empty bounds are inverted, minimum above maximum, so the first real vertex sets all four
// limits without a special case.
TEST(PolygonBounds, EmptyVertexArrayKeepsTheSentinels) {
  Polygon p;
  p.addVertex(std::vector<T_Vertex>{});
  EXPECT_TRUE(p.empty());
  EXPECT_EQ(boundsOf(p), (Bounds{INT_MAX, INT_MAX, INT_MIN, INT_MIN}));
  p.addVertex(4, -2);
  EXPECT_EQ(boundsOf(p), (Bounds{4, -2, 4, -2}));
}

TEST(PolygonBounds, TransformsOfAnEmptyPolygonChangeNothing) {
  const std::function<void(Polygon&)> transforms[] = {
      [](Polygon& p) { p.shift(5, 5); },
      [](Polygon& p) { p.shift(5.0, 5.0); },
      [](Polygon& p) { p.rotate(1.0); },
      [](Polygon& p) { p.scale(2.0, 2.0); },
  };
  // A polygon with no vertex array and one holding an array of no vertices must both count as
  // empty.
  for (bool hasArray : {false, true}) {
    for (const auto& transform : transforms) {
      Polygon p;
      if (hasArray) p.addVertex(std::vector<T_Vertex>{});
      // Bounds the interpreter may have written: an empty polygon must not recompute them.
      p.minx = 1;
      p.miny = 2;
      p.maxx = 3;
      p.maxy = 4;
      transform(p);
      // The values 1 to 4 reveal either mistake: shifting them by 5 would give 6 to 9, and
      // recomputing from no vertices would give the sentinels.
      EXPECT_EQ(boundsOf(p), (Bounds{1, 2, 3, 4})) << "array: " << hasArray;
      EXPECT_TRUE(p.empty());
    }
  }
}

TEST(PolygonBounds, TransformsRecomputeTheBounds) {
  Polygon p = withVertices({{0, 0}, {10, 4}});
  p.shift(-20, 3);
  EXPECT_EQ(boundsOf(p), (Bounds{-20, 3, -10, 7}));
  // The negative factor swaps left and right: x from -20 to -10 becomes 20 to 10. Scaling the old
  // limits in place would leave the minimum above the maximum.
  p.scale(-1, 2);
  EXPECT_EQ(boundsOf(p), (Bounds{10, 6, 20, 14}));
  // (20, 6) -> (-13.78, 15.69) and (10, 14) -> (-16.89, 3.27), negatives rounded up.
  p.rotate(2.0);
  EXPECT_EQ(boundsOf(p), (Bounds{-16, 3, -13, 15}));
}

TEST(PolygonOrder, StableSortByFirstRowKeepsEqualRowsInOrder) {
  // With a single vertex, a polygon's first row is that vertex's y. Row -1 belongs to index 4, row
  // 2 to indices 1 and 3, and row 5 to 0, 2 and 5, which gives the expected order.
  const Points firstVertex = {{0, 5}, {9, 2}, {-3, 5}, {1, 2}, {4, -1}, {2, 5}};
  std::vector<Polygon> polygons;
  for (std::size_t i = 0; i < firstVertex.size(); ++i) {
    Polygon p;
    p.addVertex(firstVertex[i].first, firstVertex[i].second);
    p.number = static_cast<int>(i);
    polygons.push_back(p);
  }
  std::stable_sort(polygons.begin(), polygons.end());
  std::vector<int> order;
  for (const Polygon& p : polygons) order.push_back(p.number);
  EXPECT_EQ(order, (std::vector<int>{4, 1, 3, 0, 2, 5}));
}

// Drawing lists sorted by sortByFirstRow come out as a stable sort orders them: by first
// row, equal rows in list order, whether the rows are few (counted) or far apart (sorted).
TEST(DrawingListOrder, SortByFirstRowIsStable) {
  // The extreme rows are further apart than an int can hold, so neither their span nor a
  // comparison by subtraction may be computed in int.
  const struct {
    const char* name;
    std::vector<int> rows;
  } cases[] = {{"Empty", {}},
               {"One", {7}},
               {"EqualRowsKeepTheirOrder", {5, 2, 5, 2, -1, 5}},
               {"Descending", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
               {"Extremes", {INT_MAX, INT_MIN, 0, INT_MAX, INT_MIN}}};
  for (const auto& c : cases) {
    DrawingList polygons;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      DrawRecord& p = polygons.emplace_back();
      p.miny = c.rows[i];
      // The index in the list before sorting is the only thing that tells records of equal rows
      // apart.
      p.number = static_cast<int>(i);
    }
    // Copied before sorting, so that both sorts start from the same order.
    DrawingList expected = polygons;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const DrawRecord& a, const DrawRecord& b) { return a.miny < b.miny; });
    sortByFirstRow(polygons);
    std::vector<int> order;
    std::vector<int> expectedOrder;
    for (const DrawRecord& p : polygons) order.push_back(p.number);
    for (const DrawRecord& p : expected) expectedOrder.push_back(p.number);
    EXPECT_EQ(order, expectedOrder) << c.name;
  }
}

}  // namespace
