/*
 * Gives fixed results whatever the arguments: a new aperture has no valid primitive and code -1,
 * evaluation yields 0, and rendering, AD blocks and flashes change nothing.
 */
#include "apertures.h"

#include "gerber.h"

// Stub: filled in by the aperture work.
NodeT::NodeT(NodeType type, const void*, const void*) : type(type) {}
double NodeT::evaluate() const { return 0; }
Aperture::Aperture() : primitive(PRIMITIVE_INVALID), composite(nullptr), DCode(-1) {}
const char* Aperture::rs274x_name() const { return "Invalid primitive"; }
double Aperture::getParameter(int) const { return 0; }
void Aperture::render(double, double, double, double, int) {}
void Gerber::process_AD_block(int) {}
void Gerber::flashAperture(double, double) {}
