#include <gtest/gtest.h>

#include <climits>
#include <new>
#include <utility>
#include <vector>

#include "polygon.h"
#include "test_util.h"

namespace {

using Rows = std::vector<std::vector<int>>;

/// Every row from miny to maxy, as the driver reads them.
Rows scanRows(Polygon& p, bool isPrescan) {
  p.initialiseScan(isPrescan);
  Rows rows;
  for (long long y = p.miny; y <= p.maxy; ++y) {
    std::vector<int> xs;
    p.nextLine(xs);
    rows.push_back(xs);
  }
  return rows;
}

struct ScanCase {
  const char* name;
  Points outline;
  Rows expected;
};

const ScanCase kScanCases[] = {
    {"rectangle covers its corner rows and columns",
     {{0, 0}, {4, 0}, {4, 2}, {0, 2}},
     {{0, 4}, {0, 4}, {0, 4}}},
    {"triangle apex is counted twice",
     {{0, 0}, {4, 4}, {0, 4}},
     {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}},
    {"repeated closing vertex scans like the outline without it",
     {{0, 0}, {4, 0}, {4, 2}, {0, 2}, {0, 0}},
     {{0, 4}, {0, 4}, {0, 4}}},
    {"middle of three vertices on a row is dropped",
     {{0, 0}, {2, 0}, {4, 0}, {4, 2}, {0, 2}},
     {{0, 4}, {0, 4}, {0, 4}}},
    {"vertex passed through is counted once",
     {{2, 0}, {4, 2}, {2, 4}, {0, 2}},
     {{2, 2}, {1, 3}, {0, 4}, {1, 3}, {2, 2}}},
    {"notch leaves its floor row open between the walls",
     {{0, 0}, {6, 0}, {6, 4}, {4, 4}, {4, 2}, {2, 2}, {2, 4}, {0, 4}},
     {{0, 6}, {0, 6}, {0, 2, 4, 6}, {0, 2, 4, 6}, {0, 2, 4, 6}}},
    {"edges of negative slope truncate toward zero",
     {{0, 0}, {-3, 2}, {0, 2}},
     {{0, 0}, {-1, 0}, {-3, 0}}},
    {"spike doubling back through a repeated vertex ends in one pixel",
     {{1, 1}, {0, 1}, {1, 1}, {0, 0}},
     {{0, 0}, {1, 1}}},
    {"vertices all on one row leave the row empty", {{0, 3}, {5, 3}, {9, 3}}, {{}}},
};

TEST(PolygonScan, RowsOfOutlinesDirectAndPrescanned) {
  for (const ScanCase& c : kScanCases) {
    for (bool isPrescan : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (isPrescan ? " (prescanned)" : " (direct)"));
      Polygon p = withVertices(c.outline);
      EXPECT_EQ(scanRows(p, isPrescan), c.expected);
    }
  }
}

TEST(PolygonScan, CleaningKeepsTheOuterVerticesAndTheBounds) {
  Polygon p = withVertices({{0, 0}, {0, 0}, {2, 0}, {9, 0}, {4, 0}, {4, 2}, {0, 2}});
  p.initialiseScan(false);
  EXPECT_EQ(pointsOf(p), (Points{{0, 0}, {4, 0}, {4, 2}, {0, 2}}));
  // The dropped vertex (9, 0) still widens the bounds: cleaning does not recompute them.
  EXPECT_EQ(p.maxx, 9);
}

TEST(PolygonScan, OutlineWithoutEdgesIsPrescannedEvenWhenScannedDirectly) {
  Polygon p = withVertices({{0, 3}, {5, 3}, {9, 3}});
  p.initialiseScan(false);
  EXPECT_TRUE(p.isPrescanned);
  EXPECT_TRUE(p.vertices->empty());
  ASSERT_NE(p.scanData, nullptr);
  std::vector<int> xs = {7};
  p.nextLine(xs);
  EXPECT_TRUE(xs.empty());
}

TEST(PolygonScan, EdgesSortByStartRowThenEndRowInBuildOrder) {
  Polygon p = withVertices({{0, 0}, {4, 0}, {4, 2}, {0, 2}});
  p.initialiseScan(false);
  // Each edge runs from a vertex back to its predecessor, oriented downwards.
  struct Edge {
    int sx, sy, ex, ey;
  };
  const Edge expected[] = {{4, 0, 0, 0}, {0, 0, 0, 2}, {4, 0, 4, 2}, {0, 2, 4, 2}};
  ASSERT_EQ(p.sides.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const T_PolygonSide& s = p.sides[i];
    EXPECT_EQ(s.start->x, expected[i].sx);
    EXPECT_EQ(s.start->y, expected[i].sy);
    EXPECT_EQ(s.end->x, expected[i].ex);
    EXPECT_EQ(s.end->y, expected[i].ey);
  }
}

TEST(PolygonScan, EdgeCrossingsBeyondThirtyTwoBitProducts) {
  struct Case {
    const char* name;
    T_Vertex start, end;
    int y;
    int x;
  };
  const Case cases[] = {
      {"horizontal edge gives its start", {7, 3}, {-2, 3}, 3, 7},
      {"negative quotient truncates toward zero", {0, 0}, {-3, 2}, 1, -1},
      {"product above 2^31", {0, 0}, {100000, 100000}, 99999, 99999},
      {"product above 2^63 at the far end",
       {INT_MIN, INT_MIN},
       {INT_MAX, INT_MAX},
       INT_MAX,
       INT_MAX},
      {"full-range edge in the middle", {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, -1, -1},
      {"full-range edge falling to the left",
       {INT_MAX, INT_MIN},
       {INT_MIN, INT_MAX},
       INT_MAX,
       INT_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const T_PolygonSide side{&c.start, &c.end, 0};
    EXPECT_EQ(side.xCoord(c.y), c.x);
  }
}

TEST(PolygonPrescan, CopiesShareTheTableAndRestartAtTheFirstRow) {
  Polygon original = withVertices({{0, 0}, {6, 3}, {0, 6}});
  original.initialiseScan(true);
  ASSERT_TRUE(original.isPrescanned);
  EXPECT_TRUE(original.sides.empty());
  const Rows expected = {{0, 0}, {0, 2}, {0, 4}, {0, 6}, {0, 4}, {0, 2}, {0, 0}};

  Polygon copy = original;
  copy.xOffset = 100;
  copy.yOffset = 50;
  EXPECT_EQ(copy.scanData, original.scanData);
  EXPECT_EQ(scanRows(copy, false), expected);
  EXPECT_EQ(copy.scanData, original.scanData);
  EXPECT_TRUE(copy.sides.empty());

  // Restart part way through: the stored rows replace whatever the caller passes.
  original.initialiseScan(false);
  std::vector<int> xs;
  original.nextLine(xs);
  original.nextLine(xs);
  original.initialiseScan(false);
  xs = {42, 43, 44};
  original.nextLine(xs);
  EXPECT_EQ(xs, expected[0]);
}

TEST(PolygonPrescan, EmptyPolygonIsLeftUninitialised) {
  Polygon p;
  p.initialiseScan(true);
  EXPECT_FALSE(p.isPrescanned);
  EXPECT_EQ(p.scanData, nullptr);
}

class PolygonPrescanBudget : public ::testing::Test {
 protected:
  void TearDown() override { resetPrescanBudget(); }
};

TEST_F(PolygonPrescanBudget, TableBeyondTheBudgetThrowsBadAlloc) {
  // A rectangle of 5 rows stores 5 rows plus 10 x values.
  const Points rectangle = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  resetPrescanBudget(15);
  Polygon fits = withVertices(rectangle);
  fits.initialiseScan(true);
  EXPECT_TRUE(fits.isPrescanned);

  Polygon over = withVertices(rectangle);
  EXPECT_THROW(over.initialiseScan(true), std::bad_alloc);
  EXPECT_FALSE(over.isPrescanned);
  EXPECT_EQ(over.scanData, nullptr);

  resetPrescanBudget(14);
  Polygon xsOverflow = withVertices(rectangle);
  EXPECT_THROW(xsOverflow.initialiseScan(true), std::bad_alloc);
}

TEST_F(PolygonPrescanBudget, HugeRowCountThrowsBeforeAllocating) {
  resetPrescanBudget();
  Polygon tall = withVertices({{0, INT_MIN}, {1, INT_MIN}, {0, INT_MAX}});
  EXPECT_THROW(tall.initialiseScan(true), std::bad_alloc);
  Polygon flatButTall = withVertices({{0, INT_MIN}, {0, INT_MIN}});
  flatButTall.addVertex(5, INT_MIN);
  flatButTall.maxy = INT_MAX;  // bounds as the interpreter may leave them
  EXPECT_THROW(flatButTall.initialiseScan(false), std::bad_alloc);
}

}  // namespace
