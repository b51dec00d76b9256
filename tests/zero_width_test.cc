/*
 * Table-driven test that turns point lists into vertex outlines, passes them to
 * ZeroWidthFreeOutline and converts the resulting loops back to points for comparison.
 */
#include "scan/zero_width.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_util.h"

namespace {

std::vector<T_Vertex> outlineOf(const Points& points) {
  std::vector<T_Vertex> v;
  for (const auto& [x, y] : points) v.emplace_back(x, y);
  return v;
}

std::vector<Points> loopsOf(const ZeroWidthFreeOutline& outline) {
  std::vector<Points> loops;
  for (const std::vector<T_Vertex>& loop : outline.loops()) {
    Points& points = loops.emplace_back();
    for (const T_Vertex& v : loop) points.emplace_back(v.x, v.y);
  }
  return loops;
}

TEST(ZeroWidthFree, EdgesRunBackAlongCancelAndTheRestCloseIntoLoops) {
  struct Case {
    const char* name;
    Points outline;
    std::vector<Points> loops;
  };
  const Points rectangle{{0, 0}, {10, 0}, {10, 6}, {0, 6}};
  // Outlines close implicitly: the last case needs the unwritten edge (5,0) to (0,0) for its four
  // edges to cancel in pairs. In the cut-in case (6,6) must vanish along with (6,2), since it then
  // lies mid-edge between (10,6) and (0,6). The hole's loop runs opposite to the rectangle's.
  const Case cases[] = {
      {"an outline without such edges is one loop", rectangle, {rectangle}},
      {"a cut-in goes", {{0, 0}, {10, 0}, {10, 6}, {6, 6}, {6, 2}, {6, 6}, {0, 6}}, {rectangle}},
      {"a bent spike goes edge by edge",
       {{0, 0}, {10, 0}, {10, 6}, {6, 6}, {6, 4}, {8, 2}, {6, 4}, {6, 6}, {0, 6}},
       {rectangle}},
      {"a cut to a hole leaves the hole as a loop of its own",
       {{0, 0}, {10, 0}, {10, 6}, {4, 6}, {4, 4}, {7, 4}, {7, 2}, {4, 2}, {4, 4}, {4, 6}, {0, 6}},
       {rectangle, {{4, 4}, {7, 4}, {7, 2}, {4, 2}}}},
      {"an outline that only runs back and forth leaves nothing",
       {{0, 0}, {5, 0}, {0, 0}, {5, 0}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Vector equality makes loop order, starting vertex and direction all count, so a rotated but
    // otherwise equal loop fails.
    EXPECT_EQ(loopsOf(ZeroWidthFreeOutline(outlineOf(c.outline))), c.loops);
  }
}

}  // namespace
