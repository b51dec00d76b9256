#pragma once

#include <vector>

#include "geometry/exact_outline.h"
#include "scan/drawing_list.h"

// --modern and --exact-size keep every feature visible, whatever its kind: a feature
// thinner than a pixel draws at least the pixels its outline passes through, a line one
// pixel wide along its whole length, and one smaller than a pixel both ways draws one
// pixel. A feature that already draws a pixel all along its length (in every column it
// passes through, or every row when it is taller than wide) is left as it is, so images
// change only where a feature vanished.

/// The outline of `p`, whose vertices are whole pixels, in the frame where pixel (c, r)
/// covers [c, c + 1) x [r, r + 1): each vertex at its pixel's centre.
std::vector<ExactPoint> pixelCentresOf(const Polygon& p);

/// What keeps the feature of closed outline `outline` (image pixels, that frame) visible,
/// given `drawn`, the feature as it draws in the same frame: a record of the feature's
/// polarity, to be drawn right after it, that draws a line one pixel wide along the longer
/// side of the outline's box: in each column (each row, for a tall outline) whose centre
/// the outline reaches, the pixel at the middle of the outline's extent there. For an
/// outline smaller than a pixel both ways, the pixel of its centre. None for an outline of
/// one point, for one not thinner than a pixel (twice its area is at least its
/// perimeter), and when `drawn` has a pixel in every such column (row), or, for a small
/// outline, any pixel at all: then the record draws nothing. Prepares `drawn` for
/// scanning.
DrawRecord visibleCompanion(const std::vector<ExactPoint>& outline, const DrawRecord& drawn);
