#pragma once

#include <vector>

#include "cli/read_inputs.h"
#include "cli/render_images.h"
#include "cli/run_plan.h"
#include "output/run_report.h"

/// What --report says of each image: image i was read as `read.images[i]` (with the
/// knock-outs of `read` where it takes them), planned as `images[i]` and rendered as
/// `done[i]`.
std::vector<ImageReport> reportsOf(const ReadRun& read, const std::vector<PlannedImage>& images,
                                   const std::vector<DoneImage>& done);
