#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "geometry/polygon_side.h"
#include "scan/shape.h"

class CentreSampledOutline;
struct DrawRecord;

/// Default number of prescanned table entries (rows plus x values) a process may hold.
constexpr std::size_t kDefaultPrescanBudget = std::size_t{1} << 28;
/// Sets the process-wide budget of prescanned table entries left to all later prescans.
/// A table that would exceed what is left throws std::bad_alloc, so an absurd aperture
/// ends as an allocation failure instead of exhausting the machine.
void resetPrescanBudget(std::size_t entries = kDefaultPrescanBudget);
/// Takes `entries` from the budget, or throws std::bad_alloc, taking nothing, when fewer
/// are left. Safe to call from several threads.
void chargePrescanBudget(std::size_t entries);
/// Gives back `entries` taken by chargePrescanBudget.
void refundPrescanBudget(std::size_t entries);
/// The entries left to later tables.
std::size_t prescanBudget();

/// The sorted crossings of one row, read in place: in a row table or in the array the
/// caller passed.
struct RowCrossings {
  const int* first;
  const int* last;
};

/// Prescanned rows of a shape: the x list of row r is xs[rowStart[r] .. rowStart[r + 1]),
/// rows counted from the shape's first row. Flashes share the table of their aperture.
struct ScanTable : Shape {
  ScanTable();
  ~ScanTable() override;

  std::vector<std::size_t> rowStart;
  std::vector<int> xs;
  /// What the rows were scanned from, for a map that scans the shape anew: the outline
  /// as scanning cleaned it, or the sub-pixel outline; for a composite shape (transparent
  /// holes) or a merged flash shape, the parts it was composed of.
  std::vector<T_Vertex> outline;
  ShapeRef<const CentreSampledOutline> exactOutline;
  std::shared_ptr<const std::deque<DrawRecord>> composedOf;  // a DrawingList
  /// How many of a file's polygons a flash of the shape stands for: the parts of a merged
  /// flash shape (flash_shape.h), otherwise 1. Numbers and the polygon count go by it.
  int polygonCount = 1;

  /// Row r; empty past the last row, so that a caller reading beyond it reads nothing.
  RowCrossings row(std::size_t r) const {
    if (r + 1 >= rowStart.size()) return {nullptr, nullptr};
    return {xs.data() + rowStart[r], xs.data() + rowStart[r + 1]};
  }
};

/// Builds a table of `rows` rows, appending row r with `scanRow(xpairs)` called once per
/// row in order (`xpairs` passed empty), within the prescan budget: absurd row counts throw
/// std::bad_alloc before anything is allocated, and a table that outgrows what is left
/// throws as soon as it does.
template <class ScanRow>
ShapeRef<ScanTable> buildScanTable(std::int64_t rows, ScanRow&& scanRow);

// Implementation: the budget is charged as the table grows, so a failure never leaves more
// than the budget allocated.
template <class ScanRow>
ShapeRef<ScanTable> buildScanTable(std::int64_t rows, ScanRow&& scanRow) {
  const std::size_t rowCount = static_cast<std::size_t>(std::max<std::int64_t>(rows, 0));
  chargePrescanBudget(rowCount);
  std::size_t charged = rowCount;
  try {
    auto table = ShapeRef<ScanTable>::make();
    table->rowStart.reserve(rowCount + 1);
    table->rowStart.push_back(0);
    // Most outlines cross each row twice.
    table->xs.reserve(rowCount <= (std::size_t{1} << 20) ? 2 * rowCount : std::size_t{1} << 21);
    std::vector<int> row;
    for (std::size_t r = 0; r < rowCount; ++r) {
      row.clear();
      scanRow(row);
      chargePrescanBudget(row.size());
      charged += row.size();
      table->xs.insert(table->xs.end(), row.begin(), row.end());
      table->rowStart.push_back(table->xs.size());
    }
    return table;
  } catch (...) {
    refundPrescanBudget(charged);
    throw;
  }
}
