#pragma once

#include <cstddef>
#include <vector>

#include "geometry/polygon_side.h"
#include "numeric.h"

/// A closed outline with integer pixel vertices, its bounds, placement offsets, a
/// sequence number and a polarity: the geometry of a feature as it is built. How it is
/// scanned is the drawing list's business (scan/drawing_list.h).
class Polygon {
 public:
  /// The outline in drawing order, closed from the last vertex to the first.
  std::vector<T_Vertex> vertices;
  int miny;
  int minx;
  int maxx;
  int maxy;
  int xOffset;
  int yOffset;
  int number;
  bool isPolarityDark;

  Polygon();

  /// Appends vertex (x, y).
  void addVertex(int x, int y);
  /// Appends the vertex rounded half up.
  void addVertex(double x, double y);
  /// Appends `newVertices` in order.
  void addVertex(const std::vector<T_Vertex>& newVertices);
  /// Appends an axis-aligned rectangle of x_size by y_size centred on (x0, y0).
  void addRectangle(double x_size, double y_size, double x0, double y0);
  /// Appends a regular polygon of num_sides corners (nothing for 2 or fewer).
  void addRegularPolygon(double vertex_radius, double start_angle, int num_sides, double x0,
                         double y0);
  /// Appends the chord points of an arc about (x0, y0), counter-clockwise unless `clockwise`.
  void addArc(double start_angle, double end_angle, double radius, double x0, double y0,
              bool clockwise);
  /// Translates all vertices.
  void shift(int x_offset, int y_offset);
  /// Translates all vertices by the offsets rounded half up.
  void shift(double x_offset, double y_offset);
  /// Rotates all vertices about the pixel origin.
  void rotate(double radian);
  /// Scales all vertex coordinates about the origin (floor).
  void scale(double scaleX, double scaleY);
  /// Recomputes the inclusive bounds; an empty array leaves the sentinels.
  void updateMinMax();
  /// True when the outline holds no vertex.
  bool empty() const { return vertices.empty(); }
  /// Ordering by first row; lists of polygons are sorted and merged by it stably.
  bool operator<(const Polygon& rhs) const { return miny < rhs.miny; }
};

/// Rotates (X, Y) by `radian` about the origin, in place.
void rotateCoordinates(double& X, double& Y, double radian);

/// A reference to an active polygon, ordered by the polygon's `number`.
struct PolygonReference {
  Polygon* polygon;
  bool operator<(const PolygonReference& rhs) const {
    return polygon->number < rhs.polygon->number;
  }
};
