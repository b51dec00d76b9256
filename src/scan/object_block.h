#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "reader_warning.h"
#include "scan/drawing_list.h"

/// The reader's objects as an open block sees them: a block takes its objects off the
/// end of the reader's list when it closes.
struct ReaderObjects {
  /// Every object the reader has made, in drawing order.
  DrawingList& polygons;
  /// Closes a region left open, which would go on adding to a contour of a closed block.
  std::function<void()> closeRegion;
  ReaderWarning warning;
};

/// The objects of a step-and-repeat block or of a block aperture, finished once and then
/// placed any number of times by records that share them (DrawKind::Block): a copy costs
/// one small record, never a second rendering of the objects.
///
/// Every record is numbered in drawing order, has its offsets folded into its bounds and
/// is prepared for scanning when the block is finished; afterwards the block is only
/// read, so copies of it may be drawn by several threads at once.
struct ObjectBlock : Shape {
  /// Sorted by miny, stably.
  DrawingList polygons;
  /// The same records, as a painter's candidates.
  std::vector<const DrawRecord*> order;
  /// The box of all records, in image pixels.
  int minx;
  int miny;
  int maxx;
  int maxy;
  /// Levels of blocks placed inside blocks, this one included.
  int depth;
  /// Outlines drawn for one copy, those of the placed blocks inside counted in full.
  double expandedObjects;
};

/// The block a Block record places.
inline const ObjectBlock& placedBlock(const DrawRecord& copy) {
  return static_cast<const ObjectBlock&>(*copy.shape);
}

/// Most levels of blocks inside blocks: the painter draws a copy by a painter of its own.
constexpr int kMaxBlockDepth = 64;
/// Most outlines one block may stand for: copies of copies cost nothing in the file, but
/// their drawing costs as much as that many outlines.
constexpr double kMaxExpandedObjects = 4294967296.0;

/// The records of `polygons` from index `first` on, taken out of it in order.
DrawingList takeFrom(DrawingList& polygons, std::size_t first);

/// Finishes `polygons`, given in drawing order, into a block; none when nothing in it
/// draws. Throws InputError beyond kMaxBlockDepth or kMaxExpandedObjects.
ShapeRef<const ObjectBlock> finishBlock(DrawingList polygons);

/// The block of `polygons` that a reader has finished already: numbered, placed and
/// sorted by miny. None when there are none.
ShapeRef<const ObjectBlock> blockOfFinished(DrawingList polygons);

/// Throws InputError when `copies` copies of `block` stand for more than
/// kMaxExpandedObjects outlines.
void checkCopies(const ObjectBlock& block, double copies);

/// A copy of `block` moved by (dx, dy) image pixels. Like every placed record its bounds
/// do not include the offsets until the reader folds them in.
DrawRecord placedCopy(const ShapeRef<const ObjectBlock>& block, int dx, int dy);
