#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "geometry/polygon.h"
#include "scan/drawing_list.h"
#include "scan/edge_outline.h"
#include "test_util.h"

namespace {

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
    // A zero-width cut-in rising from a bottom edge leaves that row with an unpaired
    // crossing; the row is drawn as the outline without the cut-in draws it.
    {"cut-in from the bottom edge adds and removes nothing",
     {{0, 0}, {10, 0}, {10, 6}, {6, 6}, {6, 2}, {6, 6}, {0, 6}},
     {{0, 10}, {0, 10}, {0, 6, 6, 10}, {0, 6, 6, 10}, {0, 6, 6, 10}, {0, 6, 6, 10}, {0, 10}}},
    {"cut-in left of a clearance leaves the clearance light",
     {{0, 0}, {20, 0}, {20, 6}, {13, 6}, {13, 3}, {10, 3}, {10, 6}, {6, 6}, {6, 2}, {6, 6}, {0, 6}},
     {{0, 20},
      {0, 20},
      {0, 6, 6, 20},
      {0, 6, 6, 10, 13, 20},
      {0, 6, 6, 10, 13, 20},
      {0, 6, 6, 10, 13, 20},
      {0, 10, 13, 20}}},
    {"cut joining a hole to the bottom edge adds and removes nothing",
     {{0, 0}, {10, 0}, {10, 6}, {4, 6}, {4, 4}, {7, 4}, {7, 2}, {4, 2}, {4, 4}, {4, 6}, {0, 6}},
     {{0, 10}, {0, 10}, {0, 4, 7, 10}, {0, 4, 7, 10}, {0, 4, 4, 10}, {0, 4, 4, 10}, {0, 10}}},
    {"spike out of the bottom edge keeps its line",
     {{0, 0}, {10, 0}, {10, 6}, {8, 6}, {8, 9}, {8, 6}, {6, 6}, {6, 2}, {6, 6}, {0, 6}},
     {{0, 10},
      {0, 10},
      {0, 6, 6, 10},
      {0, 6, 6, 10},
      {0, 6, 6, 10},
      {0, 6, 6, 10},
      {0, 10},
      {8, 8},
      {8, 8},
      {8, 8}}},
    {"cut-in down from the top edge pairs up and keeps its rows",
     {{0, 0}, {4, 0}, {4, 4}, {4, 0}, {10, 0}, {10, 6}, {0, 6}},
     {{0, 4, 4, 10}, {0, 4, 4, 10}, {0, 4, 4, 10}, {0, 4, 4, 10}, {0, 4, 4, 10}, {0, 10}, {0, 10}}},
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

// Cleaning drops every vertex of an outline on one row: scanned directly its row is
// empty; prescanned it draws nothing, keeping its bounds.
TEST(PolygonScan, OutlineOnOneRowIsCleanedAway) {
  const Polygon p = withVertices({{0, 3}, {5, 3}, {9, 3}});
  EXPECT_EQ(scanRows(p, false), Rows{{}});
  Polygon copy = p;
  const DrawRecord prescanned = prescannedRecord(std::move(copy));
  EXPECT_TRUE(prescanned.drawsNothing());
  EXPECT_TRUE(prescanned.isCleanedAway());
  EXPECT_EQ(prescanned.minx, 0);
  EXPECT_EQ(prescanned.maxx, 9);
  EXPECT_EQ(prescanned.miny, 3);
  EXPECT_EQ(prescanned.maxy, 3);
}

TEST(PolygonScan, CleaningKeepsTheOuterVerticesAndTheBounds) {
  const DrawRecord p =
      outlineRecord(withVertices({{0, 0}, {0, 0}, {2, 0}, {9, 0}, {4, 0}, {4, 2}, {0, 2}}));
  initialiseScan(p);
  EXPECT_EQ(pointsOf(p), (Points{{0, 0}, {4, 0}, {4, 2}, {0, 2}}));
  // The dropped vertex (9, 0) still widens the bounds: cleaning does not recompute them.
  EXPECT_EQ(p.maxx, 9);
  // A vertex that repeats its successor goes even where no row rule would drop it.
  const DrawRecord repeated = outlineRecord(withVertices({{0, 0}, {4, 0}, {4, 2}, {4, 2}, {0, 4}}));
  initialiseScan(repeated);
  EXPECT_EQ(pointsOf(repeated), (Points{{0, 0}, {4, 0}, {4, 2}, {0, 4}}));
}

TEST(PolygonScan, OutlineWithoutEdgesScansEmptyRows) {
  const DrawRecord p = outlineRecord(withVertices({{0, 3}, {5, 3}, {9, 3}}));
  initialiseScan(p);
  EXPECT_TRUE(p.outline().vertices().empty());
  EXPECT_TRUE(p.outline().edges().empty());
  ScanCursor c;
  startScan(p, c, 0);
  std::vector<int> xs = {7};
  const RowCrossings row = nextLine(p, c, xs);
  EXPECT_EQ(row.first, row.last);
}

TEST(PolygonScan, EdgesSortByStartRowThenEndRowInBuildOrder) {
  const DrawRecord p = outlineRecord(withVertices({{0, 0}, {4, 0}, {4, 2}, {0, 2}}));
  initialiseScan(p);
  const std::vector<T_PolygonSide>& sides = p.outline().edges();
  // Each edge runs from a vertex back to its predecessor, oriented downwards.
  struct Edge {
    int sx, sy, ex, ey;
  };
  const Edge expected[] = {{4, 0, 0, 0}, {0, 0, 0, 2}, {4, 0, 4, 2}, {0, 2, 4, 2}};
  ASSERT_EQ(sides.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const T_PolygonSide& s = sides[i];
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

/// The row rules read literally: on each row the new edges are activated one by one, each
/// after a walk of the whole active list, and every crossing comes from xCoord.
Rows literalRows(const DrawRecord& prepared) {
  const std::vector<T_PolygonSide>& sides = prepared.outline().edges();
  std::vector<std::size_t> active;
  std::size_t next = 0;
  Rows rows;
  for (long long r = 0; r <= static_cast<long long>(prepared.maxy) - prepared.miny; ++r) {
    const int y = static_cast<int>(sides.front().start->y + r);
    for (; next < sides.size() && sides[next].start->y == y; ++next) {
      const int startX = sides[next].start->x;
      std::vector<std::size_t> kept;
      for (std::size_t k : active)
        if (!(sides[k].end->y <= y && sides[k].end->x == startX)) kept.push_back(k);
      active = kept;
      active.push_back(next);
    }
    std::vector<int> xs;
    std::vector<std::size_t> kept;
    for (std::size_t k : active) {
      if (y > sides[k].end->y) continue;
      kept.push_back(k);
      xs.push_back(sides[k].xCoord(y));
      if (xs.size() == 1 && sides[k].start->y == sides[k].end->y) xs.push_back(sides[k].end->x);
    }
    active = kept;
    std::sort(xs.begin(), xs.end());
    rows.push_back(xs);
  }
  return rows;
}

/// Small outlines with many shared columns, rows and horizontal edges.
Points randomOutline(unsigned& state, int corners, int extent) {
  Points points;
  for (int i = 0; i < corners; ++i) {
    state = state * 1103515245u + 12345u;
    const int x = static_cast<int>((state >> 8) % static_cast<unsigned>(extent));
    state = state * 1103515245u + 12345u;
    const int y = static_cast<int>((state >> 8) % static_cast<unsigned>(extent));
    points.emplace_back(x, y);
  }
  return points;
}

/// Teeth between two rows, every other one with a flat foot, so that many edges, some of
/// them horizontal, start on one row and end on another.
Points sawtooth(int teeth, int height) {
  Points points;
  for (int i = 0; i < teeth; ++i) {
    points.emplace_back(4 * i, 0);
    points.emplace_back(4 * i + 1, height);
    if (i % 2 != 0) points.emplace_back(4 * i + 3, height);
  }
  points.emplace_back(4 * teeth, 0);
  points.emplace_back(4 * teeth, -3);
  points.emplace_back(0, -3);
  return points;
}

TEST(PolygonScan, EdgeTableGivesTheRowsOfTheLiteralRulesFromAnyStartingRow) {
  std::vector<std::pair<std::string, Points>> outlines = {
      {"sawtooth", sawtooth(40, 9)},
      {"steep sawtooth", sawtooth(12, 1000)},
      {"wide and tall", {{INT_MIN, 0}, {INT_MAX, 30000}, {INT_MAX - 7, 60000}, {0, 45000}}},
      {"full-range sliver", {{INT_MIN, -3}, {INT_MAX, 3}, {INT_MAX - 5, 3}}},
  };
  unsigned state = 7;
  for (int i = 0; i < 200; ++i)
    outlines.emplace_back("random " + std::to_string(i),
                          randomOutline(state, 3 + i % 25, i % 3 == 0 ? 6 : 40));
  for (const auto& [name, outline] : outlines) {
    SCOPED_TRACE(name);
    const DrawRecord p = outlineRecord(withVertices(outline));
    const Rows direct = scanRows(p);
    if (p.outline().edges().empty()) continue;
    const Rows expected = literalRows(p);
    ASSERT_EQ(direct.size(), expected.size());
    // Rows the rules leave unpaired are mended after the edge table has given them (the
    // outline table above); the edge table is compared on the others.
    for (std::size_t k = 0; k < expected.size(); ++k) {
      if (expected[k].size() % 2 == 0) {
        EXPECT_EQ(direct[k], expected[k]) << "row " << k;
      }
    }
    // Started part way, as a strip drawn on its own starts: the rest of the rows follow.
    const std::size_t step = std::max<std::size_t>(1, expected.size() / 20);
    for (std::size_t r = 0; r < expected.size(); r += step) {
      ScanCursor c;
      startScan(p, c, static_cast<int>(r));
      std::vector<int> xs;
      for (std::size_t k = r; k < std::min(expected.size(), r + 3 * step); ++k) {
        const RowCrossings row = nextLine(p, c, xs);
        ASSERT_EQ(std::vector<int>(row.first, row.last), direct[k]) << "from " << r << " row " << k;
      }
    }
  }
}

TEST(PolygonPrescan, CopiesShareTheTableAndStartAtAnyRow) {
  const DrawRecord original = prescannedRecord(withVertices({{0, 0}, {6, 3}, {0, 6}}));
  ASSERT_TRUE(original.isPrescanned());
  // The table keeps the outline as scanning cleaned it, for maps that scan it anew.
  EXPECT_EQ(pointsOf(original), (Points{{0, 0}, {6, 3}, {0, 6}}));
  const Rows expected = {{0, 0}, {0, 2}, {0, 4}, {0, 6}, {0, 4}, {0, 2}, {0, 0}};

  DrawRecord copy = original;
  copy.xOffset = 100;
  copy.yOffset = 50;
  EXPECT_EQ(copy.shape, original.shape);
  EXPECT_EQ(scanRows(copy), expected);

  // Started part way through, the stored rows follow, whatever the caller passes.
  ScanCursor c;
  startScan(original, c, 5);
  std::vector<int> xs = {42, 43, 44};
  const RowCrossings row = nextLine(original, c, xs);
  EXPECT_EQ(std::vector<int>(row.first, row.last), expected[5]);
  // Rows past the table are empty.
  nextLine(original, c, xs);
  const RowCrossings past = nextLine(original, c, xs);
  EXPECT_EQ(past.first, past.last);
}

TEST(PolygonPrescan, EmptyPolygonDrawsNothing) {
  EXPECT_TRUE(prescannedRecord(Polygon()).drawsNothing());
  EXPECT_TRUE(outlineRecord(Polygon()).drawsNothing());
}

class PolygonPrescanBudget : public ::testing::Test {
 protected:
  void TearDown() override { resetPrescanBudget(); }
};

TEST_F(PolygonPrescanBudget, TableBeyondTheBudgetThrowsBadAlloc) {
  // A rectangle of 5 rows stores 5 rows plus 10 x values.
  const Points rectangle = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  resetPrescanBudget(15);
  EXPECT_TRUE(prescannedRecord(withVertices(rectangle)).isPrescanned());
  EXPECT_THROW(prescannedRecord(withVertices(rectangle)), std::bad_alloc);

  // The rows fit but the x values do not; the failed table gives back what it took.
  resetPrescanBudget(14);
  EXPECT_THROW(prescannedRecord(withVertices(rectangle)), std::bad_alloc);
  EXPECT_NO_THROW(chargePrescanBudget(14));
  EXPECT_THROW(chargePrescanBudget(1), std::bad_alloc);
}

TEST_F(PolygonPrescanBudget, HugeRowCountThrowsBeforeAllocating) {
  resetPrescanBudget();
  EXPECT_THROW(prescannedRecord(withVertices({{0, INT_MIN}, {1, INT_MIN}, {0, INT_MAX}})),
               std::bad_alloc);
  // An outline without edges is charged its rows as the table of empty rows it once was.
  Polygon flatButTall = withVertices({{0, INT_MIN}, {0, INT_MIN}});
  flatButTall.addVertex(5, INT_MIN);
  flatButTall.maxy = INT_MAX;  // bounds as the interpreter may leave them
  const DrawRecord flat = outlineRecord(std::move(flatButTall));
  EXPECT_THROW(initialiseScan(flat), std::bad_alloc);
}

}  // namespace
