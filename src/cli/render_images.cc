#include "cli/render_images.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "cli/provenance.h"
#include "parallel_for.h"
#include "raster/parallel_strips.h"

namespace {

/// The options of an image: the run's, mirrored about the vertical line when its first
/// input lies on the side that --mirror-side names.
Options imageOptions(const ReadImage& read, const Options& options) {
  Options own = options;
  if (options.optMirrorSide && read.inputs.front().layer.side == *options.optMirrorSide)
    own.optTransform.mirrorX = !own.optTransform.mirrorX;
  return own;
}

/// How many images of `artwork` are drawn at once, each on `threads` / that many threads:
/// all threads on one image at a time while -v prints its progress, else one thread per
/// image while there are threads, and memory for their strips, for every image.
unsigned imagesAtOnce(const std::vector<DrawingList>& artwork, unsigned threads,
                      const Options& options) {
  if (options.optVerbose != 0 || artwork.size() < 2) return 1;
  // Images of several inputs share a window, and so the size of their strips.
  const TiffSettings& tiff = layoutImage(artwork.front(), true, options).strips.tiff;
  const std::size_t stripBytes = (std::size_t{tiff.imageWidth} + 7) / 8 * tiff.rowsPerStrip;
  return static_cast<unsigned>(
      std::min<std::size_t>(artwork.size(), jobsWithinMemory(stripBytes, threads)));
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

std::vector<DoneImage> renderImages(std::vector<DrawingList>& artwork, const KnockOuts& knockOuts,
                                    const ReadRun& run, const std::vector<PlannedImage>& images,
                                    const Options& options, PendingOutputs& outputs) {
  const std::vector<ReadImage>& read = run.images;
  const std::string dateTime = options.optMetadata ? provenanceDateTime() : "";
  const unsigned threads = options.threads();
  const unsigned atOnce = imagesAtOnce(artwork, threads, options);

  std::vector<DoneImage> done(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    done[i].options = imageOptions(read[i], options);
    // One image alone keeps the choice of threads that a run of one image makes.
    if (atOnce > 1) done[i].options.optJobs = static_cast<int>(std::max(1u, threads / atOnce));
  }
  // The outputs are added and dropped on this thread, which holds them; only the drawing
  // moves to other threads.
  std::vector<std::unique_ptr<ImageRendering>> renderings(images.size());
  const auto begin = [&](std::size_t i) {
    const auto start = std::chrono::steady_clock::now();
    const Options& own = done[i].options;
    std::optional<ImageProvenance> provenance;
    if (own.optMetadata) {
      std::vector<std::string> names;
      for (const ReadInput& input : read[i].inputs) names.push_back(input.planned.path);
      if (read[i].isKnockedOut)
        for (const ReadInput& clear : run.clears) names.push_back("clear " + clear.planned.path);
      provenance = provenanceOf(names, contentOf(artwork[i], own), own, dateTime);
    }
    renderings[i] = std::make_unique<ImageRendering>(
        artwork[i], read[i].inputs.front().reader->isPolarityDark, own, outputs, images[i].output,
        read[i].isKnockedOut ? knockOuts : KnockOuts{}, provenance ? &*provenance : nullptr);
    done[i].seconds += secondsSince(start);
  };
  const auto draw = [&](std::size_t i) {
    const auto start = std::chrono::steady_clock::now();
    const Options& own = done[i].options;
    done[i].rendered = renderings[i]->draw(own.optShowArea || !own.optReport.empty());
    done[i].findings = renderings[i]->check();
    done[i].place = renderings[i]->place();
    done[i].seconds += secondsSince(start);
  };
  if (atOnce <= 1) {
    for (std::size_t i = 0; i < images.size(); ++i) {
      begin(i);
      draw(i);
      renderings[i].reset();
    }
    return done;
  }
  for (std::size_t i = 0; i < images.size(); ++i) begin(i);
  forEachInParallel(images.size(), atOnce, draw);
  return done;
}

std::vector<ViewLayer> viewLayersOf(const ReadRun& run, std::vector<DoneImage>& done) {
  std::vector<ViewLayer> layers;
  for (std::size_t i = 0; i < done.size(); ++i)
    layers.push_back(
        {run.images[i].inputs.front().layer, std::move(done[i].rendered.view.darkness)});
  return layers;
}
