#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scan/edge_table.h"

/// Where one pass over a drawing record's rows stands (startScan, nextLine). Every painter
/// keeps its own for each record it draws, so that a prepared record is only read while it
/// is drawn and several strips can be drawn at once.
struct ScanCursor {
  /// The active edges, in activation order.
  std::vector<ActiveEdge> sidesActive;
  /// Index in `sides` of the first edge not yet activated.
  std::size_t sideIterator = 0;
  /// Rows produced since the scan started at miny.
  int yScanline = 0;
  /// The start row of the first edge and of the first edge not yet activated (kept here,
  /// so that a row reads the edges only when one starts).
  int firstEdgeRow = 0;
  std::int64_t nextStartRow = INT64_MAX;
  /// The active edges of a sub-pixel outline, in place of sidesActive.
  std::vector<SubPixelEdge> subPixelActive;
};
