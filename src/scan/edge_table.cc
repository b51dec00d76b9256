#include "scan/edge_table.h"

#include <algorithm>

#include "geometry/polygon_side.h"

namespace {

// Below this many new edges on a row the direct walk is cheaper than building the index.
constexpr std::size_t kIndexedActivation = 4;

/// The rule as written: the active edges are walked once per new edge.
std::size_t activateByWalking(const std::vector<T_PolygonSide>& sides, std::size_t next, int y,
                              std::vector<ActiveEdge>& active) {
  for (; next < sides.size() && sides[next].start->y == y; ++next) {
    const int startX = sides[next].start->x;
    active.erase(
        std::remove_if(active.begin(), active.end(),
                       [&](const ActiveEdge& e) { return e.endY <= y && e.endX == startX; }),
        active.end());
    active.push_back(ActiveEdge::at(sides[next], y));
  }
  return next;
}

// Most rows of an outline cross it twice.
void sortCrossings(std::vector<int>& xpairs) {
  // Most rows of an outline cross it twice.
  if (xpairs.size() == 2) {
    if (xpairs[1] < xpairs[0]) std::swap(xpairs[0], xpairs[1]);
  } else if (xpairs.size() < 16) {
    for (std::size_t i = 1; i < xpairs.size(); ++i)
      for (std::size_t j = i; j > 0 && xpairs[j] < xpairs[j - 1]; --j)
        std::swap(xpairs[j], xpairs[j - 1]);
  } else {
    std::sort(xpairs.begin(), xpairs.end());
  }
}

// The new edges of a row as (start x, order of activation), sorted. Reused from row to row.
thread_local std::vector<std::pair<int, std::size_t>> newStarts;

}  // namespace

ActiveEdge ActiveEdge::at(const T_PolygonSide& side, int y) {
  ActiveEdge e{};
  e.x = side.start->x;
  e.endY = side.end->y;
  e.endX = side.end->x;
  const std::int64_t deltaY = std::int64_t{side.end->y} - side.start->y;
  if (deltaY == 0) return e;
  const std::int64_t deltaX = std::int64_t{side.end->x} - side.start->x;
  const std::uint64_t a = static_cast<std::uint64_t>(deltaX < 0 ? -deltaX : deltaX);
  const std::uint64_t dy = static_cast<std::uint64_t>(deltaY);
  e.sign = deltaX < 0 ? -1 : 1;
  e.deltaY = static_cast<std::uint32_t>(dy);
  e.step = e.sign * static_cast<std::int64_t>(a / dy);
  e.remainder = static_cast<std::uint32_t>(a % dy);
  // Both factors are below 2^32, so the product fits 64 unsigned bits.
  const std::uint64_t rise = static_cast<std::uint64_t>(std::int64_t{y} - side.start->y);
  e.x += e.sign * static_cast<std::int64_t>(a * rise / dy);
  e.error = static_cast<std::uint32_t>(a * rise % dy);
  return e;
}

// Activation appends in edge-table order and removal keeps it, and an edge that started
// above the row is never removed by an activation before it reaches its end.
std::size_t activeAbove(const std::vector<T_PolygonSide>& sides, int y,
                        std::vector<ActiveEdge>& active) {
  std::size_t next = 0;
  for (; next < sides.size() && sides[next].start->y < y; ++next)
    if (sides[next].end->y >= y) active.push_back(ActiveEdge::at(sides[next], y));
  return next;
}

std::size_t activateEdges(const std::vector<T_PolygonSide>& sides, std::size_t next, int y,
                          std::vector<ActiveEdge>& active) {
  std::size_t last = next;
  while (last < sides.size() && sides[last].start->y == y) ++last;
  if (last - next < kIndexedActivation) return activateByWalking(sides, next, y, active);

  // New edge i removes, when it comes, every edge then active with end.y <= y and end.x
  // equal to its start x: the edges active before the row, and the new horizontal edges
  // activated before i. So an edge goes exactly when the last new edge starting at its end
  // x comes after it.
  newStarts.clear();
  for (std::size_t i = next; i < last; ++i) newStarts.emplace_back(sides[i].start->x, i - next);
  std::sort(newStarts.begin(), newStarts.end());
  // The order of the last new edge starting at x, plus one; 0 when none does.
  const auto lastRemover = [](int x) -> std::size_t {
    auto it = std::upper_bound(newStarts.begin(), newStarts.end(),
                               std::pair<int, std::size_t>(x, SIZE_MAX));
    return it != newStarts.begin() && std::prev(it)->first == x ? std::prev(it)->second + 1 : 0;
  };

  std::size_t kept = 0;
  for (const ActiveEdge& e : active)
    if (!(e.endY <= y && lastRemover(e.endX) > 0)) active[kept++] = e;
  active.resize(kept);
  for (std::size_t i = next; i < last; ++i) {
    const ActiveEdge e = ActiveEdge::at(sides[i], y);
    if (e.endY <= y && lastRemover(e.endX) > i - next + 1) continue;
    active.push_back(e);
  }
  return last;
}

void emitCrossings(std::vector<ActiveEdge>& active, int y, std::vector<int>& xpairs) {
  // The last two values also stay in registers: ordering a row of two from the array
  // just written would wait for the stores.
  int previous = 0;
  int last = 0;
  const auto emit = [&](int x) {
    xpairs.push_back(x);
    previous = last;
    last = x;
  };
  std::size_t kept = 0;
  for (std::size_t i = 0; i < active.size(); ++i) {
    ActiveEdge& e = active[i];
    if (y > e.endY) continue;
    emit(static_cast<int>(e.x));
    if (xpairs.size() == 1 && e.isHorizontal()) emit(e.endX);
    e.advance();
    // Moved only when an edge before it has gone: copying a record onto itself right
    // after stepping it stalls on the stores.
    if (kept != i) active[kept] = e;
    ++kept;
  }
  active.resize(kept);
  // Most rows of an outline cross it twice.
  if (xpairs.size() == 2) {
    if (last < previous) {
      xpairs[0] = last;
      xpairs[1] = previous;
    }
  } else {
    sortCrossings(xpairs);
  }
}

void emitCentreCrossings(std::vector<SubPixelEdge>& active, int y, std::vector<int>& xpairs) {
  // The edges that ended go first; the rest are kept in column order from row to row, so
  // the crossings come out sorted and keeping the order costs a pass over an almost
  // sorted list.
  active.erase(std::remove_if(active.begin(), active.end(),
                              [y](const SubPixelEdge& e) { return y > e.lastRow; }),
               active.end());
  for (std::size_t i = 1; i < active.size(); ++i) {
    if (!(active[i].column < active[i - 1].column)) continue;
    const SubPixelEdge e = active[i];
    std::size_t j = i;
    for (; j > 0 && e.column < active[j - 1].column; --j) active[j] = active[j - 1];
    active[j] = e;
  }
  for (SubPixelEdge& e : active) {
    xpairs.push_back(static_cast<int>(e.column));
    e.advance();
  }
}
