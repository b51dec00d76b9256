#pragma once

#include <string>
#include <vector>

#include "geometry/image_window.h"
#include "options.h"
#include "output/tiff_metadata.h"

/// The date and time that --metadata writes: SOURCE_DATE_EPOCH in UTC when it is set, so
/// that films can be made again bit for bit, else the local time now. Throws FatalError
/// when SOURCE_DATE_EPOCH is not a whole number of seconds from 1970 to 9999.
std::string provenanceDateTime();

/// What --metadata writes into the image of `inputs` (names as given) that covers
/// `content` inside its border, drawn with `options`: the program, `dateTime`, and a
/// description of the inputs, the window in millimetres, the resolution and the options
/// that change pixels.
ImageProvenance provenanceOf(const std::vector<std::string>& inputs, const PixelBox& content,
                             const Options& options, const std::string& dateTime);
