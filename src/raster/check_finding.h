#pragma once

#include "geometry/image_window.h"

/// A place where the image breaks a width or a spacing check: a connected part of the
/// pixels of one class that no disc of the check's diameter lying wholly in the class
/// covers, where the rule calls it a fault.
struct Finding {
  enum Kind { WIDTH, SPACE, ACUTE_ANGLE };
  Kind kind;
  /// Found by the spacing check, on the light pixels; otherwise by the width check.
  bool inLight;
  /// For a width or space: the widest disc, in pixels, that fits at its narrowest place.
  /// For an acute angle: the angle of its tip in whole degrees, below 60.
  int value;
  /// Its pixels, in image columns and rows (inclusive).
  PixelBox box;
};

/// The order findings are reported in, whatever the strips and threads that found them:
/// top to bottom, then left to right.
bool reportedBefore(const Finding& a, const Finding& b);
