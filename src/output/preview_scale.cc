/*
 * Rounds every division up, so neither side exceeds `longest`: 1000 x 300 with `longest` 400 gives
 * factor 3 and 334 x 100.
 */
#include "output/preview_scale.h"

#include <algorithm>

#include "numeric.h"

PreviewScale previewScaleFor(std::uint32_t width, std::uint32_t height, std::uint32_t longest) {
  PreviewScale scale;
  scale.factor = static_cast<std::uint32_t>(ceilDiv(std::max(width, height), longest));
  scale.width = static_cast<std::uint32_t>(ceilDiv(width, scale.factor));
  scale.height = static_cast<std::uint32_t>(ceilDiv(height, scale.factor));
  return scale;
}
