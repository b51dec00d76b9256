#pragma once

#include <cstdint>

/// How an image shrinks into a picture of at most `longest` pixels a side: by a whole
/// factor, the smallest that brings the long side to at most `longest` (1 for a small
/// image, which is never enlarged). A picture pixel stands for factor x factor image
/// pixels, fewer in the last column and row when the sides are not multiples of it.
struct PreviewScale {
  std::uint32_t factor = 1;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

/// The scale of an image `width` x `height` (at least 1 x 1) for `longest` >= 1.
PreviewScale previewScaleFor(std::uint32_t width, std::uint32_t height, std::uint32_t longest);
