#pragma once

#include <map>
#include <memory>
#include <vector>

#include "geometry/object_block.h"
#include "geometry/polygon.h"

/// A linear map of image pixels, x' = xx x + xy y and y' = yx x + yy y, each rounded
/// half up.
struct PixelTransform {
  double xx = 1.0;
  double xy = 0.0;
  double yx = 0.0;
  double yy = 1.0;

  T_Vertex operator()(T_Vertex v) const;
};

/// Maps polygons by one PixelTransform. What copies share (a prescanned shape, a block)
/// is mapped once, and the mapped copies share the result again.
class PolygonTransformer {
 public:
  explicit PolygonTransformer(const PixelTransform& map) : map(map) {}

  /// `source` mapped: its outline or placed block, and its offsets; the polarity is kept.
  /// The bounds are those of the mapped outline (offsets not folded in); a prescanned
  /// shape is prescanned again, a composite shape composed again from its mapped parts.
  Polygon operator()(const Polygon& source);

 private:
  Polygon mappedShape(const Polygon& source);
  Polygon mappedOutline(const std::vector<T_Vertex>& vertices) const;
  /// A sub-pixel outline mapped without rounding.
  Polygon mappedExactOutline(const CentreSampledOutline& outline) const;
  std::shared_ptr<const ObjectBlock> mappedBlock(const std::shared_ptr<const ObjectBlock>& block);

  PixelTransform map;
  std::map<const ScanTable*, Polygon> shapes;
  std::map<const ObjectBlock*, std::shared_ptr<const ObjectBlock>> blocks;
};
