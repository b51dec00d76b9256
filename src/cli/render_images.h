#pragma once

#include <list>
#include <vector>

#include "cli/read_inputs.h"
#include "cli/run_plan.h"
#include "geometry/polygon.h"
#include "options.h"
#include "output/pending_outputs.h"
#include "raster/check_finding.h"
#include "raster/check_report.h"
#include "raster/render.h"

/// An image once rendered, and the settings it was drawn with.
struct DoneImage {
  RenderedImage rendered;
  /// The run's options as this image used them: its window, mirror and threads.
  Options options;
  /// Wall time of rendering it.
  double seconds = 0;
  /// The findings of the width and spacing checks, in report order, and where the image's
  /// pixels lie in the coordinates of its files.
  std::vector<Finding> findings;
  FilePlace place;
};

/// Renders image i, the polygons `artwork[i]` of the inputs `read.images[i]` with
/// `knockOuts` where it takes them, into `images[i].output`, added to `outputs`, which put
/// every file in place when the run commits them. `options` holds the window that the
/// images share, if any. An image whose first input lies on the side of --mirror-side is
/// mirrored about its vertical centre line; --metadata adds the text tags. Several images
/// are drawn at once on the threads of --jobs, unless -v prints their progress. A failure
/// throws FatalError, that of the first failing image in order.
std::vector<DoneImage> renderImages(std::vector<DrawingList>& artwork, const KnockOuts& knockOuts,
                                    const ReadRun& run, const std::vector<PlannedImage>& images,
                                    const Options& options, PendingOutputs& outputs);

/// The layers of the board's colour view: each image's function (its first input's) and
/// the picture it drew, taken out of `done`.
std::vector<ViewLayer> viewLayersOf(const ReadRun& run, std::vector<DoneImage>& done);
