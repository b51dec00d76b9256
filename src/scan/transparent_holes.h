#pragma once

#include <memory>

#include "scan/drawing_list.h"

// In the current format the hole of a standard aperture and a macro primitive with
// exposure off remove area from their own flash only: what lies below the flash shows
// through. Such an aperture is flashed as one composite shape with a row table of its
// own, computed once, so that a flash stays one copy and an offset.

/// True when some shape of `polygons` clears (a hole, an exposure-off primitive).
bool hasTransparentParts(const DrawingList& polygons);

/// The rows of `parts` composed in order, from the first row of any part (`miny`) to the
/// last (`maxy`): each dark part adds its spans, each clear part removes them. Parts that
/// are neither prescanned nor sub-pixel outlines add nothing; cleaned-away ones add only
/// their rows to the span. Within the prescan budget
/// (std::bad_alloc beyond it), as every table.
ShapeRef<ScanTable> composedRows(const DrawingList& parts, int& miny, int& maxy);

/// The dark shape of `parts` taken in order: each dark part adds its pixels, each clear
/// part removes them from what the parts before it made. Every part is prescanned (or
/// has no outline). The result is prescanned and dark, with the bounds of its pixels, and
/// its table keeps the parts.
DrawRecord compositeShape(const DrawingList& parts);
