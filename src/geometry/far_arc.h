#pragma once

#include <vector>

#include "geometry/polygon_side.h"

// An arc whose circle reaches far beyond the int range of pixel coordinates has most of
// its chord points saturated there: a radius of 10^12 pixels asks for millions of points,
// a few of which can reach the image. Such an arc is drawn from the points that can, with
// its saturated stretches reduced to the few points that span them on the border of the
// int range.

/// The chord points of an arc: point i lies at angle theta0 + i * step.
struct ChordPoints {
  double theta0;
  double step;
  double radius;
  double x0;
  double y0;
};

/// True when no point of the arc from angle `from` to angle `to` lies more than a pixel or
/// two outside the int range: nothing in it saturates beyond what rounding may.
bool staysInIntRange(const ChordPoints& arc, double from, double to);

/// Appends to `points`, dropping consecutive duplicates of the last point collected (of
/// `previous`, updated), the chord points 0 to `last` of `arc` where any of their
/// coordinates lies inside the int range. A stretch of points that all saturate in one
/// coordinate lies on one side of the int range's border and is represented by its ends
/// and its turning points.
void addFarArcPoints(std::vector<T_Vertex>& points, T_Vertex& previous, const ChordPoints& arc,
                     double last);
