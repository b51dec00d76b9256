/*
 * Turns a list of polygons into one read-only block that many placements share. finishBlock
 * numbers and sorts the list, then blockOfFinished gathers bounds, depth and object count and
 * enforces the limits; placedCopy wraps the block in a polygon.
 */
#include "geometry/object_block.h"

#include <algorithm>
#include <climits>
#include <string>

#include "input_error.h"

std::shared_ptr<const ObjectBlock> finishBlock(std::list<Polygon> polygons) {
  numberAndPlace(polygons);
  if (polygons.empty()) return nullptr;
  sortByFirstRow(polygons);
  return blockOfFinished(std::move(polygons));
}

std::shared_ptr<const ObjectBlock> blockOfFinished(std::list<Polygon> polygons) {
  if (polygons.empty()) return nullptr;
  auto block = std::make_shared<ObjectBlock>();
  block->polygons = std::move(polygons);
  block->minx = block->miny = INT_MAX;
  block->maxx = block->maxy = INT_MIN;
  block->depth = 1;
  block->expandedObjects = 0;
  for (Polygon& p : block->polygons) {
    if (p.placedBlock) {
      // A block of plain outlines has depth 1, and a block that places it has depth 2.
      block->depth = std::max(block->depth, p.placedBlock->depth + 1);
      block->expandedObjects += p.placedBlock->expandedObjects;
    } else {
      block->expandedObjects += 1;
    }
    // Prepared here, once for every copy: copies only read it.
    p.initialiseScan(false);
    // List nodes keep their addresses, so these pointers hold as long as the block's list is left
    // unchanged.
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
  if (block.expandedObjects * copies > kMaxExpandedObjects)
    throw InputError("blocks expand to more than 4294967296 objects");
}

// `block` must not be null, which both builders return for an empty list. The bounds stay the
// block's own, without dx and dy.
Polygon placedCopy(const std::shared_ptr<const ObjectBlock>& block, int dx, int dy) {
  Polygon copy;
  copy.placedBlock = block;
  copy.minx = block->minx;
  copy.miny = block->miny;
  copy.maxx = block->maxx;
  copy.maxy = block->maxy;
  copy.xOffset = dx;
  copy.yOffset = dy;
  return copy;
}
