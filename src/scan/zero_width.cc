#include "scan/zero_width.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <map>
#include <set>
#include <utility>

#include "scan/edge_table.h"

namespace {

using Point = std::pair<int, int>;

Point pointOf(const T_Vertex& v) {
  return {v.x, v.y};
}

}  // namespace

ZeroWidthFreeOutline::ZeroWidthFreeOutline(const std::vector<T_Vertex>& outline) {
  // Edge i runs from vertex i to vertex i + 1, the last one back to vertex 0.
  const std::size_t n = outline.size();
  const auto from = [&](std::size_t i) { return pointOf(outline[i]); };
  const auto to = [&](std::size_t i) { return pointOf(outline[(i + 1) % n]); };

  // An edge cancels the latest edge not yet cancelled that runs the other way between the
  // same two points; an edge of no length goes too. Every point keeps as many edges in as
  // out, so the edges left close into loops.
  std::vector<bool> kept(n, true);
  std::map<std::pair<Point, Point>, std::vector<std::size_t>> uncancelled;
  for (std::size_t i = 0; i < n; ++i) {
    if (from(i) == to(i)) {
      kept[i] = false;
      continue;
    }
    auto back = uncancelled.find({to(i), from(i)});
    if (back != uncancelled.end() && !back->second.empty()) {
      kept[back->second.back()] = false;
      kept[i] = false;
      back->second.pop_back();
    } else {
      uncancelled[{from(i), to(i)}].push_back(i);
    }
  }

  // From the end of an edge a loop goes on with the first edge left after it (cyclically)
  // that starts there, as the outline itself would.
  std::map<Point, std::set<std::size_t>> leaving;
  for (std::size_t i = 0; i < n; ++i) {
    if (kept[i]) leaving[from(i)].insert(i);
  }
  for (std::size_t first = 0; first < n; ++first) {
    std::set<std::size_t>& atFirst = leaving[from(first)];
    if (atFirst.erase(first) == 0) continue;  // cancelled or already in a loop
    std::vector<T_Vertex>& loop = loopVertices.emplace_back();
    for (std::size_t i = first;;) {
      loop.push_back(outline[i]);
      std::set<std::size_t>& candidates = leaving[to(i)];
      if (candidates.empty()) break;
      auto next = candidates.upper_bound(i);
      if (next == candidates.end()) next = candidates.begin();
      i = *next;
      candidates.erase(next);
    }
  }

  for (std::vector<T_Vertex>& loop : loopVertices) appendSides(loop, loopSides);
  std::stable_sort(loopSides.begin(), loopSides.end());

  leaves = 1;
  while (leaves < loopSides.size()) leaves *= 2;
  lastRowBelow.assign(2 * leaves, INT_MIN);
  for (std::size_t k = 0; k < loopSides.size(); ++k) lastRowBelow[leaves + k] = loopSides[k].end->y;
  for (std::size_t node = leaves - 1; node > 0; --node)
    lastRowBelow[node] = std::max(lastRowBelow[2 * node], lastRowBelow[2 * node + 1]);
}

// The edges active on row y before its own edges are activated: those that started above
// it and end on it or below, in edge-table order (an incremental scan activates in that
// order, its removals keep it, and none of them is removed before its end).
void ZeroWidthFreeOutline::appendRow(int y, std::vector<int>& xpairs) const {
  const std::size_t started = static_cast<std::size_t>(
      std::partition_point(loopSides.begin(), loopSides.end(),
                           [y](const T_PolygonSide& side) { return side.start->y < y; }) -
      loopSides.begin());
  std::vector<ActiveEdge> active;
  collectReaching(1, 0, leaves, started, y, active);
  activateEdges(loopSides, started, y, active);
  emitCrossings(active, y, xpairs);
}

// Walks only the subtrees holding an edge that reaches row y, left to right.
void ZeroWidthFreeOutline::collectReaching(std::size_t node, std::size_t first, std::size_t count,
                                           std::size_t started, int y,
                                           std::vector<ActiveEdge>& active) const {
  if (first >= started || lastRowBelow[node] < y) return;
  if (count == 1) {
    active.push_back(ActiveEdge::at(loopSides[first], y));
    return;
  }
  collectReaching(2 * node, first, count / 2, started, y, active);
  collectReaching(2 * node + 1, first + count / 2, count / 2, started, y, active);
}
