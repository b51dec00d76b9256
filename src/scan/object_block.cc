/*
 * Turns a run of drawing records into one shared, read-only block and makes the records that place
 * it. The run is cut off the end of a list, numbered, placed and sorted, then measured and
 * prepared for scanning. Depth and size limits are checked before a block is handed out.
 */
#include "scan/object_block.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <string>

#include "input_error.h"

DrawingList takeFrom(DrawingList& polygons, std::size_t first) {
  DrawingList taken;
  if (first >= polygons.size()) return taken;
  const auto from = polygons.begin() + static_cast<std::ptrdiff_t>(first);
  taken.assign(std::make_move_iterator(from), std::make_move_iterator(polygons.end()));
  polygons.erase(from, polygons.end());
  return taken;
}

ShapeRef<const ObjectBlock> finishBlock(DrawingList polygons) {
  // Numbers follow list order, so this precedes the sort; it also drops records that draw nothing,
  // so emptiness is tested afterwards.
  numberAndPlace(polygons);
  if (polygons.empty()) return nullptr;
  sortByFirstRow(polygons);
  return blockOfFinished(std::move(polygons));
}

ShapeRef<const ObjectBlock> blockOfFinished(DrawingList polygons) {
  if (polygons.empty()) return nullptr;
  auto block = ShapeRef<ObjectBlock>::make();
  block->polygons = std::move(polygons);
  block->minx = block->miny = INT_MAX;
  block->maxx = block->maxy = INT_MIN;
  block->depth = 1;
  block->expandedObjects = 0;
  block->order.reserve(block->polygons.size());
  for (const DrawRecord& p : block->polygons) {
    if (p.kind == DrawKind::Block) {
      // Two copies of a 10-object block of depth 1 plus one outline give depth 2 and 21 objects.
      block->depth = std::max(block->depth, placedBlock(p).depth + 1);
      block->expandedObjects += placedBlock(p).expandedObjects;
    } else {
      block->expandedObjects += 1;
    }
    // Prepared here, once for every copy: copies only read it.
    initialiseScan(p);
    // Points into the block's own list, which must not change from here on.
    block->order.push_back(&p);
    block->minx = std::min(block->minx, p.minx);
    block->miny = std::min(block->miny, p.miny);
    block->maxx = std::max(block->maxx, p.maxx);
    block->maxy = std::max(block->maxy, p.maxy);
  }
  if (block->depth > kMaxBlockDepth)
    throw InputError("blocks nested more than " + std::to_string(kMaxBlockDepth) + " deep");
  checkCopies(*block, 1);
  return block;
}

void checkCopies(const ObjectBlock& block, double copies) {
  // Exactly the limit passes: 65536 objects times 65536 copies is accepted.
  if (block.expandedObjects * copies > kMaxExpandedObjects)
    throw InputError("blocks expand to more than 4294967296 objects");
}

// `block` must not be null, which finishBlock returns when nothing draws.
DrawRecord placedCopy(const ShapeRef<const ObjectBlock>& block, int dx, int dy) {
  DrawRecord copy;
  copy.kind = DrawKind::Block;
  copy.shape = block;
  copy.minx = block->minx;
  copy.miny = block->miny;
  copy.maxx = block->maxx;
  copy.maxy = block->maxy;
  copy.xOffset = dx;
  copy.yOffset = dy;
  return copy;
}
