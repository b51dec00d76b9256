#pragma once

#include "scan/drawing_list.h"

/// A turn of the whole image in quarter turns and a swap of its axes, as the deprecated
/// image parameters IR and AS of the current format ask for. They move coordinates and
/// apertures together, so they are carried out on a file's finished polygons.
struct ImageOrientation {
  /// Counter-clockwise quarter turns about the origin, 0 to 3.
  int quarterTurns = 0;
  /// X and Y exchanged (after the turn).
  bool isAxisSwapped = false;

  /// Turns, then swaps, `polygons` (image pixels, offsets not yet folded into the bounds)
  /// about the image origin. Records that shared a prescanned table share a new one.
  void apply(DrawingList& polygons) const;
};
