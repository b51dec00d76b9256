#include "geometry/image_window.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fatal_error.h"
#include "numeric.h"

namespace {

constexpr double kMillimetresPerInch = 25.4;

/// Pixels needed to cover `length` inches: a partly covered pixel counts.
std::int64_t pixelsCovering(double length, double dpi) {
  const double pixels = std::ceil(length * dpi);
  if (!(pixels <= kMaxImageSide)) throw FatalError("image too large");
  return static_cast<std::int64_t>(pixels);
}

}  // namespace

ImageWindow parseWindow(const std::string& text, double inchesPerUnit) {
  double values[4];
  const char* p = text.c_str();
  for (int i = 0; i < 4; ++i) {
    char* end = nullptr;
    values[i] = std::strtod(p, &end);
    const char expected = i < 3 ? ',' : '\0';
    if (end == p || *end != expected || !std::isfinite(values[i]))
      throw FatalError("window '" + text + "' is not four numbers XMIN,YMIN,XMAX,YMAX");
    p = end + 1;
  }
  if (!(values[0] < values[2] && values[1] < values[3]))
    throw FatalError("window '" + text + "' needs XMIN < XMAX and YMIN < YMAX");
  return {values[0] * inchesPerUnit, values[1] * inchesPerUnit, values[2] * inchesPerUnit,
          values[3] * inchesPerUnit};
}

PixelBox windowPixels(const ImageWindow& window, double xDpi, double yDpi) {
  // Pixel k holds the coordinates that round to k, as the features' vertices do. Image y
  // grows downwards, so the top edge is the window's largest Gerber y.
  const std::int64_t left = roundHalfUp(window.xmin * xDpi);
  const std::int64_t top = roundHalfUp(-window.ymax * yDpi);
  return {left, top, left + pixelsCovering(window.xmax - window.xmin, xDpi) - 1,
          top + pixelsCovering(window.ymax - window.ymin, yDpi) - 1};
}

std::string windowNumbers(const PixelBox& box, double xDpi, double yDpi) {
  // The left edge at the centre of pixel minx rounds to it; the width n - 0.5 pixels
  // rounds up to n. Likewise for the rows, from the top.
  const double columns = static_cast<double>(box.maxx - box.minx + 1);
  const double rows = static_cast<double>(box.maxy - box.miny + 1);
  const double xmin = static_cast<double>(box.minx) / xDpi;
  const double xmax = xmin + (columns - 0.5) / xDpi;
  const double ymax = 0.0 - static_cast<double>(box.miny) / yDpi;  // never -0
  const double ymin = ymax - (rows - 0.5) / yDpi;
  char text[200];
  std::snprintf(text, sizeof text, "%.6f,%.6f,%.6f,%.6f", xmin * kMillimetresPerInch,
                ymin * kMillimetresPerInch, xmax * kMillimetresPerInch, ymax * kMillimetresPerInch);
  return text;
}

std::string windowOption(const PixelBox& box, double xDpi, double yDpi) {
  return "--window-mm=" + windowNumbers(box, xDpi, yDpi);
}

ImageWindow windowMillimetres(const PixelBox& box, double xDpi, double yDpi) {
  return parseWindow(windowNumbers(box, xDpi, yDpi), 1.0);
}

ImageWindow printedWindow(const PixelBox& box, double xDpi, double yDpi) {
  return parseWindow(windowNumbers(box, xDpi, yDpi), 1.0 / kMillimetresPerInch);
}
