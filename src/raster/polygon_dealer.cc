#include "raster/polygon_dealer.h"

#include <algorithm>
#include <numeric>

PolygonDealer::PolygonDealer(const DrawingList& polygons, bool descending)
    : polygons(polygons), descending(descending) {
  if (!descending) return;
  next = polygons.size();
  byBottom.resize(polygons.size());
  std::iota(byBottom.begin(), byBottom.end(), std::size_t{0});
  std::stable_sort(byBottom.begin(), byBottom.end(), [&](std::size_t a, std::size_t b) {
    return polygons[a].maxy > polygons[b].maxy;
  });
}

void PolygonDealer::deal(std::int64_t top, std::int64_t bottom,
                         std::vector<const DrawRecord*>& dealt) {
  if (descending)
    dealDescending(top, bottom);
  else
    dealAscending(top, bottom);
  dealt.clear();
  for (const std::size_t i : live) dealt.push_back(&polygons[i]);
}

void PolygonDealer::dealAscending(std::int64_t top, std::int64_t bottom) {
  live.erase(std::remove_if(live.begin(), live.end(),
                            [&](std::size_t i) { return polygons[i].maxy < top; }),
             live.end());
  for (; next < polygons.size() && polygons[next].miny <= bottom; ++next) {
    initialiseScan(polygons[next]);
    live.push_back(next);
  }
}

// Going up, a polygon joins when the range reaches its last row and leaves when the range
// passes above its first. Those starting below the range are a tail of `polygons`, which
// only grows, so `live` drops them from its end.
void PolygonDealer::dealDescending(std::int64_t top, std::int64_t bottom) {
  while (next > 0 && polygons[next - 1].miny > bottom) --next;
  live.erase(std::lower_bound(live.begin(), live.end(), next), live.end());
  joining.clear();
  for (; nextByBottom < byBottom.size() && polygons[byBottom[nextByBottom]].maxy >= top;
       ++nextByBottom) {
    const std::size_t i = byBottom[nextByBottom];
    if (i >= next) continue;  // starts below: never drawn from here on
    initialiseScan(polygons[i]);
    joining.push_back(i);
  }
  std::sort(joining.begin(), joining.end());
  const std::size_t kept = live.size();
  live.insert(live.end(), joining.begin(), joining.end());
  std::inplace_merge(live.begin(), live.begin() + static_cast<std::ptrdiff_t>(kept), live.end());
}
