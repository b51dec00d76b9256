#include "scan/flash_shape.h"

#include <algorithm>
#include <climits>
#include <utility>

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

void expandMergedFlashes(std::vector<std::list<Polygon>>& polygonLists) {
  if (polygonLists.size() < 2) return;  // nothing from another input comes between parts
  struct Polarities {
    bool dark = false;
    bool clear = false;
  };
  std::vector<Polarities> held(polygonLists.size());
  for (std::size_t i = 0; i < polygonLists.size(); ++i)
    for (const Polygon& p : polygonLists[i])
      (p.isPolarityDark ? held[i].dark : held[i].clear) = true;

  for (std::size_t i = 0; i < polygonLists.size(); ++i) {
    bool othersDark = false;
    bool othersClear = false;
    for (std::size_t j = 0; j < polygonLists.size(); ++j) {
      if (j == i) continue;
      othersDark = othersDark || held[j].dark;
      othersClear = othersClear || held[j].clear;
    }
    std::list<Polygon>& polygons = polygonLists[i];
    bool expanded = false;
    for (auto it = polygons.begin(); it != polygons.end();) {
      const bool mixes = it->isPolarityDark ? othersClear : othersDark;
      if (!isMergedShape(*it) || !mixes) {
        ++it;
        continue;
      }
      polygons.splice(it, partsOf(*it));
      it = polygons.erase(it);
      expanded = true;
    }
    // Numbers follow the order of creation, so this is the order a stable sort by miny
    // gave the parts when the file was read.
    if (expanded)
      polygons.sort([](const Polygon& a, const Polygon& b) {
        return a.miny < b.miny || (a.miny == b.miny && a.number < b.number);
      });
  }
}
