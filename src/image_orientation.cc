#include "image_orientation.h"

#include <algorithm>
#include <climits>
#include <map>
#include <vector>

namespace {

/// An exact map of image pixels: x' = xx * x + xy * y, y' = yx * x + yy * y, with
/// coefficients -1, 0 or 1.
struct PixelMap {
  int xx = 1;
  int xy = 0;
  int yx = 0;
  int yy = 1;

  /// This map after `first`.
  PixelMap after(const PixelMap& first) const {
    return {xx * first.xx + xy * first.yx, xx * first.xy + xy * first.yy,
            yx * first.xx + yy * first.yx, yx * first.xy + yy * first.yy};
  }

  T_Vertex operator()(T_Vertex v) const {
    return T_Vertex(combine(xx, v.x, xy, v.y), combine(yx, v.x, yy, v.y));
  }

 private:
  static int combine(int a, int x, int b, int y) {
    const long long value = static_cast<long long>(a) * x + static_cast<long long>(b) * y;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
  }
};

// Image y points down, so a counter-clockwise quarter turn of the file maps image
// (x, y) to (y, -x), and exchanging the file's axes maps it to (-y, -x).
constexpr PixelMap kQuarterTurn{0, 1, -1, 0};
constexpr PixelMap kAxisSwap{0, -1, -1, 0};

Polygon mappedOutline(const Polygon& source, const PixelMap& map) {
  std::vector<T_Vertex> vertices;
  vertices.reserve(source.vertices->size());
  for (const T_Vertex& v : *source.vertices) vertices.push_back(map(v));
  Polygon outline;
  outline.addVertex(vertices);
  return outline;
}

}  // namespace

void ImageOrientation::apply(std::list<Polygon>& polygons) const {
  if (quarterTurns == 0 && !isAxisSwapped) return;
  PixelMap map;
  for (int turn = 0; turn < quarterTurns; ++turn) map = kQuarterTurn.after(map);
  if (isAxisSwapped) map = kAxisSwap.after(map);

  // Flashes of one aperture share its prescanned rows; each shape is mapped and
  // prescanned once and its flashes share the result again.
  std::map<const ScanTable*, Polygon> mappedShapes;
  for (Polygon& polygon : polygons) {
    if (polygon.empty()) continue;
    Polygon mapped;
    if (polygon.isPrescanned) {
      auto found = mappedShapes.find(polygon.scanData.get());
      if (found == mappedShapes.end()) {
        Polygon shape = mappedOutline(polygon, map);
        shape.initialiseScan(true);
        found = mappedShapes.emplace(polygon.scanData.get(), std::move(shape)).first;
      }
      mapped = found->second;
    } else {
      mapped = mappedOutline(polygon, map);
    }
    const T_Vertex offset = map(T_Vertex(polygon.xOffset, polygon.yOffset));
    mapped.xOffset = offset.x;
    mapped.yOffset = offset.y;
    mapped.isPolarityDark = polygon.isPolarityDark;
    polygon = std::move(mapped);
  }
}
