#include "scan/flash_shape.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "scan/transparent_holes.h"

namespace {

bool isMergedShape(const Polygon& p) {
  return p.polygonCount > 1 && p.scanData && p.scanData->composedOf;
}

/// A polygon a merged shape can take in: a dark outline with a row table of its own.
/// The parts of merged shape `shape`, placed, numbered and coloured as the flash placed it.
std::list<Polygon> partsOf(const Polygon& shape) {
  std::list<Polygon> parts;
  int number = shape.number;
  for (const Polygon& part : *shape.scanData->composedOf) {
    Polygon& placed = parts.emplace_back(part);
    placed.xOffset = saturatingAdd(part.xOffset, shape.xOffset);
    placed.yOffset = saturatingAdd(part.yOffset, shape.yOffset);
    placed.minx = saturatingAdd(placed.minx, placed.xOffset);
    placed.maxx = saturatingAdd(placed.maxx, placed.xOffset);
    placed.miny = saturatingAdd(placed.miny, placed.yOffset);
    placed.maxy = saturatingAdd(placed.maxy, placed.yOffset);
    placed.number = number++;
    placed.isPolarityDark = shape.isPolarityDark;
  }
  return parts;
}

}  // namespace

bool isMergeable(const Polygon& p) {
  return p.isPolarityDark && p.isPrescanned && !p.placedBlock;
}

Polygon mergedFlashShape(std::list<Polygon> parts) {
  parts.remove_if([](const Polygon& p) { return p.drawsNothing(); });
  if (parts.empty()) return Polygon();
  if (parts.size() == 1) return std::move(parts.front());

  // Bounds of the parts, not of the pixels: the image is sized by them as it would be by
  // the parts themselves.
  Polygon shape;
  int miny = 0;
  int maxy = 0;
  shape.scanData = composedRows(parts, miny, maxy);
  int minx = INT_MAX;
  int maxx = INT_MIN;
  for (const Polygon& p : parts) {
    minx = std::min(minx, saturatingAdd(p.minx, p.xOffset));
    maxx = std::max(maxx, saturatingAdd(p.maxx, p.xOffset));
  }
  // The corners give the shape its bounds; the rows come from the table alone.
  shape.addVertex(
      {T_Vertex(minx, miny), T_Vertex(maxx, miny), T_Vertex(maxx, maxy), T_Vertex(minx, maxy)});
  shape.isPrescanned = true;
  shape.polygonCount = static_cast<int>(parts.size());
  return shape;
}

namespace {

/// The merged shapes of `polygons` replaced by their parts, where `mixes` says for a
/// polygon of its polarity that another input holds the other one.
void expandList(std::list<Polygon>& polygons, bool othersDark, bool othersClear) {
  std::list<Polygon> parts;
  for (auto it = polygons.begin(); it != polygons.end();) {
    const bool mixes = it->isPolarityDark ? othersClear : othersDark;
    if (!isMergedShape(*it) || !mixes) {
      ++it;
      continue;
    }
    parts.splice(parts.end(), partsOf(*it));
    it = polygons.erase(it);
  }
  // Numbers follow the order of creation and no two are equal (a merged shape holds those
  // of its parts), so the list, sorted by miny stably, is sorted by miny and number: the
  // parts, sorted so, merge into the place a stable sort by miny gave them when the file
  // was read.
  const auto before = [](const Polygon& a, const Polygon& b) {
    return a.miny < b.miny || (a.miny == b.miny && a.number < b.number);
  };
  std::vector<std::list<Polygon>::iterator> order;
  order.reserve(parts.size());
  for (auto it = parts.begin(); it != parts.end(); ++it) order.push_back(it);
  std::sort(order.begin(), order.end(), [&](auto a, auto b) { return before(*a, *b); });
  std::list<Polygon> sorted;
  for (const auto it : order) sorted.splice(sorted.end(), parts, it);
  polygons.merge(sorted, before);
}

}  // namespace

void expandMergedFlashes(std::vector<std::list<Polygon>>& polygonLists, unsigned threads) {
  if (polygonLists.size() < 2) return;  // nothing from another input comes between parts
  struct Polarities {
    bool dark = false;
    bool clear = false;
  };
  std::vector<Polarities> held(polygonLists.size());
  for (std::size_t i = 0; i < polygonLists.size(); ++i)
    for (const Polygon& p : polygonLists[i])
      (p.isPolarityDark ? held[i].dark : held[i].clear) = true;

  // Each list is expanded on its own, from what the others hold: the lists go to threads
  // in turn.
  std::atomic<std::size_t> nextList{0};
  std::mutex failed;
  std::exception_ptr failure;
  const auto expandLists = [&] {
    try {
      for (std::size_t i; (i = nextList++) < polygonLists.size();) {
        bool othersDark = false;
        bool othersClear = false;
        for (std::size_t j = 0; j < polygonLists.size(); ++j) {
          if (j == i) continue;
          othersDark = othersDark || held[j].dark;
          othersClear = othersClear || held[j].clear;
        }
        expandList(polygonLists[i], othersDark, othersClear);
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(failed);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < std::min<std::size_t>(threads, polygonLists.size()); ++t) {
    try {
      helpers.emplace_back(expandLists);
    } catch (const std::system_error&) {
      break;  // the calling thread does the rest
    }
  }
  expandLists();
  for (std::thread& t : helpers) t.join();
  if (failure) std::rethrow_exception(failure);
}
