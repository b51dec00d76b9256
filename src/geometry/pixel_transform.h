#pragma once

#include <vector>

#include "geometry/polygon_side.h"

/// A linear map of image pixels, x' = xx x + xy y and y' = yx x + yy y, each rounded
/// half up.
struct PixelTransform {
  double xx = 1.0;
  double xy = 0.0;
  double yx = 0.0;
  double yy = 1.0;

  T_Vertex operator()(T_Vertex v) const;
  /// Every vertex of `vertices` mapped, in order.
  std::vector<T_Vertex> operator()(const std::vector<T_Vertex>& vertices) const;
};
