#include "geometry/polygon.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "geometry/exact_outline.h"
#include "geometry/far_arc.h"
#include "scan/centre_sampling.h"
#include "scan/zero_width.h"

namespace {

// Entries (rows plus x values) that later prescans may still store. The readers of
// several inputs prescan at the same time: each checks against what was left when it
// started and takes its entries at the end, if they are still there.
std::atomic<std::size_t> prescanBudgetLeft{kDefaultPrescanBudget};

// The first corner of a rectangle, rounded once; the size is rounded on its own so that
// the pixel width of a rectangle does not depend on where it lies.
int rectangleCorner(double centre, double size) {
  return floorToInt((centre + 0.5) + (-0.5 * size));
}

// Round half up of offset + origin, the half added to the offset before the origin.
int roundHalfUpAbout(double offset, double origin) {
  return floorToInt(offset + 0.5 + origin);
}

// Arcs are drawn as chords. A chord may stray from its arc by up to half a pixel, which
// no large arc shows; below kFullDeviationRadius the allowance is in proportion to the
// radius, so small circles keep their number of chords per turn (about 38), down to a
// floor below which tiny circles get fewer.
/// Pixels a chord may stray from an arc of kFullDeviationRadius or more.
constexpr double kMaxChordDeviation = 0.5;
/// Radius in pixels from which a chord may stray the whole kMaxChordDeviation.
constexpr double kFullDeviationRadius = 150;
/// The smallest deviation allowed, in pixels.
constexpr double kMinChordDeviation = 0.01;
/// Smaller radii are raised to this, in pixels: the chord rule needs a radius well above
/// the deviation.
constexpr double kMinArcRadius = 0.5;
/// Most points of one arc. Only radii far beyond any image reach it; their coordinates
/// saturate anyway.
constexpr int kMaxArcPoints = 1 << 20;
/// Arcs of up to this many points are computed point by point wherever they lie.
constexpr double kArcPointsAlwaysComputed = 4096;
/// Most points of an arc that leaves the int range, so that point indices stay exact in
/// a double.
constexpr double kMaxFarArcPoints = 1099511627776.0;  // 2^40

// Largest half chord angle whose sagitta stays within the permitted deviation; raises
// tiny radii to kMinArcRadius.
double halfChordAngle(double& radius) {
  double deviaion;
  if (radius < kMinArcRadius) {
    radius = kMinArcRadius;
    deviaion = kMinChordDeviation;
  } else if (radius < kFullDeviationRadius) {
    deviaion = std::max(radius / kFullDeviationRadius * kMaxChordDeviation, kMinChordDeviation);
  } else {
    deviaion = kMaxChordDeviation;
  }
  return std::acos(1 - deviaion / radius);
}

// Widens the inclusive bounds of `p` so that they hold every vertex of `added`.
void widenBounds(Polygon& p, const std::vector<T_Vertex>& added) {
  for (const T_Vertex& v : added) {
    p.minx = std::min(p.minx, v.x);
    p.miny = std::min(p.miny, v.y);
    p.maxx = std::max(p.maxx, v.x);
    p.maxy = std::max(p.maxy, v.y);
  }
}

}  // namespace

void resetPrescanBudget(std::size_t entries) {
  prescanBudgetLeft = entries;
}

void numberAndPlace(std::list<Polygon>& polygons) {
  int k = 0;
  // One pass: the list is long and its nodes lie apart.
  for (auto it = polygons.begin(); it != polygons.end();) {
    if (it->drawsNothing()) {
      it = polygons.erase(it);
      continue;
    }
    Polygon& p = *it++;
    p.number = k;
    k += p.polygonCount;
    p.minx = saturatingAdd(p.minx, p.xOffset);
    p.maxx = saturatingAdd(p.maxx, p.xOffset);
    p.miny = saturatingAdd(p.miny, p.yOffset);
    p.maxy = saturatingAdd(p.maxy, p.yOffset);
  }
}

void sortByFirstRow(std::list<Polygon>& polygons) {
  std::vector<std::pair<int, std::list<Polygon>::iterator>> rows;
  rows.reserve(polygons.size());
  for (auto it = polygons.begin(); it != polygons.end(); ++it) rows.emplace_back(it->miny, it);
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::list<Polygon> sorted;
  for (const auto& row : rows) sorted.splice(sorted.end(), polygons, row.second);
  polygons.swap(sorted);
}

void attachExactOutline(Polygon& polygon, ExactContour&& contour) {
  auto outline = std::make_shared<const CentreSampledOutline>(std::move(contour.points));
  if (outline->coversNothing()) return;
  polygon.minx = outline->firstColumn;
  polygon.maxx = outline->lastColumn;
  polygon.miny = outline->firstRow;
  polygon.maxy = outline->lastRow;
  polygon.exactOutline = std::move(outline);
}

void rotateCoordinates(double& X, double& Y, double radian) {
  const double x = X;
  const double y = Y;
  X = x * std::cos(radian) - y * std::sin(radian);
  Y = y * std::cos(radian) + x * std::sin(radian);
}

Polygon::Polygon()
    : isPrescanned(false),
      miny(INT_MAX),
      minx(INT_MAX),
      maxx(INT_MIN),
      maxy(INT_MIN),
      xOffset(0),
      yOffset(0),
      number(0),
      isPolarityDark(true) {}

void Polygon::addVertex(int x, int y) {
  addVertex(std::vector<T_Vertex>{T_Vertex(x, y)});
}

void Polygon::addVertex(double x, double y) {
  addVertex(roundHalfUp(x), roundHalfUp(y));
}

void Polygon::addVertex(const std::vector<T_Vertex>& newVertices) {
  if (!vertices) vertices = std::make_shared<std::vector<T_Vertex>>();
  if (vertices->empty()) updateMinMax();
  vertices->insert(vertices->end(), newVertices.begin(), newVertices.end());
  // The bounds are current before every append, so widening them by the new vertices
  // equals recomputing them, without the quadratic cost for outlines built point by point.
  widenBounds(*this, newVertices);
}

void Polygon::addRectangle(double x_size, double y_size, double x0, double y0) {
  const int x1 = rectangleCorner(x0, x_size);
  const int y1 = rectangleCorner(y0, y_size);
  const int x2 = saturatingAdd(x1, roundHalfUp(x_size));
  const int y2 = saturatingAdd(y1, roundHalfUp(y_size));
  addVertex({T_Vertex(x1, y1), T_Vertex(x2, y1), T_Vertex(x2, y2), T_Vertex(x1, y2)});
}

void Polygon::addRegularPolygon(double vertex_radius, double start_angle, int num_sides, double x0,
                                double y0) {
  if (num_sides <= 2) return;
  const double step = kTwoPi / num_sides;
  std::vector<T_Vertex> corners;
  corners.reserve(num_sides);
  double theta = start_angle;
  for (int i = 0; i < num_sides; ++i) {
    corners.emplace_back(roundHalfUpAbout(vertex_radius * std::cos(theta), x0),
                         roundHalfUpAbout(vertex_radius * std::sin(theta), y0));
    theta += step;
  }
  addVertex(corners);
}

void Polygon::addArc(double start_angle, double end_angle, double radius, double x0, double y0,
                     bool clockwise) {
  if (std::isnan(radius)) return;
  const double h = halfChordAngle(radius);
  const double arc = arcLength(start_angle, end_angle, clockwise);
  const double count = std::ceil(arc / (2 * h));
  if (!std::isfinite(count) || count <= 1) return;
  // From the angle the arc length was measured from: the same angle as start_angle, but
  // the sums that follow, and so the chord points, depend on which value is used.
  const double theta0 = normalisedAngle(start_angle);
  const double sweep = clockwise ? -arc : arc;
  std::vector<T_Vertex> points;
  T_Vertex previous(INT_MIN, INT_MIN);
  ChordPoints chords{theta0, 0.0, radius, x0, y0};
  if (count > kArcPointsAlwaysComputed && !staysInIntRange(chords, theta0, theta0 + sweep)) {
    const double n = std::min(count, kMaxFarArcPoints);
    chords.step = sweep / (n - 1);
    addFarArcPoints(points, previous, chords, n - 1);
    addVertex(points);
    return;
  }

  const int N = static_cast<int>(std::min(count, static_cast<double>(kMaxArcPoints)));
  const double step = sweep / (N - 1);
  double theta = theta0;
  for (int i = 0; i < N; ++i) {
    const int x = floorToInt(radius * std::cos(theta) + x0);
    const int y = floorToInt(radius * std::sin(theta) + y0);
    theta += step;
    if (x == previous.x && y == previous.y) continue;
    points.emplace_back(x, y);
    previous = T_Vertex(x, y);
  }
  addVertex(points);
}

void Polygon::shift(int x_offset, int y_offset) {
  if (empty()) return;
  for (T_Vertex& v : *vertices) {
    v.x = saturatingAdd(v.x, x_offset);
    v.y = saturatingAdd(v.y, y_offset);
  }
  updateMinMax();
}

void Polygon::shift(double x_offset, double y_offset) {
  shift(roundHalfUp(x_offset), roundHalfUp(y_offset));
}

void Polygon::rotate(double radian) {
  if (empty()) return;
  for (T_Vertex& v : *vertices) {
    double X = v.x;
    double Y = v.y;
    rotateCoordinates(X, Y, radian);
    v.x = rotateRound(X);
    v.y = rotateRound(Y);
  }
  updateMinMax();
}

void Polygon::scale(double scaleX, double scaleY) {
  if (empty()) return;
  for (T_Vertex& v : *vertices) {
    v.x = floorToInt(v.x * scaleX);
    v.y = floorToInt(v.y * scaleY);
  }
  updateMinMax();
}

void Polygon::updateMinMax() {
  minx = INT_MAX;
  miny = INT_MAX;
  maxx = INT_MIN;
  maxy = INT_MIN;
  if (vertices) widenBounds(*this, *vertices);
}

bool Polygon::empty() const {
  return !vertices || vertices->empty();
}

void Polygon::initialiseScan(bool isPrescan) {
  if (!isPrescanned && exactOutline) {
    // A sub-pixel outline has its edges from the start.
    if (isPrescan) prescan();
  } else if (!isPrescanned) {
    if (empty()) return;
    buildSides();
    if (sides.empty() || isPrescan) prescan();
  }
  cursor = ScanCursor();
  primeEdgeRows(cursor);
}

void Polygon::nextLine(std::vector<int>& xpairs) {
  if (!isPrescanned) {
    scanRow(cursor, xpairs);
    return;
  }
  const RowCrossings row = scanNext(cursor, xpairs);
  xpairs.assign(row.first, row.last);
}

void Polygon::startScan(ScanCursor& c, int row) const {
  c.sidesActive.clear();
  c.yScanline = row;
  c.sideIterator = 0;
  if (isPrescanned) return;
  if (exactOutline) {
    exactOutline->startScan(c, row);
    return;
  }
  if (sides.empty()) return;
  c.sideIterator = activeAbove(sides, saturatingAdd(sides.front().start->y, row), c.sidesActive);
  primeEdgeRows(c);
}

void Polygon::primeEdgeRows(ScanCursor& c) const {
  if (exactOutline) {
    exactOutline->primeRows(c);
    return;
  }
  if (sides.empty()) return;
  c.firstEdgeRow = sides.front().start->y;
  c.nextStartRow = c.sideIterator < sides.size() ? sides[c.sideIterator].start->y : INT64_MAX;
}

RowCrossings Polygon::scanNext(ScanCursor& c, std::vector<int>& xpairs) const {
  if (!isPrescanned) {
    xpairs.clear();
    scanRow(c, xpairs);
    return {xpairs.data(), xpairs.data() + xpairs.size()};
  }
  const ScanTable& table = *scanData;
  const std::size_t row = static_cast<std::size_t>(c.yScanline++);
  // Rows past the table (a caller reading beyond maxy) are empty rather than undefined.
  if (row + 1 >= table.rowStart.size()) return {nullptr, nullptr};
  const int* xs = table.xs.data();
  return {xs + table.rowStart[row], xs + table.rowStart[row + 1]};
}

void Polygon::buildSides() {
  sides.clear();
  appendSides(*vertices, sides);
  std::stable_sort(sides.begin(), sides.end());
}

void Polygon::prescan() {
  cursor = ScanCursor();
  primeEdgeRows(cursor);
  // Checked before anything is allocated: absurd bounds must not reach the allocator.
  const std::int64_t rows = std::max<std::int64_t>(std::int64_t{maxy} - miny + 1, 0);
  const std::size_t budget = prescanBudgetLeft.load();
  if (static_cast<std::uint64_t>(rows) > budget) throw std::bad_alloc();
  const std::size_t rowCount = static_cast<std::size_t>(rows);

  auto table = std::make_shared<ScanTable>();
  table->rowStart.reserve(rowCount + 1);
  table->rowStart.push_back(0);
  // Most outlines cross each row twice.
  table->xs.reserve(std::min(2 * rowCount, budget - rowCount));
  std::vector<int> row;
  for (std::size_t r = 0; r < rowCount; ++r) {
    row.clear();
    scanRow(cursor, row);
    if (rowCount + table->xs.size() + row.size() > budget) throw std::bad_alloc();
    table->xs.insert(table->xs.end(), row.begin(), row.end());
    table->rowStart.push_back(table->xs.size());
  }
  const std::size_t used = rowCount + table->xs.size();
  for (std::size_t left = prescanBudgetLeft.load();;) {
    if (used > left) throw std::bad_alloc();
    if (prescanBudgetLeft.compare_exchange_weak(left, left - used)) break;
  }

  scanData = std::move(table);
  isPrescanned = true;
  // The stored rows replace the edges for good.
  zeroWidthFree.reset();
  sides.clear();
  sides.shrink_to_fit();
  cursor = ScanCursor();
}

void Polygon::scanRow(ScanCursor& c, std::vector<int>& xpairs) const {
  if (exactOutline) {
    exactOutline->scanRow(c, xpairs);
    return;
  }
  if (sides.empty()) {  // an outline without edges crosses no row
    ++c.yScanline;
    return;
  }
  const int y = saturatingAdd(c.firstEdgeRow, c.yScanline);
  // Most rows start no edge.
  if (c.nextStartRow == y) {
    c.sideIterator = activateEdges(sides, c.sideIterator, y, c.sidesActive);
    primeEdgeRows(c);
  }
  emitCrossings(c.sidesActive, y, xpairs);
  if (xpairs.size() % 2 != 0) mendUnpairedRow(y, xpairs);
  ++c.yScanline;
}

// A zero-width spike or cut-in that meets a row with horizontal edges can leave the row
// with a crossing that has no partner, and the pairs after it shift. Such a row is taken
// from the outline without its zero-width parts. Rows that pair up are never recomputed,
// so they keep their pixels; a row the mend cannot pair up either stays as it was.
void Polygon::mendUnpairedRow(int y, std::vector<int>& xpairs) const {
  std::shared_ptr<const ZeroWidthFreeOutline> outline = std::atomic_load(&zeroWidthFree);
  if (!outline) {
    // Strips scanned at once may all meet their first unpaired row together; the outline
    // is built once and the others wait for it. Builds are rare, so one lock serves all.
    static std::mutex building;
    const std::lock_guard<std::mutex> lock(building);
    outline = std::atomic_load(&zeroWidthFree);
    if (!outline) {
      outline = std::make_shared<const ZeroWidthFreeOutline>(*vertices);
      std::atomic_store(&zeroWidthFree, outline);
    }
  }
  std::vector<int> mended;
  outline->appendRow(y, mended);
  if (mended.size() % 2 == 0) xpairs = std::move(mended);
}
