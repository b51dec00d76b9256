#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "output/bitmap.h"
#include "output/check_picture.h"
#include "raster/check_finding.h"

/// Draws `count` rows of the image from image row `first` (0 is the top row) into rows
/// 0 .. count - 1 of `rows`. Called on several threads at once.
using DrawImageRows =
    std::function<void(std::uint32_t first, std::uint32_t count, StripBuffer& rows)>;

/// The image the checks look at.
struct CheckedImage {
  std::uint32_t width;
  std::uint32_t height;
  /// The background, which the pixels beyond the image are taken to be.
  bool isBackgroundDark;
  DrawImageRows draw;
};

/// The diameters of the checks in pixels: the width check on the dark pixels, the
/// spacing check on the light ones; 0 for a check not run.
struct CheckSizes {
  double width = 0;
  double space = 0;
};

/// Runs the checks over the image on up to `jobs` threads (0: as many as the machine has
/// and its memory allows). Each thread draws bands of rows of its own, with a halo of rows
/// above and below deep enough for the rule, apart from the image that is written. The
/// findings come back in report order, and are the same for every number of jobs and
/// every band height: `bandRows` 0 picks one. The image is added to `picture` when given.
std::vector<Finding> checkImage(const CheckedImage& image, const CheckSizes& sizes, unsigned jobs,
                                CheckPicture* picture, std::uint32_t bandRows = 0);
