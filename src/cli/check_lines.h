#pragma once

#include <string>
#include <vector>

#include "cli/read_inputs.h"
#include "cli/render_images.h"
#include "options.h"
#include "raster/check_report.h"

/// The report of the checks of an image, named after its first input: the findings
/// belong to the image of all its inputs together.
CheckReport checkReportOf(const ReadImage& read, const DoneImage& done);

/// Prints the findings of the checks of every image, in order, as warnings of its first
/// input (left out under -q), each followed under -v by its value in pixels and its box,
/// and then the image's summary; counts them as the run's warnings.
void printCheckFindings(const std::vector<ReadImage>& read, const std::vector<DoneImage>& done,
                        const Options& options);
