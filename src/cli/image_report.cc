/*
 * Turns what reading and rendering gave into one report record per image. Inputs and then
 * knock-outs add their object counts, warnings and seconds to the image's sums; the rendered size,
 * window and dark pixels follow, and the check findings come last. The readers must still exist,
 * since the object counts are taken from them.
 */
#include "cli/image_report.h"

#include <utility>

#include "cli/check_lines.h"
#include "geometry/image_window.h"

namespace {

/// The face of the board the report names: "top", "bottom", "inner" or "none"; empty when
/// the layer's function is not known.
const char* sideName(const LayerFunction& layer) {
  if (layer.kind == LayerKind::Unknown) return "";
  switch (layer.side) {
    case BoardSide::Top:
      return "top";
    case BoardSide::Bottom:
      return "bottom";
    case BoardSide::Inner:
      return "inner";
    case BoardSide::None:
      break;
  }
  return "none";
}

/// Adds what `input` gave to `report`.
void addInput(const ReadInput& input, bool isKnockOut, ImageReport& report) {
  report.inputs.push_back({input.planned.path, input.fileFunction, input.filePolarity,
                           sideName(input.layer), isKnockOut});
  const ObjectCounts& counts = input.reader->objectCounts;
  report.flashes += counts.flashes;
  report.traces += counts.traces;
  report.arcs += counts.arcs;
  report.regions += counts.regions;
  report.warnings.insert(report.warnings.end(), input.warnings.begin(), input.warnings.end());
  report.seconds += input.seconds;
}

ImageReport reportOf(const ReadImage& read, const std::vector<ReadInput>& clears,
                     const PlannedImage& planned, const DoneImage& done) {
  ImageReport report;
  report.output = planned.output;
  for (const ReadInput& input : read.inputs) addInput(input, false, report);
  // The same knock-outs go into every image that takes them, so adding up several reports counts
  // their objects and seconds more than once.
  if (read.isKnockedOut)
    for (const ReadInput& clear : clears) addInput(clear, true, report);
  const RenderedImage& image = done.rendered;
  const ImageTransform& transform = done.options.optTransform;
  report.isMirrored = transform.mirrorX;
  // Uses the rendered image's own resolutions, not the swapped ones below, so a quarter turn
  // leaves the window unchanged.
  const ImageWindow window = windowMillimetres(image.content, image.xDpi, image.yDpi);
  report.windowMm[0] = window.xmin;
  report.windowMm[1] = window.ymin;
  report.windowMm[2] = window.xmax;
  report.windowMm[3] = window.ymax;
  // The file's size and resolutions: a quarter turn trades them.
  report.widthPixels = image.width;
  report.heightPixels = image.height;
  report.xDpi = image.xDpi;
  report.yDpi = image.yDpi;
  if (transform.swapsAxes()) {
    // For example, 3000 x 2000 pixels at 2400 x 1200 dpi become 2000 x 3000 at 1200 x 2400.
    std::swap(report.widthPixels, report.heightPixels);
    std::swap(report.xDpi, report.yDpi);
  }
  report.darkPixels = image.darkPixels;
  report.polygons = image.polygonCount;
  report.seconds += done.seconds;
  // With either check on, the "check" entry is made even when nothing was found.
  if (done.options.optCheckWidth > 0 || done.options.optCheckSpace > 0) {
    const CheckReport check = checkReportOf(read, done);
    for (const Finding& f : done.findings) report.warnings.push_back(check.warning(f));
    report.findings["check"] = check.json(done.findings);
  }
  return report;
}

}  // namespace

std::vector<ImageReport> reportsOf(const ReadRun& read, const std::vector<PlannedImage>& images,
                                   const std::vector<DoneImage>& done) {
  std::vector<ImageReport> reports;
  // The lists run in parallel: the other two need at least as many entries as `done`.
  for (std::size_t i = 0; i < done.size(); ++i)
    reports.push_back(reportOf(read.images[i], read.clears, images[i], done[i]));
  return reports;
}
