#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "raster/check_finding.h"
#include "raster/check_strips.h"

/// Where image pixels lie in the coordinates of the files: a finding is placed there.
struct FilePlace {
  /// Added to a file's pixel x to give the image column; the pixel y of image row 0.
  std::int64_t xOffset = 0;
  std::int64_t topRow = 0;
  double dpi = 2400.0;
  double scaleX = 1.0;
  double scaleY = 1.0;
  /// --exact-size: pixel k covers [k, k + 1), so its centre is k + 1/2; otherwise pixel k
  /// holds the coordinates that round to k.
  bool centreSampled = false;

  /// The file coordinates, in millimetres, of the centre of image column `column` and row
  /// `row`; half a pixel more or less gives their edges.
  double xAt(double column) const;
  double yAt(double row) const;
};

/// What the checks report, as the lines of the run's output.
class CheckReport {
 public:
  CheckReport(const CheckSizes& sizes, const FilePlace& place, const std::string& label)
      : sizes(sizes), place(place), label(label) {}

  /// The warning line of `f`, as "(label) Warning: width 0.082 mm below 0.100 mm at
  /// (12.345, 67.890) mm".
  std::string warning(const Finding& f) const;
  /// What -v adds below it: the value in pixels and the bounding box.
  std::string detail(const Finding& f) const;
  /// The counts of the findings, by kind, of the checks that ran.
  std::string summary(const std::vector<Finding>& findings) const;
  /// The findings as --report gives them: the diameters, the counts by kind, and every
  /// finding with its kind, its class, its value, its centre and its box.
  nlohmann::ordered_json json(const std::vector<Finding>& findings) const;

 private:
  double millimetres(double pixels) const { return pixels / place.dpi * 25.4; }

  CheckSizes sizes;
  FilePlace place;
  std::string label;
};
