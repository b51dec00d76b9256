#include "scan/sub_pixel_features.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "geometry/polygon.h"
#include "scan/scan_cursor.h"
#include "scan/scan_table.h"

namespace {

/// Pixels along an outline beyond which a feature is no sub-pixel detail of a real board.
constexpr std::int64_t kMaxBands = std::int64_t{1} << 22;

/// The columns an outline passes through in one pixel row, inclusive.
struct Run {
  double left = HUGE_VAL;
  double right = -HUGE_VAL;
};

bool isThinnerThanAPixel(const std::vector<ExactPoint>& outline) {
  double twiceArea = 0.0;
  double perimeter = 0.0;
  for (std::size_t k = 0; k < outline.size(); ++k) {
    const ExactPoint& p = outline[k];
    const ExactPoint& q = outline[(k + 1) % outline.size()];
    twiceArea += p.x * q.y - q.x * p.y;
    perimeter += std::hypot(q.x - p.x, q.y - p.y);
  }
  return std::fabs(twiceArea) < perimeter;
}

/// The first and the last band [b, b + 1) that the span [low, high] reaches.
std::int64_t firstBand(double low) {
  return static_cast<std::int64_t>(std::floor(low));
}
std::int64_t lastBand(double low, double high) {
  return std::max(firstBand(low), static_cast<std::int64_t>(std::ceil(high)) - 1);
}

/// The point `p` with its axes exchanged when `isSwapped`.
ExactPoint oriented(const ExactPoint& p, bool isSwapped) {
  return isSwapped ? ExactPoint{p.y, p.x} : p;
}

/// For each band [b, b + 1) of the first axis from `first` to `last`, the extent of the
/// outline along the second axis within the band; axes exchanged when `isSwapped`.
std::vector<Run> runsOf(const std::vector<ExactPoint>& outline, bool isSwapped, std::int64_t first,
                        std::int64_t last) {
  std::vector<Run> runs(static_cast<std::size_t>(last - first + 1));
  for (std::size_t k = 0; k < outline.size(); ++k) {
    const ExactPoint p = oriented(outline[k], isSwapped);
    const ExactPoint q = oriented(outline[(k + 1) % outline.size()], isSwapped);
    const double low = std::min(p.x, q.x);
    const double high = std::max(p.x, q.x);
    const std::int64_t to = std::min(lastBand(low, high), last);
    for (std::int64_t b = std::max(firstBand(low), first); b <= to; ++b) {
      // The part of the segment inside the band.
      double y0 = p.y;
      double y1 = q.y;
      if (high > low) {
        const double from = std::max(low, static_cast<double>(b));
        const double until = std::min(high, static_cast<double>(b + 1));
        y0 = p.y + (q.y - p.y) * (from - p.x) / (q.x - p.x);
        y1 = p.y + (q.y - p.y) * (until - p.x) / (q.x - p.x);
      }
      Run& run = runs[static_cast<std::size_t>(b - first)];
      run.left = std::min({run.left, y0, y1});
      run.right = std::max({run.right, y0, y1});
    }
  }
  return runs;
}

/// Whether `drawn` has a pixel in each column from `first` to `last` (each row when
/// `isSwapped`), and whether it has any pixel.
struct Coverage {
  bool isAlongAll;
  bool hasAny;
};

Coverage coverageOf(const DrawRecord& drawn, bool isSwapped, std::int64_t first,
                    std::int64_t last) {
  if (drawn.drawsNothing()) return {false, false};
  std::vector<bool> covered(static_cast<std::size_t>(last - first + 1), false);
  bool hasAny = false;
  initialiseScan(drawn);
  ScanCursor cursor;
  startScan(drawn, cursor, 0);
  std::vector<int> xpairs;
  for (std::int64_t y = drawn.miny; y <= drawn.maxy; ++y) {
    const RowCrossings xs = nextLine(drawn, cursor, xpairs);
    // An empty row may come as two null pointers.
    const std::ptrdiff_t count = xs.last - xs.first;
    for (std::ptrdiff_t k = 0; k + 1 < count; k += 2) {
      hasAny = true;
      const std::int64_t from = isSwapped ? y : std::max<std::int64_t>(xs.first[k], first);
      const std::int64_t to = isSwapped ? y : std::min<std::int64_t>(xs.first[k + 1], last);
      for (std::int64_t b = std::max(from, first); b <= std::min(to, last); ++b)
        covered[static_cast<std::size_t>(b - first)] = true;
    }
  }
  return {std::all_of(covered.begin(), covered.end(), [](bool b) { return b; }), hasAny};
}

}  // namespace

std::vector<ExactPoint> pixelCentresOf(const Polygon& p) {
  std::vector<ExactPoint> centres;
  for (const T_Vertex& v : p.vertices) centres.push_back({v.x + 0.5, v.y + 0.5});
  return centres;
}

// The line runs along the longer side of the outline's box: one pixel across it in each
// band along it, at the middle of the outline's extent in that band. Bands run along the
// first axis and pixels across along the second; for a tall outline the axes exchange.
DrawRecord visibleCompanion(const std::vector<ExactPoint>& outline, const DrawRecord& drawn) {
  if (outline.empty() || drawn.kind == DrawKind::Block) return {};
  double xmin = HUGE_VAL, xmax = -HUGE_VAL, ymin = HUGE_VAL, ymax = -HUGE_VAL;
  for (const ExactPoint& p : outline) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return {};
    xmin = std::min(xmin, p.x);
    xmax = std::max(xmax, p.x);
    ymin = std::min(ymin, p.y);
    ymax = std::max(ymax, p.y);
  }
  // A single point has no size to keep.
  if (xmax == xmin && ymax == ymin) return {};
  const bool isSmall = xmax - xmin < 1.0 && ymax - ymin < 1.0;
  if (!isSmall && !isThinnerThanAPixel(outline)) return {};
  if (ymax - ymin > kMaxBands || xmax - xmin > kMaxBands) return {};
  const bool isSwapped = ymax - ymin > xmax - xmin;
  const double low = isSwapped ? ymin : xmin;
  const double high = isSwapped ? ymax : xmax;
  // The bands whose centres lie in [low, high), as centre sampling takes them: the
  // outline's ends need no pixel of their own.
  std::int64_t first = static_cast<std::int64_t>(std::ceil(low - 0.5));
  std::int64_t last = static_cast<std::int64_t>(std::ceil(high - 0.5)) - 1;
  // The line holds a run and four points per band, as large as a row table of them: it
  // counts against the same budget, before anything is allocated for it.
  chargePrescanBudget(static_cast<std::size_t>(std::max<std::int64_t>(last - first + 1, 1)) * 5);
  std::vector<Run> runs;
  if (isSmall || last < first) {
    first = last = firstBand((low + high) / 2);
    const double across = isSwapped ? (xmin + xmax) / 2 : (ymin + ymax) / 2;
    runs.assign(1, Run{across, across});
  } else {
    runs = runsOf(outline, isSwapped, first, last);
  }
  const Coverage coverage = coverageOf(drawn, isSwapped, first, last);
  // A small feature that draws any pixel keeps it: the one pixel of the rule is there.
  if (isSmall ? coverage.hasAny : coverage.isAlongAll) return {};
  // Along the near side of the pixels, then back along their far side.
  ExactContour contour;
  contour.points.reserve(4 * runs.size());
  const auto add = [&](double b, double across) {
    const ExactPoint q = oriented({b, across}, isSwapped);
    contour.addVertex(q.x, q.y);
  };
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const double b = static_cast<double>(first + static_cast<std::int64_t>(k));
    const double across = std::floor((runs[k].left + runs[k].right) / 2);
    add(b, across);
    add(b + 1, across);
  }
  for (std::size_t k = runs.size(); k-- > 0;) {
    const double b = static_cast<double>(first + static_cast<std::int64_t>(k));
    const double across = std::floor((runs[k].left + runs[k].right) / 2) + 1;
    add(b + 1, across);
    add(b, across);
  }
  return subPixelRecord(std::move(contour), drawn.isPolarityDark);
}
