#pragma once

#include <cstddef>
#include <utility>

#include "scan/object_block.h"

/// Step and repeat of the current format (--modern). The objects of an open block are
/// made into the reader's polygon list as any others; when the block closes they are
/// taken out into one shared block, placed once per copy by a small record, in the copy
/// order of the standard: along Y first (j inner), then along X.
class StepAndRepeat {
 public:
  explicit StepAndRepeat(ReaderObjects objects) : objects(std::move(objects)) {}

  /// Opens the block of the SR parameter `text` ("SRX3Y2I1.5J2.0"), closing an open one
  /// first. Counts are copies along X and Y, steps are file units, of `dotsPerUnit` pixels
  /// scaled by the reader's `scaleFactor`.
  void open(const char* text, double dotsPerUnit, const double scaleFactor[2]);
  /// Closes the open block, if any: at "%SR*%", at the next SR, at M02 and at the end.
  void close();

 private:
  ReaderObjects objects;
  bool isOpen = false;
  /// Polygons of the reader's list made before the block opened.
  std::size_t firstObject = 0;
  int countX = 1;
  int countY = 1;
  /// One step in image pixels, along each image axis.
  double stepX = 0.0;
  double stepY = 0.0;
};
