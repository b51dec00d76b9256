#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "output/output_file.h"

/// One input of an image as the report lists it; the texts are empty when not known.
struct ReportInput {
  std::string path;
  std::string fileFunction;
  std::string filePolarity;
  /// "top", "bottom", "inner" or "none".
  std::string side;
  /// A --clear input, knocked out of the image.
  bool isKnockOut = false;
};

/// What --report says of one image.
struct ImageReport {
  std::vector<ReportInput> inputs;
  std::string output;
  /// Mirrored about the vertical centre line, by --mirror or --mirror-side.
  bool isMirrored = false;
  /// The window the image covers inside its border, as --print-window prints it.
  double windowMm[4] = {0, 0, 0, 0};
  std::uint32_t widthPixels = 0;
  std::uint32_t heightPixels = 0;
  double xDpi = 0;
  double yDpi = 0;
  std::uint64_t darkPixels = 0;
  std::uint64_t flashes = 0;
  std::uint64_t traces = 0;
  std::uint64_t arcs = 0;
  std::uint64_t regions = 0;
  std::uint64_t polygons = 0;
  /// The warnings as the run printed them, "(input) Warning: ...".
  std::vector<std::string> warnings;
  /// Wall time of reading the inputs and rendering the image.
  double seconds = 0;
  /// What further checks found, each under a key of its own; written after the fields
  /// above, in the order added.
  nlohmann::ordered_json findings = nlohmann::ordered_json::object();
};

/// A measured figure as the report gives it: to a thousandth.
double reportFigure(double value);

/// The report of the images, {"images": [...]}, as the text written.
std::string reportText(const std::vector<ImageReport>& images);

/// Writes the report of `images` into `output`, which its owner puts in place with the
/// images (PendingOutputs). A failure throws FatalError.
void writeReport(OutputFile& output, const std::vector<ImageReport>& images);
