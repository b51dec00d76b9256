#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image_settings.h"

/// Sets the mirror of `transform` from "x", "y" or "xy"; false for any other text.
bool mirrorByName(const std::string& name, ImageTransform& transform);
/// Sets the rotation of `transform` from "90", "180" or "270"; false for any other text.
bool rotationByName(const std::string& name, ImageTransform& transform);

/// A transform as the pixels move: output pixel (u, v) is drawn pixel
/// (flipX ? W-1-c : c, flipY ? H-1-r : r), where (c, r) = (v, u) when the axes swap and
/// (u, v) otherwise.
struct Orientation {
  bool flipX = false;
  bool flipY = false;
  bool swapAxes = false;

  explicit Orientation(const ImageTransform& transform);
};

/// Reverses the order of `rows` rows of `bytesPerRow` bytes at `data`, in place.
void reverseRows(unsigned char* data, std::size_t bytesPerRow, std::uint32_t rows);
