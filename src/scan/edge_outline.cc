#include "scan/edge_outline.h"

#include <algorithm>
#include <mutex>

#include "numeric.h"
#include "scan/zero_width.h"

void EdgeOutline::initialiseScan() const {
  if (initialised) return;
  appendSides(outline, sides);
  std::stable_sort(sides.begin(), sides.end());
  initialised = true;
}

void EdgeOutline::startScan(ScanCursor& c, int row) const {
  c.sidesActive.clear();
  c.yScanline = row;
  c.sideIterator = 0;
  if (sides.empty()) return;
  c.sideIterator = activeAbove(sides, saturatingAdd(sides.front().start->y, row), c.sidesActive);
  primeEdgeRows(c);
}

void EdgeOutline::primeEdgeRows(ScanCursor& c) const {
  if (sides.empty()) return;
  c.firstEdgeRow = sides.front().start->y;
  c.nextStartRow = c.sideIterator < sides.size() ? sides[c.sideIterator].start->y : INT64_MAX;
}

void EdgeOutline::scanRow(ScanCursor& c, std::vector<int>& xpairs) const {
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
void EdgeOutline::mendUnpairedRow(int y, std::vector<int>& xpairs) const {
  std::shared_ptr<const ZeroWidthFreeOutline> free = std::atomic_load(&zeroWidthFree);
  if (!free) {
    // Strips scanned at once may all meet their first unpaired row together; the outline
    // is built once and the others wait for it. Builds are rare, so one lock serves all.
    static std::mutex building;
    const std::lock_guard<std::mutex> lock(building);
    free = std::atomic_load(&zeroWidthFree);
    if (!free) {
      free = std::make_shared<const ZeroWidthFreeOutline>(outline);
      std::atomic_store(&zeroWidthFree, free);
    }
  }
  std::vector<int> mended;
  free->appendRow(y, mended);
  if (mended.size() % 2 == 0) xpairs = std::move(mended);
}
