#include "raster/open_parts.h"

#include <numeric>

void OpenParts::report(const PartMeasure& part, std::vector<Finding>& findings) const {
  if (std::optional<Finding> f = rule.findingOf(part)) findings.push_back(*f);
}

void OpenParts::add(const BandParts& band, std::vector<Finding>& findings) {
  for (const PartMeasure& part : band.complete) report(part, findings);

  // Parts of the band before come first, then the band's own.
  const std::size_t before = open.size();
  std::vector<std::uint32_t> parent(before + band.open.size());
  std::iota(parent.begin(), parent.end(), 0u);
  const auto root = [&](std::uint32_t k) {
    while (parent[k] != k) k = parent[k] = parent[parent[k]];
    return k;
  };
  // Pixels of the two rows that touch, diagonals included; both lists run left to right.
  std::size_t a = 0;
  for (const auto& [x, index] : band.firstRow) {
    while (a < lastRow.size() && lastRow[a].first < x - 1) ++a;
    for (std::size_t b = a; b < lastRow.size() && lastRow[b].first <= x + 1; ++b) {
      const std::uint32_t p = root(lastRow[b].second);
      const std::uint32_t q = root(static_cast<std::uint32_t>(before + index));
      if (p != q) parent[std::max(p, q)] = std::min(p, q);
    }
  }
  std::vector<PartMeasure> joined(parent.size());
  for (std::uint32_t k = 0; k < parent.size(); ++k)
    joined[root(k)].add(k < before ? open[k] : band.open[k - before]);

  // A part goes on when it has pixels on this band's last row.
  std::vector<std::uint32_t> next(parent.size(), UINT32_MAX);
  std::vector<PartMeasure> stillOpen;
  std::vector<std::pair<std::int64_t, std::uint32_t>> stillLastRow;
  for (const auto& [x, index] : band.lastRow) {
    const std::uint32_t r = root(static_cast<std::uint32_t>(before + index));
    if (next[r] == UINT32_MAX) {
      next[r] = static_cast<std::uint32_t>(stillOpen.size());
      stillOpen.push_back(joined[r]);
    }
    stillLastRow.emplace_back(x, next[r]);
  }
  for (std::uint32_t k = 0; k < parent.size(); ++k)
    if (root(k) == k && next[k] == UINT32_MAX) report(joined[k], findings);
  open = std::move(stillOpen);
  lastRow = std::move(stillLastRow);
}
