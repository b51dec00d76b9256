#pragma once

#include <vector>

#include "options.h"
#include "output/check_picture.h"
#include "raster/check_finding.h"
#include "raster/check_report.h"
#include "raster/row_painter.h"
#include "scan/drawing_list.h"

/// The findings of the width and spacing checks that `options` asks for on the image of
/// `polygons` laid out as `strips`: the image is drawn again, on the run's threads, in
/// bands of the checks' own, apart from its file. The image is added to `picture` when
/// given. The polygons are prepared here; the painters of the threads only read them.
std::vector<Finding> checkLayer(const DrawingList& polygons, const StripLayout& strips,
                                const Options& options, CheckPicture* picture);

/// Where the pixels of the image laid out as `strips` lie in the coordinates of its files.
FilePlace filePlaceOf(const StripLayout& strips, const Options& options);
