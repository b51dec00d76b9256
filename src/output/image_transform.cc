/*
 * Turns option text into transform fields, reduces a transform to two flips and an axis swap, and
 * reverses rows in place.
 */
#include "output/image_transform.h"

#include <algorithm>

bool mirrorByName(const std::string& name, ImageTransform& transform) {
  if (name != "x" && name != "y" && name != "xy") return false;
  // "x" sets only mirrorX, "y" only mirrorY and "xy" both; a rejected name leaves the transform
  // untouched.
  transform.mirrorX = name != "y";
  transform.mirrorY = name != "x";
  return true;
}

bool rotationByName(const std::string& name, ImageTransform& transform) {
  for (int degrees : {90, 180, 270}) {
    if (name == std::to_string(degrees)) {
      transform.rotation = degrees;
      return true;
    }
  }
  return false;
}

Orientation::Orientation(const ImageTransform& transform)
    : flipX(transform.reversesColumns()),
      flipY(transform.reversesRows()),
      swapAxes(transform.swapsAxes()) {}

void reverseRows(unsigned char* data, std::size_t bytesPerRow, std::uint32_t rows) {
  // Zero rows would make rows - 1 wrap around.
  if (rows < 2) return;
  for (unsigned char *top = data, *bottom = data + (rows - 1) * bytesPerRow; top < bottom;
       top += bytesPerRow, bottom -= bytesPerRow)
    std::swap_ranges(top, top + bytesPerRow, bottom);
}
