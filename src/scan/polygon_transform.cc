/*
 * Maps each drawing record by its kind and recurses through the parts of composed tables and the
 * records of blocks. Tables and blocks are remembered by the address of their source, so the
 * source shapes must stay alive as long as the transformer is used. The kind branches produce only
 * the shape; offsets and polarity are set afterwards for every record alike.
 */
#include "scan/polygon_transform.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "geometry/exact_outline.h"
#include "scan/centre_sampling.h"
#include "scan/edge_outline.h"
#include "scan/flash_shape.h"
#include "scan/transparent_holes.h"

DrawRecord PolygonTransformer::operator()(const DrawRecord& source) {
  DrawRecord mapped;
  if (source.drawsNothing()) {
    mapped.kind = source.kind;
  } else if (source.kind == DrawKind::Block) {
    // A block of degenerate outlines can map to one that draws nothing, and so to none.
    ShapeRef<const ObjectBlock> block = mappedBlock(placedBlock(source));
    if (block) mapped = placedCopy(block, 0, 0);
  } else if (source.kind == DrawKind::Table) {
    auto found = shapes.find(&source.table());
    // Mapping a composed table comes back here for its parts and may add their entries before this
    // one goes in.
    if (found == shapes.end()) found = shapes.emplace(&source.table(), mappedShape(source)).first;
    mapped = found->second;
  } else if (source.kind == DrawKind::SubPixel) {
    mapped = mappedExactOutline(source.subPixel());
  } else {
    mapped = mappedOutline(source.outline().vertices());
  }
  // Overwrites whatever offsets the shape came with, so one remembered shape serves flashes at
  // different places.
  const T_Vertex offset = map(T_Vertex(source.xOffset, source.yOffset));
  mapped.xOffset = offset.x;
  mapped.yOffset = offset.y;
  mapped.isPolarityDark = source.isPolarityDark;
  return mapped;
}

DrawRecord PolygonTransformer::mappedShape(const DrawRecord& source) {
  const ScanTable& table = source.table();
  if (const auto& parts = table.composedOf) {
    DrawingList mappedParts;
    // Parts keep their order, since a clear part removes only what came before it.
    for (const DrawRecord& part : *parts) mappedParts.push_back((*this)(part));
    if (table.polygonCount > 1) return mergedFlashShape(std::move(mappedParts));
    return compositeShape(mappedParts);
  }
  if (table.exactOutline) return prescannedRecord(mappedExactOutline(*table.exactOutline));
  Polygon outline;
  outline.addVertex(map(table.outline));
  return prescannedRecord(std::move(outline));
}

DrawRecord PolygonTransformer::mappedOutline(const std::vector<T_Vertex>& vertices) const {
  Polygon outline;
  outline.addVertex(map(vertices));
  return outlineRecord(std::move(outline));
}

DrawRecord PolygonTransformer::mappedExactOutline(const CentreSampledOutline& outline) const {
  ExactContour mapped;
  mapped.points.reserve(outline.points.size());
  for (const ExactPoint& p : outline.points)
    mapped.points.push_back({map.xx * p.x + map.xy * p.y, map.yx * p.x + map.yy * p.y});
  // The polarity passed here is provisional: operator() replaces it with the source's.
  return subPixelRecord(std::move(mapped), true);
}

ShapeRef<const ObjectBlock> PolygonTransformer::mappedBlock(const ObjectBlock& block) {
  auto found = blocks.find(&block);
  if (found != blocks.end()) return found->second;
  // In drawing order: the block keeps its records sorted by row.
  std::vector<const DrawRecord*> byNumber(block.order);
  std::stable_sort(byNumber.begin(), byNumber.end(),
                   [](const DrawRecord* a, const DrawRecord* b) { return a->number < b->number; });
  DrawingList mapped;
  for (const DrawRecord* p : byNumber) mapped.push_back((*this)(*p));
  auto result = finishBlock(std::move(mapped));
  // An empty result is remembered too, so a block that maps to nothing is not mapped again.
  blocks.emplace(&block, result);
  return result;
}
