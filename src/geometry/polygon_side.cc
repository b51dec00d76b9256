#include "geometry/polygon_side.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "numeric.h"

namespace {

// xCoord for edges spanning more than 2^31 pixels both ways, whose product needs 128 bits.
// Kept out of line so the common path stays small enough to inline.
[[gnu::noinline, gnu::cold]] int wideCrossing(int startX, std::int64_t deltaX, std::int64_t rise,
                                              std::int64_t deltaY) {
  const __int128 x = startX + static_cast<__int128>(deltaX) * rise / deltaY;
  return saturatedInt(static_cast<std::int64_t>(std::clamp<__int128>(x, INT64_MIN, INT64_MAX)));
}

// Drops every vertex that repeats its successor and the middle one of three consecutive
// vertices on a row, examining the shrinking outline in order. Kept vertices are compacted
// into [0, kept); the outline the rules see is that part followed by [r, n), so the
// successor of the last vertex is the first kept one and, while nothing is kept yet, the
// predecessor of the first is the last vertex of the array.
void cleanVertices(std::vector<T_Vertex>& v) {
  const std::size_t n = v.size();
  std::size_t kept = 0;
  for (std::size_t r = 0; r < n; ++r) {
    const T_Vertex cur = v[r];
    const T_Vertex& next = r + 1 < n ? v[r + 1] : v[kept > 0 ? 0 : r];
    const T_Vertex& prev = kept > 0 ? v[kept - 1] : v[n - 1];
    if (next.y == cur.y && (next.x == cur.x || prev.y == cur.y)) continue;
    v[kept++] = cur;
  }
  v.resize(kept);
}

}  // namespace

int T_PolygonSide::xCoord(int y) const {
  const std::int64_t deltaY = std::int64_t{end->y} - start->y;
  if (deltaY == 0) return start->x;
  const std::int64_t deltaX = std::int64_t{end->x} - start->x;
  const std::int64_t rise = std::int64_t{y} - start->y;
  std::int64_t product;
  if (__builtin_expect(__builtin_mul_overflow(deltaX, rise, &product), 0)) {
    return wideCrossing(start->x, deltaX, rise, deltaY);
  }
  return saturatedInt(start->x + product / deltaY);
}

void appendSides(std::vector<T_Vertex>& loop, std::vector<T_PolygonSide>& sides) {
  cleanVertices(loop);
  sides.reserve(sides.size() + loop.size());
  // Each kept vertex starts an edge back to the kept vertex before it; the first one
  // closes the outline to the last.
  for (std::size_t k = 0; k < loop.size(); ++k) {
    const T_Vertex* start = &loop[k];
    const T_Vertex* end = &loop[k == 0 ? loop.size() - 1 : k - 1];
    if (start->y > end->y) std::swap(start, end);
    sides.push_back(T_PolygonSide{start, end, static_cast<int>(k)});
  }
}
