/*
 * Carries a polygon through one linear pixel map by the form it holds, tested in this order:
 * placed block, prescanned shape, exact outline, plain vertices. Blocks and composed shapes send
 * their members back through the same call operator, so nesting is followed recursively. Shapes
 * and blocks already mapped are found by the address of their source data, so that data must stay
 * alive while the transformer is in use.
 */
#include "geometry/polygon_transform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "scan/centre_sampling.h"
#include "scan/flash_shape.h"
#include "scan/transparent_holes.h"

T_Vertex PixelTransform::operator()(T_Vertex v) const {
  const double x = v.x;
  const double y = v.y;
  return T_Vertex(roundHalfUp(xx * x + xy * y), roundHalfUp(yx * x + yy * y));
}

Polygon PolygonTransformer::operator()(const Polygon& source) {
  Polygon mapped;
  if (source.placedBlock) {
    // A block of degenerate outlines can map to one that draws nothing, and so to none.
    mapped.placedBlock = mappedBlock(source.placedBlock);
    if (mapped.placedBlock) {
      const ObjectBlock& b = *mapped.placedBlock;
      mapped.minx = b.minx;
      mapped.miny = b.miny;
      mapped.maxx = b.maxx;
      mapped.maxy = b.maxy;
    }
  } else if (source.isPrescanned) {
    auto found = shapes.find(source.scanData.get());
    if (found == shapes.end())
      found = shapes.emplace(source.scanData.get(), mappedShape(source)).first;
    // Copied out of the cache, because the offsets and polarity set below belong to this source
    // alone.
    mapped = found->second;
  } else if (source.exactOutline) {
    mapped = mappedExactOutline(*source.exactOutline);
  } else if (!source.empty()) {
    mapped = mappedOutline(*source.vertices);
  }
  // Rounded apart from the outline, so copies of a shape keep the same pixels: with xx = 0.5 and
  // xy = 0, a vertex at 1 and an offset of 1 give 1 + 1 = 2, while their sum would map to 1.
  const T_Vertex offset = map(T_Vertex(source.xOffset, source.yOffset));
  mapped.xOffset = offset.x;
  mapped.yOffset = offset.y;
  mapped.isPolarityDark = source.isPolarityDark;
  return mapped;
}

Polygon PolygonTransformer::mappedShape(const Polygon& source) {
  if (const auto& parts = source.scanData->composedOf) {
    std::list<Polygon> mappedParts;
    for (const Polygon& part : *parts) mappedParts.push_back((*this)(part));
    if (source.polygonCount > 1) return mergedFlashShape(std::move(mappedParts));
    return compositeShape(mappedParts);
  }
  Polygon outline = source.exactOutline ? mappedExactOutline(*source.exactOutline)
                                        : mappedOutline(*source.vertices);
  outline.initialiseScan(true);
  return outline;
}

Polygon PolygonTransformer::mappedOutline(const std::vector<T_Vertex>& vertices) const {
  std::vector<T_Vertex> mapped;
  mapped.reserve(vertices.size());
  for (const T_Vertex& v : vertices) mapped.push_back(map(v));
  Polygon outline;
  outline.addVertex(mapped);
  return outline;
}

Polygon PolygonTransformer::mappedExactOutline(const CentreSampledOutline& outline) const {
  ExactContour mapped;
  mapped.points.reserve(outline.points.size());
  // The coefficients are applied directly because the map's call operator takes integer vertices
  // and rounds.
  for (const ExactPoint& p : outline.points)
    mapped.points.push_back({map.xx * p.x + map.xy * p.y, map.yx * p.x + map.yy * p.y});
  Polygon result;
  attachExactOutline(result, std::move(mapped));
  return result;
}

std::shared_ptr<const ObjectBlock> PolygonTransformer::mappedBlock(
    const std::shared_ptr<const ObjectBlock>& block) {
  auto found = blocks.find(block.get());
  if (found != blocks.end()) return found->second;
  // In drawing order: the block keeps its polygons sorted by row.
  std::vector<const Polygon*> byNumber;
  for (const Polygon& p : block->polygons) byNumber.push_back(&p);
  // Pointers are sorted, not polygons, since the source block is const and shared: numbers stored
  // as 2, 0, 1 are visited as 0, 1, 2.
  std::sort(byNumber.begin(), byNumber.end(),
            [](const Polygon* a, const Polygon* b) { return a->number < b->number; });
  std::list<Polygon> mapped;
  for (const Polygon* p : byNumber) mapped.push_back((*this)(*p));
  auto result = finishBlock(std::move(mapped));
  // A null result is stored too, so a block that draws nothing is mapped only once.
  blocks.emplace(block.get(), result);
  return result;
}
