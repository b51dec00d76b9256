#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "raster/check_finding.h"
#include "raster/residue_parts.h"

/// Joins the parts of a check's residue across the bands of the image, band after band in
/// order from the top: a part on a band's last row and one on the next band's first row
/// that touch are one part, reported once, as a part in one band would be.
class OpenParts {
 public:
  explicit OpenParts(const ResidueRule& rule) : rule(rule) {}

  /// Takes the parts of the next band; the findings of every part that is now whole are
  /// added to `findings`.
  void add(const BandParts& band, std::vector<Finding>& findings);
  /// True when no part waits for a further band.
  bool empty() const { return open.empty(); }

 private:
  void report(const PartMeasure& part, std::vector<Finding>& findings) const;

  const ResidueRule& rule;
  /// The parts on the last row of the band before, and their pixels there.
  std::vector<PartMeasure> open;
  std::vector<std::pair<std::int64_t, std::uint32_t>> lastRow;
};
