/*
 * Builds the report as JSON that keeps its keys in insertion order, then writes it through a bare
 * descriptor. reportText() assembles one object per image from imageJson() and inputJson();
 * writeReport() sends that text to the output and closes the descriptor itself.
 */
#include "output/run_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "fatal_error.h"

namespace {

using Json = nlohmann::ordered_json;

Json inputJson(const ReportInput& input) {
  Json json = {{"path", input.path}};
  // Unknown texts leave their key out altogether, and knockOut appears only when true.
  if (!input.fileFunction.empty()) json["fileFunction"] = input.fileFunction;
  if (!input.filePolarity.empty()) json["filePolarity"] = input.filePolarity;
  if (!input.side.empty()) json["side"] = input.side;
  if (input.isKnockOut) json["knockOut"] = true;
  return json;
}

Json imageJson(const ImageReport& image) {
  Json inputs = Json::array();
  for (const ReportInput& input : image.inputs) inputs.push_back(inputJson(input));
  // Converted before multiplying, so that 100000 x 100000 pixels does not wrap in 32 bits.
  const double pixels = static_cast<double>(image.widthPixels) * image.heightPixels;
  const double darkPixels = static_cast<double>(image.darkPixels);
  // Dark pixels over dots per square inch give square inches, and 2.54 squared makes them cm2:
  // 5760000 pixels at 2400 x 2400 dpi are 6.452. An image without pixels has coverage 0.
  Json json = {{"inputs", inputs},
               {"output", image.output},
               {"mirrored", image.isMirrored},
               {"windowMm",
                {{"xmin", image.windowMm[0]},
                 {"ymin", image.windowMm[1]},
                 {"xmax", image.windowMm[2]},
                 {"ymax", image.windowMm[3]}}},
               {"widthPixels", image.widthPixels},
               {"heightPixels", image.heightPixels},
               {"dpi", {{"x", image.xDpi}, {"y", image.yDpi}}},
               {"darkAreaCm2", reportFigure(darkPixels * 2.54 * 2.54 / (image.xDpi * image.yDpi))},
               {"coveragePercent", reportFigure(pixels > 0 ? darkPixels * 100.0 / pixels : 0.0)},
               {"flashes", image.flashes},
               {"traces", image.traces},
               {"arcs", image.arcs},
               {"regions", image.regions},
               {"polygons", image.polygons},
               {"warnings", image.warnings},
               {"seconds", reportFigure(image.seconds)}};
  // A finding under a key already present replaces that value where it stands.
  for (const auto& finding : image.findings.items()) json[finding.key()] = finding.value();
  return json;
}

// write() may take only part of the text, so each turn goes on from `done`. An interrupted call is
// repeated; a result of 0 counts as failure, so the loop cannot spin.
bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

double reportFigure(double value) {
  // More digits say nothing at pixel resolution.
  return std::round(value * 1000.0) / 1000.0;
}

std::string reportText(const std::vector<ImageReport>& images) {
  Json list = Json::array();
  for (const ImageReport& image : images) list.push_back(imageJson(image));
  // Names of files are bytes, not always UTF-8: those that are not are replaced.
  return Json{{"images", list}}.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

void writeReport(OutputFile& output, const std::vector<ImageReport>& images) {
  // Formed before a descriptor is obtained, so an exception here leaves none open.
  const std::string text = reportText(images);
  int fd = output.writerDescriptor();
  // An output written in place (a device) is opened by name, as an image would be.
  if (fd < 0) fd = ::open(output.name().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw FatalError("cannot create report file '" + output.name() + "'");
  const bool written = writeAll(fd, text);
  // close() comes first in the condition, so the descriptor is released even after a failed write,
  // and an error reported only on closing still counts.
  if (::close(fd) != 0 || !written)
    throw FatalError("cannot write report file '" + output.name() + "'");
}
