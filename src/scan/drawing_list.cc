#include "scan/drawing_list.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "geometry/exact_outline.h"
#include "numeric.h"
#include "scan/centre_sampling.h"
#include "scan/edge_outline.h"

namespace {

/// Steps along a cycle of the sort's permutation that a record is asked for ahead.
constexpr int kPermuteAhead = 8;

DrawRecord recordOf(const Polygon& polygon, DrawKind kind) {
  DrawRecord r;
  r.minx = polygon.minx;
  r.miny = polygon.miny;
  r.maxx = polygon.maxx;
  r.maxy = polygon.maxy;
  r.xOffset = polygon.xOffset;
  r.yOffset = polygon.yOffset;
  r.number = polygon.number;
  r.kind = kind;
  r.isPolarityDark = polygon.isPolarityDark;
  return r;
}

std::int64_t rowsOf(const DrawRecord& r) {
  return std::int64_t{r.maxy} - r.miny + 1;
}

/// Charges the prescan budget for a table of `r`'s rows, all empty: what an outline
/// without edges was once scanned into.
void chargeEmptyRows(const DrawRecord& r) {
  chargePrescanBudget(static_cast<std::size_t>(std::max<std::int64_t>(rowsOf(r), 0)));
}

/// The rows of a shape scanned once from its first row into a table of its own.
template <class Outline>
ShapeRef<ScanTable> scannedTable(const Outline& outline, std::int64_t rows) {
  ScanCursor cursor;
  if constexpr (std::is_same_v<Outline, EdgeOutline>) {
    outline.primeEdgeRows(cursor);
  } else {
    outline.primeRows(cursor);
  }
  return buildScanTable(rows, [&](std::vector<int>& row) { outline.scanRow(cursor, row); });
}

}  // namespace

const EdgeOutline& DrawRecord::outline() const {
  return static_cast<const EdgeOutline&>(*shape);
}

const CentreSampledOutline& DrawRecord::subPixel() const {
  return static_cast<const CentreSampledOutline&>(*shape);
}

DrawRecord outlineRecord(Polygon&& polygon) {
  DrawRecord r = recordOf(polygon, DrawKind::Edges);
  if (!polygon.empty()) r.shape = ShapeRef<const EdgeOutline>::make(std::move(polygon.vertices));
  return r;
}

DrawRecord prescannedRecord(Polygon&& polygon) {
  DrawRecord r = recordOf(polygon, DrawKind::Table);
  if (polygon.empty()) return r;
  EdgeOutline outline(std::move(polygon.vertices));
  outline.initialiseScan();
  // An outline that cleaning empties (every vertex on one row) draws nothing: it is left
  // out of merged flash shapes, the bounds and the count like one without vertices.
  if (outline.vertices().empty()) {
    chargeEmptyRows(r);
    return r;
  }
  ShapeRef<ScanTable> table = scannedTable(outline, rowsOf(r));
  // The stored rows replace the edges for good; the cleaned outline stays for maps.
  table->outline = outline.takeVertices();
  r.shape = std::move(table);
  return r;
}

DrawRecord subPixelRecord(ExactContour&& contour, bool isPolarityDark) {
  DrawRecord r;
  r.kind = DrawKind::SubPixel;
  r.isPolarityDark = isPolarityDark;
  auto outline = ShapeRef<const CentreSampledOutline>::make(std::move(contour.points));
  if (outline->coversNothing()) return r;
  r.minx = outline->firstColumn;
  r.maxx = outline->lastColumn;
  r.miny = outline->firstRow;
  r.maxy = outline->lastRow;
  r.shape = std::move(outline);
  return r;
}

DrawRecord prescannedRecord(const DrawRecord& record) {
  if (record.kind != DrawKind::SubPixel || !record.shape) return record;
  DrawRecord r = record;
  ShapeRef<ScanTable> table = scannedTable(record.subPixel(), rowsOf(record));
  table->exactOutline = record.shape.as<const CentreSampledOutline>();
  r.kind = DrawKind::Table;
  r.shape = std::move(table);
  return r;
}

DrawRecord tableRecord(ShapeRef<const ScanTable> table, int minx, int miny, int maxx, int maxy) {
  DrawRecord r;
  r.minx = minx;
  r.miny = miny;
  r.maxx = maxx;
  r.maxy = maxy;
  r.kind = DrawKind::Table;
  r.shape = std::move(table);
  return r;
}

void initialiseScan(const DrawRecord& record) {
  if (record.kind != DrawKind::Edges || !record.shape) return;
  const EdgeOutline& outline = record.outline();
  if (outline.isInitialised()) return;
  outline.initialiseScan();
  // An outline without edges was once scanned as a table of empty rows, and is charged as
  // one so that the budget runs out where it always did.
  if (outline.edges().empty()) chargeEmptyRows(record);
}

void startScan(const DrawRecord& record, ScanCursor& c, int row) {
  c.sidesActive.clear();
  c.yScanline = row;
  c.sideIterator = 0;
  switch (record.kind) {
    case DrawKind::Edges:
      record.outline().startScan(c, row);
      break;
    case DrawKind::SubPixel:
      record.subPixel().startScan(c, row);
      break;
    default:
      break;
  }
}

RowCrossings nextLine(const DrawRecord& record, ScanCursor& c, std::vector<int>& xpairs) {
  if (record.kind == DrawKind::Table)
    return record.table().row(static_cast<std::size_t>(c.yScanline++));
  xpairs.clear();
  if (record.kind == DrawKind::Edges) {
    record.outline().scanRow(c, xpairs);
  } else {
    record.subPixel().scanRow(c, xpairs);
  }
  return {xpairs.data(), xpairs.data() + xpairs.size()};
}

void numberAndPlace(DrawingList& records) {
  int k = 0;
  auto kept = records.begin();
  for (DrawRecord& r : records) {
    if (r.drawsNothing()) continue;
    r.number = k;
    k += r.polygonCount();
    r.minx = saturatingAdd(r.minx, r.xOffset);
    r.maxx = saturatingAdd(r.maxx, r.xOffset);
    r.miny = saturatingAdd(r.miny, r.yOffset);
    r.maxy = saturatingAdd(r.maxy, r.yOffset);
    if (&*kept != &r) *kept = std::move(r);
    ++kept;
  }
  records.erase(kept, records.end());
}

// A counting sort by row when the rows are few beside the records, as on a board; a
// sort of the row keys otherwise. The records then move once each, along the cycles of
// the permutation, so that no second list of them is needed.
void sortByFirstRow(DrawingList& records) {
  const std::size_t n = records.size();
  if (n < 2) return;
  std::vector<std::uint32_t> destination(n);
  int low = INT_MAX;
  int high = INT_MIN;
  for (const DrawRecord& r : records) {
    low = std::min(low, r.miny);
    high = std::max(high, r.miny);
  }
  const std::uint64_t span = static_cast<std::uint64_t>(std::int64_t{high} - low) + 1;
  if (span <= 4 * static_cast<std::uint64_t>(n) + 1024) {
    std::vector<std::uint32_t> start(static_cast<std::size_t>(span) + 1, 0);
    for (const DrawRecord& r : records)
      ++start[static_cast<std::size_t>(std::int64_t{r.miny} - low) + 1];
    for (std::size_t row = 1; row < start.size(); ++row) start[row] += start[row - 1];
    for (std::size_t i = 0; i < n; ++i)
      destination[i] = start[static_cast<std::size_t>(std::int64_t{records[i].miny} - low)]++;
  } else {
    std::vector<std::uint64_t> keys(n);
    for (std::size_t i = 0; i < n; ++i)
      keys[i] =
          (std::uint64_t{static_cast<std::uint32_t>(records[i].miny) ^ 0x80000000u} << 32) | i;
    std::sort(keys.begin(), keys.end());  // the index makes every key distinct: stable
    for (std::size_t k = 0; k < n; ++k)
      destination[keys[k] & 0xFFFFFFFFu] = static_cast<std::uint32_t>(k);
  }
  // The record that goes to each place, and where the places are.
  std::vector<std::uint32_t> source(n);
  std::vector<DrawRecord*> at(n);
  std::size_t i = 0;
  for (DrawRecord& r : records) {
    source[destination[i]] = static_cast<std::uint32_t>(i);
    at[i++] = &r;
  }
  destination.clear();
  destination.shrink_to_fit();
  for (std::size_t start = 0; start < n; ++start) {
    if (source[start] == start) continue;
    DrawRecord held = std::move(*at[start]);
    std::size_t place = start;
    // The records of a cycle lie anywhere: the ones a few steps on are asked for early.
    std::size_t ahead = start;
    for (int k = 0; k < kPermuteAhead; ++k) ahead = source[ahead];
    for (;;) {
      __builtin_prefetch(at[ahead]);
      ahead = source[ahead];
      const std::size_t from = source[place];
      source[place] = static_cast<std::uint32_t>(place);
      if (from == start) {
        *at[place] = std::move(held);
        break;
      }
      *at[place] = std::move(*at[from]);
      place = from;
    }
  }
}
