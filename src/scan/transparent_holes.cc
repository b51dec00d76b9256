/*
 * Turns an ordered list of dark and clear parts into one dark row table. For each output row,
 * every part that covers it yields its crossings, which are added to or cut from a running list of
 * spans, and the spans left become the row. The table is then trimmed to the rows that hold pixels
 * and wrapped in a record with tight bounds.
 */
#include "scan/transparent_holes.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

/// The pixels of one row: sorted, disjoint, inclusive spans with gaps between them.
using Spans = std::vector<std::pair<int, int>>;

// Rebuilds the list in one pass. The new span is held back while it may still grow and placed
// before the first span beyond it, or at the end. With {2,4} and {8,9}, adding 5 to 6 gives {2,6}
// and {8,9}, while adding 5 to 7 closes the gap and gives {2,9}.
void addSpan(Spans& spans, int left, int right) {
  Spans result;
  result.reserve(spans.size() + 1);
  bool placed = false;
  for (const auto& s : spans) {
    // Touching spans merge as well: they cover adjacent pixels.
    if (std::int64_t{s.second} + 1 < left) {
      result.push_back(s);
    } else if (std::int64_t{right} + 1 < s.first) {
      if (!placed) result.emplace_back(left, right);
      placed = true;
      result.push_back(s);
    } else {
      left = std::min(left, s.first);
      right = std::max(right, s.second);
    }
  }
  if (!placed) result.emplace_back(left, right);
  spans = std::move(result);
}

// Cuts left to right, both inclusive, out of each span it meets: {2,9} without 4 to 6 leaves {2,3}
// and {7,9}. Only one span can be split in two, hence the single extra place reserved.
void removeSpan(Spans& spans, int left, int right) {
  Spans result;
  result.reserve(spans.size() + 1);
  for (const auto& s : spans) {
    if (s.second < left || s.first > right) {
      result.push_back(s);
      continue;
    }
    if (s.first < left) result.emplace_back(s.first, left - 1);
    if (s.second > right) result.emplace_back(right + 1, s.second);
  }
  spans = std::move(result);
}

/// A part being read row by row.
struct PartScan {
  const DrawRecord* part;
  ScanCursor cursor;
  // The row of the composed shape on which the part's own miny falls, its offset included.
  int firstRow;
};

}  // namespace

bool hasTransparentParts(const DrawingList& polygons) {
  return std::any_of(polygons.begin(), polygons.end(), [](const DrawRecord& p) {
    return !p.isPolarityDark && p.kind != DrawKind::Block && !p.drawsNothing();
  });
}

ShapeRef<ScanTable> composedRows(const DrawingList& parts, int& miny, int& maxy) {
  std::vector<PartScan> scans;
  miny = INT_MAX;
  maxy = INT_MIN;
  for (const DrawRecord& p : parts) {
    // No outline: nothing to add or remove. A cleaned-away outline still spans its rows,
    // as the table of empty rows it was once scanned into did.
    const bool isScanned =
        !p.drawsNothing() && (p.kind == DrawKind::Table || p.kind == DrawKind::SubPixel);
    if (!isScanned && !p.isCleanedAway()) continue;
    const int first = saturatingAdd(p.miny, p.yOffset);
    if (isScanned) {
      scans.push_back({&p, ScanCursor(), first});
      startScan(p, scans.back().cursor, 0);
    }
    miny = std::min(miny, first);
    maxy = std::max(maxy, saturatingAdd(p.maxy, p.yOffset));
  }

  Spans spans;
  std::vector<int> xpairs;
  // Wider than int, so that stepping past a last row of INT_MAX does not overflow. If no part
  // counted, the row count below is negative and the table gets no rows.
  std::int64_t y = miny;
  return buildScanTable(std::int64_t{maxy} - miny + 1, [&](std::vector<int>& row) {
    spans.clear();
    for (PartScan& scan : scans) {
      const DrawRecord& p = *scan.part;
      // A cursor moves on one row per nextLine call, so it is called only on the part's own rows;
      // otherwise the part would be read out of step.
      if (y < scan.firstRow || y > std::int64_t{scan.firstRow} + (p.maxy - p.miny)) continue;
      const RowCrossings xs = nextLine(p, scan.cursor, xpairs);
      for (const int* x = xs.first; xs.last - x >= 2; x += 2) {
        const int left = saturatingAdd(x[0], p.xOffset);
        const int right = saturatingAdd(x[1], p.xOffset);
        if (p.isPolarityDark) {
          addSpan(spans, left, right);
        } else {
          // Cuts only what earlier parts made: dark 0 to 9, clear 3 to 5, then dark 4 leaves
          // {0,2}, {4,4} and {6,9}.
          removeSpan(spans, left, right);
        }
      }
    }
    for (const auto& s : spans) {
      row.push_back(s.first);
      row.push_back(s.second);
    }
    ++y;
  });
}

DrawRecord compositeShape(const DrawingList& parts) {
  int miny = 0;
  int maxy = 0;
  ShapeRef<ScanTable> table = composedRows(parts, miny, maxy);
  int minx = INT_MAX;
  int maxx = INT_MIN;
  int firstDark = INT_MAX;
  int lastDark = INT_MIN;
  for (std::size_t r = 0; r + 1 < table->rowStart.size(); ++r) {
    if (table->rowStart[r] == table->rowStart[r + 1]) continue;
    // The x values of a row are sorted, so its first and last give its extent.
    minx = std::min(minx, table->xs[table->rowStart[r]]);
    maxx = std::max(maxx, table->xs[table->rowStart[r + 1] - 1]);
    const int y = static_cast<int>(miny + static_cast<std::int64_t>(r));
    firstDark = std::min(firstDark, y);
    lastDark = y;
  }

  if (firstDark > lastDark) return DrawRecord();  // everything removed: nothing to draw
  // The table's rows run from miny; rows without pixels above the first dark one are
  // dropped so that the bounds are those of the pixels.
  const std::size_t skip = static_cast<std::size_t>(std::int64_t{firstDark} - miny);
  if (skip > 0) {
    const std::size_t firstX = table->rowStart[skip];
    table->xs.erase(table->xs.begin(), table->xs.begin() + static_cast<long>(firstX));
    table->rowStart.erase(table->rowStart.begin(),
                          table->rowStart.begin() + static_cast<long>(skip));
    for (std::size_t& start : table->rowStart) start -= firstX;
  }
  // One entry per row plus the closing end: dark rows 3 to 5 need four. This also drops the empty
  // rows after the last dark one.
  table->rowStart.resize(static_cast<std::size_t>(std::int64_t{lastDark} - firstDark) + 2);
  table->xs.resize(table->rowStart.back());
  // Kept so that a transform can map the parts and compose them anew.
  table->composedOf = std::make_shared<const DrawingList>(parts);
  return tableRecord(std::move(table), minx, firstDark, maxx, lastDark);
}
