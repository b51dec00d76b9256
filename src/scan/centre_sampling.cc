#include "scan/centre_sampling.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "numeric.h"

namespace {

/// Fixed-point coordinates stay within this, so that the products of a crossing fit in
/// 64 bits: beyond it a coordinate saturates (4 million pixels, far past any image).
constexpr std::int64_t kMaxFixed = std::int64_t{1} << 30;
constexpr std::int64_t kHalfPixel = kSubPixel / 2;

/// The fixed-point value nearest to `v` pixels, saturated; NaN gives 0.
std::int64_t toFixed(double v) {
  // subPixelSteps in integers where the steps fit: the truncation, one less below zero,
  // is the floor without a call.
  const double halfUp = v * kSubPixel + 0.5;
  constexpr double kFits = static_cast<double>(2 * kMaxFixed);
  if (halfUp > -kFits && halfUp < kFits) {
    std::int64_t f = static_cast<std::int64_t>(halfUp);
    if (static_cast<double>(f) > halfUp) --f;
    return std::clamp(f, -kMaxFixed, kMaxFixed);
  }
  if (std::isnan(v)) return 0;
  const double f = subPixelSteps(v);
  return static_cast<std::int64_t>(
      std::clamp(f, -static_cast<double>(kMaxFixed), static_cast<double>(kMaxFixed)));
}

/// The first row or column whose centre lies at or beyond the fixed-point coordinate v:
/// ceil((v - half) / kSubPixel), as a shift since kSubPixel is a power of two and the
/// shift of a negative value floors.
int firstCentreFrom(std::int64_t v) {
  constexpr int kSubPixelBits = 8;
  static_assert(kSubPixel == std::int64_t{1} << kSubPixelBits);
  return static_cast<int>((v - kHalfPixel + kSubPixel - 1) >> kSubPixelBits);
}

std::int64_t centreOf(int row) {
  return std::int64_t{row} * kSubPixel + kHalfPixel;
}

}  // namespace

int CentreSampledOutline::Edge::firstRow() const {
  return firstCentreFrom(y0);
}

int CentreSampledOutline::Edge::lastRow() const {
  return firstCentreFrom(y1) - 1;
}

// The numerator and its growth per row stay below 2^62: coordinates are within 2^30.
SubPixelEdge CentreSampledOutline::Edge::at(int row) const {
  SubPixelEdge e{};
  const std::int64_t dx = std::int64_t{x1} - x0;
  const std::int64_t dy = std::int64_t{y1} - y0;
  e.denominator = kSubPixel * dy;
  const std::int64_t n = x0 * dy + (centreOf(row) - y0) * dx;
  e.column = ceilDiv(n, e.denominator);
  e.error = e.column * e.denominator - n;
  const std::int64_t growth = kSubPixel * dx;
  e.step = floorDiv(growth, e.denominator);
  e.remainder = growth - e.step * e.denominator;
  e.lastRow = lastRow();
  return e;
}

CentreSampledOutline::CentreSampledOutline(std::vector<ExactPoint> contour)
    : points(std::move(contour)) {
  // toFixed keeps the order of all but NaN, so the bounds are those of the extreme points.
  double minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
  bool hasNaN = false;
  for (const ExactPoint& p : points) {
    hasNaN |= std::isnan(p.x) || std::isnan(p.y);
    minx = std::min(minx, p.x);
    miny = std::min(miny, p.y);
    maxx = std::max(maxx, p.x);
    maxy = std::max(maxy, p.y);
  }
  std::int64_t fixedBounds[4] = {kMaxFixed, kMaxFixed, -kMaxFixed, -kMaxFixed};
  if (hasNaN) {
    for (const ExactPoint& p : points) {
      fixedBounds[0] = std::min(fixedBounds[0], toFixed(p.x));
      fixedBounds[1] = std::min(fixedBounds[1], toFixed(p.y));
      fixedBounds[2] = std::max(fixedBounds[2], toFixed(p.x));
      fixedBounds[3] = std::max(fixedBounds[3], toFixed(p.y));
    }
  } else if (!points.empty()) {
    fixedBounds[0] = std::min(fixedBounds[0], toFixed(minx));
    fixedBounds[1] = std::min(fixedBounds[1], toFixed(miny));
    fixedBounds[2] = std::max(fixedBounds[2], toFixed(maxx));
    fixedBounds[3] = std::max(fixedBounds[3], toFixed(maxy));
  }
  firstColumn = firstCentreFrom(fixedBounds[0]);
  firstRow = firstCentreFrom(fixedBounds[1]);
  lastColumn = firstCentreFrom(fixedBounds[2]) - 1;
  lastRow = firstCentreFrom(fixedBounds[3]) - 1;
}

const std::vector<CentreSampledOutline::Edge>& CentreSampledOutline::builtEdges() const {
  if (!edgesReady.load(std::memory_order_acquire)) {
    std::call_once(edgesBuilt, [this] {
      buildEdges();
      edgesReady.store(true, std::memory_order_release);
    });
  }
  return edges;
}

void CentreSampledOutline::buildEdges() const {
  if (coversNothing()) return;
  struct Fixed {
    std::int64_t x;
    std::int64_t y;
  };
  const auto fixed = [](const ExactPoint& p) { return Fixed{toFixed(p.x), toFixed(p.y)}; };
  // The edges are built and counted per row in scratch arrays kept by the thread, so an
  // outline allocates its exact edge array only.
  thread_local std::vector<Edge> built;
  thread_local std::vector<std::size_t> rowStart;
  built.clear();
  Fixed b = fixed(points.back());
  for (const ExactPoint& p : points) {
    Fixed a = b;
    b = fixed(p);
    if (a.y == b.y) continue;  // horizontal edges cross no row centre
    Fixed top = a.y < b.y ? a : b;
    Fixed bottom = a.y < b.y ? b : a;
    const Edge e{static_cast<std::int32_t>(top.x - kHalfPixel), static_cast<std::int32_t>(top.y),
                 static_cast<std::int32_t>(bottom.x - kHalfPixel),
                 static_cast<std::int32_t>(bottom.y)};
    if (e.firstRow() > e.lastRow()) continue;  // between two row centres
    built.push_back(e);
  }
  // Stably by first row: counted per row when the rows are few beside the edges (every
  // edge's rows lie within the outline's), merged otherwise.
  const std::size_t rows = static_cast<std::size_t>(std::int64_t{lastRow} - firstRow + 1);
  if (rows > 4 * built.size() + 64) {
    std::stable_sort(built.begin(), built.end(),
                     [](const Edge& a, const Edge& b) { return a.firstRow() < b.firstRow(); });
    edges.assign(built.begin(), built.end());
    return;
  }
  rowStart.assign(rows + 1, 0);
  for (const Edge& e : built) ++rowStart[e.firstRow() - firstRow + 1];
  for (std::size_t r = 1; r < rows; ++r) rowStart[r] += rowStart[r - 1];
  edges.resize(built.size());
  for (const Edge& e : built) edges[rowStart[e.firstRow() - firstRow]++] = e;
}

void CentreSampledOutline::startScan(ScanCursor& c, int row) const {
  const std::vector<Edge>& edges = builtEdges();
  c.subPixelActive.clear();
  c.yScanline = row;
  c.sideIterator = 0;
  const int y = firstRow + row;
  for (; c.sideIterator < edges.size() && edges[c.sideIterator].firstRow() < y; ++c.sideIterator)
    if (edges[c.sideIterator].lastRow() >= y)
      c.subPixelActive.push_back(edges[c.sideIterator].at(y));
  primeRows(c);
}

// Before its first edge a scan reads no edge, so that preparing a scan leaves the building
// of the edges to the scan's first row.
void CentreSampledOutline::primeRows(ScanCursor& c) const {
  c.firstEdgeRow = firstRow;
  if (c.sideIterator == 0) {
    c.nextStartRow = firstRow;
    return;
  }
  c.nextStartRow = c.sideIterator < edges.size() ? edges[c.sideIterator].firstRow() : INT64_MAX;
}

void CentreSampledOutline::scanRow(ScanCursor& c, std::vector<int>& xpairs) const {
  const int y = c.firstEdgeRow + c.yScanline++;
  if (c.nextStartRow <= y) {
    const std::vector<Edge>& edges = builtEdges();
    for (; c.sideIterator < edges.size() && edges[c.sideIterator].firstRow() <= y; ++c.sideIterator)
      c.subPixelActive.push_back(edges[c.sideIterator].at(y));
    primeRows(c);
  }
  std::vector<SubPixelEdge>& active = c.subPixelActive;
  // Most rows of most outlines cross two edges that go on: one span, without the general
  // pass over the edges.
  if (active.size() == 2 && y <= active[0].lastRow && y <= active[1].lastRow) {
    if (active[1].column < active[0].column) std::swap(active[0], active[1]);
    const int left = static_cast<int>(active[0].column);
    const int right = static_cast<int>(active[1].column);
    if (left != right) {
      xpairs.push_back(left);
      xpairs.push_back(right - 1);
    }
    active[0].advance();
    active[1].advance();
    return;
  }
  emitCentreCrossings(active, y, xpairs);

  // Crossing columns pair up into spans [left, right): the driver fills inclusive pairs.
  std::size_t out = 0;
  for (std::size_t i = 0; i + 1 < xpairs.size(); i += 2) {
    if (xpairs[i] == xpairs[i + 1]) continue;
    xpairs[out++] = xpairs[i];
    xpairs[out++] = xpairs[i + 1] - 1;
  }
  xpairs.resize(out);
}
