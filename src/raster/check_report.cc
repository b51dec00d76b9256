/*
 * Words the findings of the width, spacing and acute angle checks as warnings, details, a summary
 * line and JSON. Pixel positions pass through FilePlace, which undoes offset, resolution and scale
 * to give millimetres with y upwards; sizes pass through millimetres(). Findings are listed in the
 * order given, so the caller sorts them first if order matters.
 */
#include "raster/check_report.h"

#include <cstdio>

#include "output/run_report.h"
#include "raster/residue_parts.h"

namespace {

constexpr double kMillimetresPerInch = 25.4;

/// printf into a string.
template <typename... Args>
std::string formatted(const char* format, Args... args) {
  // Longer text is cut to 511 characters. Arguments go through C varargs, so strings must be
  // passed as C strings.
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

/// `v` with -0 made 0, so that a coordinate never prints as "-0.000".
double unsignedZero(double v) {
  // Adding +0.0 to -0.0 gives +0.0 under IEEE rounding and changes no other value.
  return v + 0.0;
}

}  // namespace

double FilePlace::xAt(double column) const {
  const double x = column - static_cast<double>(xOffset) + (centreSampled ? 0.5 : 0.0);
  // A scale of 0 counts as 1, which avoids dividing by it. At 2400 dpi, x = 240 with scale 1 gives
  // 2.54 mm.
  return unsignedZero(x / (dpi * (scaleX != 0 ? scaleX : 1.0)) * kMillimetresPerInch);
}

double FilePlace::yAt(double row) const {
  // Image rows grow downwards, the files' y upwards.
  const double y = row + static_cast<double>(topRow) + (centreSampled ? 0.5 : 0.0);
  // The negation turns a y of 0 into -0, which unsignedZero undoes.
  return unsignedZero(-y / (dpi * (scaleY != 0 ? scaleY : 1.0)) * kMillimetresPerInch);
}

std::string CheckReport::warning(const Finding& f) const {
  // Halving in floating point keeps half pixels: columns 10 to 13 have their middle at 11.5.
  const double x =
      place.xAt((static_cast<double>(f.box.minx) + static_cast<double>(f.box.maxx)) / 2);
  const double y =
      place.yAt((static_cast<double>(f.box.miny) + static_cast<double>(f.box.maxy)) / 2);
  const char* file = label.c_str();
  switch (f.kind) {
    case Finding::ACUTE_ANGLE:
      return formatted(
          "(%s) Warning: acute %sangle %d degrees below %.0f degrees at (%.3f, %.3f) mm", file,
          f.inLight ? "space " : "", f.value, kAcuteAngleDegrees, x, y);
    case Finding::WIDTH:
    case Finding::SPACE:
      break;
  }
  const bool space = f.kind == Finding::SPACE;
  return formatted("(%s) Warning: %s %.3f mm below %.3f mm at (%.3f, %.3f) mm", file,
                   space ? "space" : "width", millimetres(f.value),
                   millimetres(space ? sizes.space : sizes.width), x, y);
}

std::string CheckReport::detail(const Finding& f) const {
  // Box limits are inclusive pixel indices, so half a pixel is added on each side: column 10 alone
  // spans 9.5 to 10.5. maxy goes with the first corner because y changes sign in the file.
  const std::string box = formatted("box (%.3f, %.3f) to (%.3f, %.3f) mm",
                                    place.xAt(static_cast<double>(f.box.minx) - 0.5),
                                    place.yAt(static_cast<double>(f.box.maxy) + 0.5),
                                    place.xAt(static_cast<double>(f.box.maxx) + 0.5),
                                    place.yAt(static_cast<double>(f.box.miny) - 0.5));
  if (f.kind == Finding::ACUTE_ANGLE) return "  " + box;
  return formatted("  %d pixels, ", f.value) + box;
}

std::string CheckReport::summary(const std::vector<Finding>& findings) const {
  unsigned counts[3] = {0, 0, 0};
  // The kind is the index, so a new enumerator needs a larger array here and in json().
  for (const Finding& f : findings) ++counts[f.kind];
  std::string text = "(" + label + ") Check: ";
  if (sizes.width > 0) text += formatted("%u width, ", counts[Finding::WIDTH]);
  if (sizes.space > 0) text += formatted("%u space, ", counts[Finding::SPACE]);
  // The last two joined by "and".
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, ", ") == 0) text.erase(text.size() - 2);
  // With both checks on, this gives "3 width, 2 space and 1 acute angle findings". With neither,
  // the text still ends in "Check: " and needs no joining.
  if (sizes.width > 0 || sizes.space > 0) text += " and ";
  return text + formatted("%u acute angle findings", counts[Finding::ACUTE_ANGLE]);
}

nlohmann::ordered_json CheckReport::json(const std::vector<Finding>& findings) const {
  // ordered_json keeps insertion order, so the order of these assignments is the order of the
  // keys.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // A check with no diameter is reported as null rather than 0.
  const auto diameter = [&](double pixels) {
    return pixels > 0 ? nlohmann::ordered_json(reportFigure(millimetres(pixels)))
                      : nlohmann::ordered_json();
  };
  out["widthMm"] = diameter(sizes.width);
  out["spaceMm"] = diameter(sizes.space);
  unsigned counts[3] = {0, 0, 0};
  for (const Finding& f : findings) ++counts[f.kind];
  out["counts"] = {{"width", counts[Finding::WIDTH]},
                   {"space", counts[Finding::SPACE]},
                   {"acuteAngle", counts[Finding::ACUTE_ANGLE]}};
  // Made an array explicitly, so that no findings gives [] and not null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Finding& f : findings) {
    nlohmann::ordered_json item;
    item["kind"] = f.kind == Finding::WIDTH   ? "width"
                   : f.kind == Finding::SPACE ? "space"
                                              : "acute angle";
    item["class"] = f.inLight ? "light" : "dark";
    // The value of an acute angle is in degrees and must not be converted as a length.
    if (f.kind == Finding::ACUTE_ANGLE) {
      item["degrees"] = f.value;
    } else {
      item["mm"] = reportFigure(millimetres(f.value));
      item["pixels"] = f.value;
    }
    const double minx = static_cast<double>(f.box.minx), maxx = static_cast<double>(f.box.maxx);
    const double miny = static_cast<double>(f.box.miny), maxy = static_cast<double>(f.box.maxy);
    item["centreMm"] = {reportFigure(place.xAt((minx + maxx) / 2)),
                        reportFigure(place.yAt((miny + maxy) / 2))};
    item["boxMm"] = {reportFigure(place.xAt(minx - 0.5)), reportFigure(place.yAt(maxy + 0.5)),
                     reportFigure(place.xAt(maxx + 0.5)), reportFigure(place.yAt(miny - 0.5))};
    // Raw image indices, top row first, unlike boxMm, which starts from maxy.
    item["boxPixels"] = {f.box.minx, f.box.miny, f.box.maxx, f.box.maxy};
    list.push_back(item);
  }
  out["findings"] = list;
  return out;
}
