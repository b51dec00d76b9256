/*
 * Defines members of Line and Gerber, mostly with empty bodies or zero and default results; the
 * constructors set plain fields, and newNode adds a node to the arena.
 */
#include "gerber.h"

// Stub: filled in by the reader work.
Line::Line(Point, Point) : A(0), B(0), C(0) {}
void Line::moveParalell(Point) {}
void Line::movePerpendicular(Point) {}
Point Line::intersect(const Line&) const { return Point(); }
Gerber::Gerber(FILE*, double dotsPerInch, double growSize, double optScaleX, double optScaleY)
    : optScaleY(optScaleY), optScaleX(optScaleX), growSize(growSize), dotsPerInch(dotsPerInch) {}
void Gerber::loadDefaults() {}
void Gerber::warning(const char*, ...) {}
NodeT* Gerber::newNode(NodeType type, const void* parg1, const void* parg2) {
  // The node lives in nodeArena, so the returned pointer is good only while the arena keeps that
  // element in place.
  nodeArena.emplace_back(type, parg1, parg2);
  return &nodeArena.back();
}
double Gerber::getCoordinate(const char*, int, bool) { return 0; }
void Gerber::process_G_command(int) {}
void Gerber::process_D_command(int) {}
void Gerber::processDataBlock() {}
void Gerber::calculateArc(Arc&) {}
