/*
 * Defines the rounding helpers, T_PolygonSide and Polygon with fixed results and no geometry. The
 * helpers return 0, added vertices are dropped, and empty() is true whatever was added.
 */
#include "polygon.h"

// Stub: filled in by the polygon work.
int floorToInt(double) { return 0; }
int roundHalfUp(double) { return 0; }
int rotateRound(double) { return 0; }
int T_PolygonSide::xCoord(int) const { return 0; }
// No side orders before another, so a sort by this treats all of them as equivalent.
bool T_PolygonSide::operator<(const T_PolygonSide&) const { return false; }
Polygon::Polygon()
    : isPrescanned(false), sideIterator(0), yScanline(0), miny(0), minx(0), maxx(0), maxy(0),
      xOffset(0), yOffset(0), number(0), isPolarityDark(true) {}
void Polygon::addVertex(int, int) {}
void Polygon::addVertex(double, double) {}
void Polygon::addVertex(const std::vector<T_Vertex>&) {}
void Polygon::addRectangle(double, double, double, double) {}
void Polygon::addRegularPolygon(double, double, int, double, double) {}
void Polygon::addArc(double, double, double, double, double, bool) {}
void Polygon::shift(int, int) {}
void Polygon::shift(double, double) {}
void Polygon::rotate(double) {}
void Polygon::scale(double, double) {}
void Polygon::updateMinMax() {}
bool Polygon::empty() const { return true; }
void Polygon::initialiseScan(bool) {}
// The caller's vector is left as it was, not cleared.
void Polygon::nextLine(std::vector<int>&) {}
void rotateCoordinates(double&, double&, double) {}
