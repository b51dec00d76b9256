/*
 * Maps vertices in double and rounds each coordinate once, after its two products are summed; the
 * vector form applies the single-vertex form throughout.
 */
#include "geometry/pixel_transform.h"

#include "numeric.h"

T_Vertex PixelTransform::operator()(T_Vertex v) const {
  const double x = v.x;
  const double y = v.y;
  return T_Vertex(roundHalfUp(xx * x + xy * y), roundHalfUp(yx * x + yy * y));
}

std::vector<T_Vertex> PixelTransform::operator()(const std::vector<T_Vertex>& vertices) const {
  std::vector<T_Vertex> mapped;
  mapped.reserve(vertices.size());
  for (const T_Vertex& v : vertices) mapped.push_back((*this)(v));
  return mapped;
}
