#pragma once

#include <map>
#include <memory>
#include <vector>

#include "geometry/pixel_transform.h"
#include "scan/drawing_list.h"
#include "scan/object_block.h"

/// Maps drawing records by one PixelTransform. What records share (a prescanned shape, a
/// block) is mapped once, and the mapped records share the result again.
class PolygonTransformer {
 public:
  explicit PolygonTransformer(const PixelTransform& map) : map(map) {}

  /// `source` mapped: its outline, table or placed block, and its offsets; the polarity
  /// is kept. The bounds are those of the mapped shape (offsets not folded in); a
  /// prescanned shape is prescanned again, a composite shape composed again from its
  /// mapped parts.
  DrawRecord operator()(const DrawRecord& source);

 private:
  DrawRecord mappedShape(const DrawRecord& source);
  DrawRecord mappedOutline(const std::vector<T_Vertex>& vertices) const;
  /// A sub-pixel outline mapped without rounding.
  DrawRecord mappedExactOutline(const CentreSampledOutline& outline) const;
  ShapeRef<const ObjectBlock> mappedBlock(const ObjectBlock& block);

  PixelTransform map;
  std::map<const ScanTable*, DrawRecord> shapes;
  std::map<const ObjectBlock*, ShapeRef<const ObjectBlock>> blocks;
};
