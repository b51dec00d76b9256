/*
 * Orders findings by box top, left, bottom and right, then by kind, class and value, the first
 * difference deciding.
 */
#include "raster/check_finding.h"

#include <tuple>

bool reportedBefore(const Finding& a, const Finding& b) {
  return std::make_tuple(a.box.miny, a.box.minx, a.box.maxy, a.box.maxx, a.kind, a.inLight,
                         a.value) < std::make_tuple(b.box.miny, b.box.minx, b.box.maxy, b.box.maxx,
                                                    b.kind, b.inLight, b.value);
}
