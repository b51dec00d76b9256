/*
 * Builds the text that records how an image was made. provenanceOf joins the inputs, window,
 * resolution and the result of pixelOptions into one description. It takes the date as an
 * argument, so a caller gets that first from provenanceDateTime, which throws on a bad
 * SOURCE_DATE_EPOCH.
 */
#include "cli/provenance.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "fatal_error.h"

namespace {

const char kSoftware[] = "plotrast 1.0.8";

// 9999-12-31 23:59:59 UTC: the last second with a four-digit year.
constexpr long long kLastEpochSecond = 253402300799LL;

// %g keeps six significant digits and drops trailing zeros: 0.50 gives 0.5, and 1000000 gives
// 1e+06.
std::string number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

/// A length setting as it was given: in millimetres or in pixels.
std::string lengthOption(const char* name, double pixels, bool isMillimetres, double dpi) {
  // Millimetres are worked back from pixels: 20 pixels at 508 dpi give 20 * 25.4 / 508 = 1,
  // written as --grow-mm=1.
  return isMillimetres ? " --" + std::string(name) + "-mm=" + number(pixels * 25.4 / dpi)
                       : " --" + std::string(name) + "-pixels=" + number(pixels);
}

/// The options of `options` that change pixels, as options that would give them.
std::string pixelOptions(const Options& options) {
  // Settings at their neutral value, such as length 0 or scale 1, are left out. Each option brings
  // its own leading space, as does the " none" fallback.
  std::string text;
  if (options.optModern) text += " --modern";
  if (options.optExactSize) text += " --exact-size";
  if (options.optInvertPolarity) text += " --negative";
  if (options.optGrowSize != 0.0)
    text += lengthOption("grow", options.optGrowSize, options.optGrowUnitsMillimeters,
                         options.imageDPI);
  if (options.optBoarder != 0.0)
    text += lengthOption("boarder", options.optBoarder, options.optBoarderUnitsMillimeters,
                         options.imageDPI);
  if (options.optScaleX != 1.0) text += " --scale-x=" + number(options.optScaleX);
  if (options.optScaleY != 1.0) text += " --scale-y=" + number(options.optScaleY);
  const ImageTransform& transform = options.optTransform;
  if (transform.mirrorX || transform.mirrorY)
    text +=
        std::string(" --mirror=") + (transform.mirrorX ? "x" : "") + (transform.mirrorY ? "y" : "");
  if (transform.rotation != 0) text += " --rotate=" + std::to_string(transform.rotation);
  return text.empty() ? " none" : text;
}

}  // namespace

std::string provenanceDateTime() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (!epoch) return tiffDateTime(std::time(nullptr), false);
  char* end = nullptr;
  // strtoll reports overflow through errno and does not clear it on success, so a stale ERANGE
  // would reject a good value.
  errno = 0;
  const long long seconds = std::strtoll(epoch, &end, 10);
  // strtoll skips leading blanks and accepts a sign, hence the test that the first character is a
  // digit. The test of *end rejects trailing text, as in 12x.
  if (end == epoch || *end != '\0' || errno == ERANGE || seconds < 0 ||
      seconds > kLastEpochSecond || !(epoch[0] >= '0' && epoch[0] <= '9'))
    throw FatalError("SOURCE_DATE_EPOCH must be a whole number of seconds since 1970");
  return tiffDateTime(static_cast<std::time_t>(seconds), true);
}

ImageProvenance provenanceOf(const std::vector<std::string>& inputs, const PixelBox& content,
                             const Options& options, const std::string& dateTime) {
  std::string description = "inputs:";
  for (std::size_t i = 0; i < inputs.size(); ++i)
    description += (i == 0 ? " " : ", ") + (inputs[i].empty() ? "(standard input)" : inputs[i]);
  const double yDpi = options.rowsPerInch();
  description += "; window (mm): " + windowNumbers(content, options.imageDPI, yDpi);
  description += "; resolution (dpi): " + number(options.imageDPI) + " x " + number(yDpi);
  description += "; options:" + pixelOptions(options);
  return {kSoftware, dateTime, tiffAscii(description)};
}
