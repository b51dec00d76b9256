#include "raster/row_painter.h"

#include <algorithm>
#include <climits>

#include "scan/object_block.h"

namespace {

constexpr std::size_t kPrefetchAhead = 4;
// Bytes of the rows drawn polygon after polygon.
constexpr std::size_t kPaintBandBytes = std::size_t{256} << 10;

}  // namespace

void RowPainter::prefetch(Place place) const {
  if (place.record & kTableRecord) {
    const ActiveTable& t = tables[place.record & ~kTableRecord];
    __builtin_prefetch(t.table->rowStart.data() + t.row);
    return;
  }
  const Active& a = records[place.record];
  if (a.pairRows > 1) return;
  __builtin_prefetch(a.polygon);
  __builtin_prefetch(reinterpret_cast<const char*>(a.polygon) + sizeof(DrawRecord) - 1);
  // The slot of a placed block counts copies, not cursors: a wrong guess only costs a load.
  if (a.slot < cursors.size()) __builtin_prefetch(cursors[a.slot].sidesActive.data());
}

RowPainter::RowPainter(const std::vector<const DrawRecord*>& polygons, bool prepares,
                       std::int64_t xOffset, std::uint32_t imageWidth, bool isPolarityDark,
                       bool mirrorsColumns)
    : polygons(polygons),
      prepares(prepares),
      xOffset(xOffset),
      lastColumn(std::int64_t{imageWidth} - 1),
      isPolarityDark(isPolarityDark),
      mirrorsColumns(mirrorsColumns) {}

void RowPainter::startAt(std::int64_t y) {
  for (; next < polygons.size() && polygons[next]->miny < y; ++next) {
    const DrawRecord& p = *polygons[next];
    if (p.maxy < y) continue;
    activePolys.push_back(activeEntry(p, y));
  }
  // They became active in candidate order, so a stable sort gives the order the rows
  // above would have built.
  std::stable_sort(activePolys.begin(), activePolys.end());
}

// An unpaired last value is ignored. The spans are clipped to the row: the polygon bounds
// that sized the image and the x lists come from separate computations, and a disagreement
// must not write outside the row.
inline void RowPainter::drawSpan(StripBuffer& strip, std::int64_t left, std::int64_t right, int row,
                                 bool isDarkSpan) const {
  if (right < 0 || left > lastColumn) return;
  // Clipped before it is mirrored, so a mirrored pixel sees the operations of its twin.
  left = std::max<std::int64_t>(left, 0);
  right = std::min(right, lastColumn);
  if (mirrorsColumns) {
    strip.horizontalLine(static_cast<int>(lastColumn - right), static_cast<int>(lastColumn - left),
                         row, isDarkSpan);
    return;
  }
  strip.horizontalLine(static_cast<int>(left), static_cast<int>(right), row, isDarkSpan);
}

inline void RowPainter::drawSpans(StripBuffer& strip, RowCrossings xs, std::int64_t columnOffset,
                                  int row, bool isDarkSpan) const {
  for (const int* x = xs.first; xs.last - x >= 2; x += 2)
    drawSpan(strip, x[0] + columnOffset, x[1] + columnOffset, row, isDarkSpan);
}

inline void RowPainter::drawPair(Active& a, int row, StripBuffer& strip) {
  std::int64_t left = a.pair[0].x;
  std::int64_t right = a.pair[1].x;
  a.pair[0].advance();
  a.pair[1].advance();
  if (--a.pairRows == 0) {
    std::vector<ActiveEdge>& edges = cursors[a.slot].sidesActive;
    edges[0] = a.pair[0];
    edges[1] = a.pair[1];
  }
  // As emitCrossings gives them: the values as ints, in order.
  if (static_cast<int>(right) < static_cast<int>(left)) std::swap(left, right);
  drawSpan(strip, static_cast<int>(left) + a.columnOffset, static_cast<int>(right) + a.columnOffset,
           row, a.isDarkSpan);
}

void RowPainter::drawRow(std::int64_t y, int row, StripBuffer& strip) {
  while (next < polygons.size() && polygons[next]->miny == y) activate(*polygons[next++], y);
  // Finished polygons are dropped as they are met, compacting the list in place.
  std::size_t kept = 0;
  const std::size_t count = activePolys.size();
  for (std::size_t j = 0; j < count; ++j) {
    // The records and what they point to lie apart in memory; asking for those a few
    // places ahead hides most of the wait for them.
    if (j + 2 * kPrefetchAhead < count) {
      const std::uint32_t ahead = activePolys[j + 2 * kPrefetchAhead].record;
      if (ahead & kTableRecord)
        __builtin_prefetch(&tables[ahead & ~kTableRecord]);
      else
        __builtin_prefetch(&records[ahead]);
    }
    if (j + kPrefetchAhead < count) prefetch(activePolys[j + kPrefetchAhead]);
    const Place place = activePolys[j];
    if (place.record & kTableRecord) {
      const std::uint32_t i = place.record & ~kTableRecord;
      ActiveTable& t = tables[i];
      if (t.maxy < y) {
        freeTables.push_back(i);
        continue;
      }
      drawTableRows(t, row, 1, strip);
      activePolys[kept++] = place;
      continue;
    }
    Active& a = records[place.record];
    if (a.maxy < y) {
      retire(a);
      freeRecords.push_back(place.record);
      continue;
    }
    drawOne(a, y, row, strip);
    activePolys[kept++] = place;
  }
  activePolys.resize(kept);
}

inline void RowPainter::drawPairRows(Active& a, int row, int count, StripBuffer& strip) {
  // Stepped in locals: the record is written back once, after the rows.
  ActiveEdge e0 = a.pair[0];
  ActiveEdge e1 = a.pair[1];
  for (int k = 0; k < count; ++k) {
    // As emitCrossings gives them: the values as ints, in order.
    const int x0 = static_cast<int>(e0.x);
    const int x1 = static_cast<int>(e1.x);
    e0.advance();
    e1.advance();
    drawSpan(strip, std::min(x0, x1) + a.columnOffset, std::max(x0, x1) + a.columnOffset, row + k,
             a.isDarkSpan);
  }
  a.pair[0] = e0;
  a.pair[1] = e1;
  a.pairRows -= count;
  if (a.pairRows == 0) {
    std::vector<ActiveEdge>& edges = cursors[a.slot].sidesActive;
    edges[0] = e0;
    edges[1] = e1;
  }
}

inline void RowPainter::drawSubPixelPairRows(Active& a, int row, int count, StripBuffer& strip) {
  SubPixelEdge e0 = a.subPixelPair[0];
  SubPixelEdge e1 = a.subPixelPair[1];
  for (int k = 0; k < count; ++k) {
    // As CentreSampledOutline::scanRow gives them: kept in column order, the span
    // [left, right) as an inclusive int pair.
    if (e1.column < e0.column) std::swap(e0, e1);
    const int left = static_cast<int>(e0.column);
    const int right = static_cast<int>(e1.column);
    e0.advance();
    e1.advance();
    if (left != right)
      drawSpan(strip, left + a.columnOffset, (right - 1) + a.columnOffset, row + k, a.isDarkSpan);
  }
  a.subPixelPair[0] = e0;
  a.subPixelPair[1] = e1;
  a.pairRows -= count;
  if (a.pairRows == 0) {
    std::vector<SubPixelEdge>& edges = cursors[a.slot].subPixelActive;
    edges[0] = e0;
    edges[1] = e1;
  }
}

inline void RowPainter::drawTableRows(ActiveTable& t, int row, int count, StripBuffer& strip) {
  const std::size_t* rowStart = t.table->rowStart.data();
  const std::size_t rows = t.table->rowStart.size();
  const int* xs = t.table->xs.data();
  for (int k = 0; k < count; ++k) {
    const std::size_t r = t.row++;
    // Rows past the table are empty, as nextLine reads them.
    if (r + 1 < rows)
      drawSpans(strip, {xs + rowStart[r], xs + rowStart[r + 1]}, t.columnOffset, row + k,
                t.isDarkSpan);
  }
}

inline void RowPainter::drawOne(Active& a, std::int64_t y, int row, StripBuffer& strip) {
  if (a.pairRows > 0) {
    if (a.isSubPixelPair)
      drawSubPixelPairRows(a, row, 1, strip);
    else
      drawPair(a, row, strip);
  } else {
    drawActive(a, y, row, strip);
  }
}

void RowPainter::drawBand(std::int64_t y, int row, int count, StripBuffer& strip) {
  const std::int64_t last = y + count - 1;
  // Those starting in the band join at their first row, in candidate order, so the order
  // is the one the rows would have built.
  for (; next < polygons.size() && polygons[next]->miny <= last; ++next)
    activate(*polygons[next], polygons[next]->miny);
  std::size_t kept = 0;
  const std::size_t active = activePolys.size();
  for (std::size_t j = 0; j < active; ++j) {
    const Place place = activePolys[j];
    if (place.record & kTableRecord) {
      const std::uint32_t i = place.record & ~kTableRecord;
      ActiveTable& t = tables[i];
      const std::int64_t from = std::max<std::int64_t>(y, t.miny);
      const std::int64_t to = std::min<std::int64_t>(last, t.maxy);
      if (from <= to)
        drawTableRows(t, row + static_cast<int>(from - y), static_cast<int>(to - from + 1), strip);
      if (t.maxy <= last) {
        freeTables.push_back(i);
        continue;
      }
      activePolys[kept++] = place;
      continue;
    }
    Active& a = records[place.record];
    const std::int64_t from = std::max<std::int64_t>(y, a.miny);
    const std::int64_t to = std::min<std::int64_t>(last, a.maxy);
    for (std::int64_t rowY = from; rowY <= to;) {
      const int stripRow = row + static_cast<int>(rowY - y);
      const auto left = static_cast<int>(to - rowY + 1);
      if (a.pairRows > 0) {
        const int n = std::min(a.pairRows, left);
        if (a.isSubPixelPair)
          drawSubPixelPairRows(a, stripRow, n, strip);
        else
          drawPairRows(a, stripRow, n, strip);
        rowY += n;
      } else {
        drawActive(a, rowY, stripRow, strip);
        ++rowY;
      }
    }
    if (a.maxy <= last) {
      retire(a);
      freeRecords.push_back(place.record);
      continue;
    }
    activePolys[kept++] = place;
  }
  activePolys.resize(kept);
}

void RowPainter::activate(const DrawRecord& p, std::int64_t y) {
  const Place a = activeEntry(p, y);
  activePolys.insert(std::upper_bound(activePolys.begin(), activePolys.end(), a), a);
}

std::size_t RowPainter::startScanAt(const DrawRecord& p, std::int64_t y) {
  if (p.kind == DrawKind::Block) return newCopy(p, y);
  if (prepares) initialiseScan(p);
  const std::size_t c = newCursor();
  startScan(p, cursors[c], static_cast<int>(y - p.miny));
  return c;
}

RowPainter::Place RowPainter::activeEntry(const DrawRecord& p, std::int64_t y) {
  const bool isDarkSpan = p.isPolarityDark == isPolarityDark;
  // A table needs no cursor: its row is the number of rows drawn since its first.
  if (p.kind == DrawKind::Table) {
    const ActiveTable t{
        &p.table(), static_cast<std::size_t>(y - p.miny), xOffset + p.xOffset, p.miny, p.maxy,
        isDarkSpan};
    std::uint32_t i;
    if (freeTables.empty()) {
      i = static_cast<std::uint32_t>(tables.size());
      tables.push_back(t);
    } else {
      i = freeTables.back();
      freeTables.pop_back();
      tables[i] = t;
    }
    return {p.number, i | kTableRecord};
  }
  Active a{&p,
           startScanAt(p, y),
           p.miny,
           p.maxy,
           xOffset + p.xOffset,
           isDarkSpan,
           0,
           p.kind == DrawKind::SubPixel,
           {}};
  std::uint32_t r;
  if (freeRecords.empty()) {
    r = static_cast<std::uint32_t>(records.size());
    records.push_back(a);
  } else {
    r = freeRecords.back();
    freeRecords.pop_back();
    records[r] = a;
  }
  return {p.number, r};
}

void RowPainter::drawActive(Active& a, std::int64_t y, int row, StripBuffer& strip) {
  const DrawRecord& p = *a.polygon;
  if (p.isKnockOut) {
    knockOut(a, y, row, strip);
    return;
  }
  if (p.kind == DrawKind::Block) {
    copies[a.slot]->drawRow(y - p.yOffset, row, strip);
    return;
  }
  ScanCursor& c = cursors[a.slot];
  const RowCrossings xs = nextLine(p, c, xpairs);
  drawSpans(strip, xs, a.columnOffset, row, a.isDarkSpan);
  if (a.isSubPixelPair)
    holdSubPixelPair(a, c);
  else
    holdPair(a, c);
}

// The rows a pair crosses alone are the rows before the next edge starts and up to the
// first last row of the two: scanRow would emit just their two values and step them.
int RowPainter::rowsAlone(const ScanCursor& c, int lastRow0, int lastRow1) {
  const std::int64_t next = std::int64_t{c.firstEdgeRow} + c.yScanline;
  const std::int64_t until =
      std::min({c.nextStartRow, std::int64_t{lastRow0} + 1, std::int64_t{lastRow1} + 1});
  const std::int64_t rows =
      std::min<std::int64_t>(until - next, std::int64_t{INT_MAX} - c.yScanline);
  return rows > 0 ? static_cast<int>(rows) : 0;
}

void RowPainter::holdPair(Active& a, ScanCursor& c) {
  if (c.sidesActive.size() != 2) return;
  const int rows = rowsAlone(c, c.sidesActive[0].endY, c.sidesActive[1].endY);
  if (rows == 0) return;
  a.pair[0] = c.sidesActive[0];
  a.pair[1] = c.sidesActive[1];
  a.pairRows = rows;
  c.yScanline += rows;
}

void RowPainter::holdSubPixelPair(Active& a, ScanCursor& c) {
  if (c.subPixelActive.size() != 2) return;
  const int rows = rowsAlone(c, c.subPixelActive[0].lastRow, c.subPixelActive[1].lastRow);
  if (rows == 0) return;
  a.subPixelPair[0] = c.subPixelActive[0];
  a.subPixelPair[1] = c.subPixelActive[1];
  a.pairRows = rows;
  c.yScanline += rows;
}

// Only the bytes of the block's columns are touched: the rest of the row stays as drawn.
void RowPainter::knockOut(const Active& a, std::int64_t y, int row, StripBuffer& strip) {
  const DrawRecord& p = *a.polygon;
  StripBuffer& input = knockOutRows[a.slot];
  std::int64_t left = std::max<std::int64_t>(0, a.columnOffset + placedBlock(p).minx);
  std::int64_t right = std::min<std::int64_t>(lastColumn, a.columnOffset + placedBlock(p).maxx);
  if (left > right) return;
  // The block's painter draws mirrored columns as this one does.
  if (mirrorsColumns) {
    const std::int64_t mirroredLeft = lastColumn - right;
    right = lastColumn - left;
    left = mirroredLeft;
  }
  const auto first = static_cast<std::size_t>(left / 8);
  const auto last = static_cast<std::size_t>(right / 8);
  std::fill(input.bitmap.begin() + first, input.bitmap.begin() + last + 1, 0x00);
  copies[a.slot]->drawRow(y - p.yOffset, 0, input);
  const unsigned char clear = isPolarityDark ? 0x00 : 0xFF;
  unsigned char* out = strip.bitmap.data() + static_cast<std::size_t>(row) * strip.bytesPerScanline;
  for (std::size_t i = first; i <= last; ++i) {
    const unsigned char dark = input.bitmap[i];
    out[i] = static_cast<unsigned char>((out[i] & ~dark) | (clear & dark));
  }
}

void RowPainter::retire(const Active& a) {
  if (a.polygon->kind == DrawKind::Block) {
    copies[a.slot].reset();
    freeCopies.push_back(a.slot);
  } else {
    freeCursors.push_back(a.slot);
  }
}

std::size_t RowPainter::newCursor() {
  if (freeCursors.empty()) {
    cursors.emplace_back();
    return cursors.size() - 1;
  }
  const std::size_t c = freeCursors.back();
  freeCursors.pop_back();
  return c;
}

// The block's rows are its own: the copy's row y is row y - yOffset of the block. A copy
// whose polarity is clear toggles every object, which is drawing them into an image of the
// other polarity. A knock-out input is drawn as an image of its own, dark on clear.
std::size_t RowPainter::newCopy(const DrawRecord& copy, std::int64_t y) {
  const auto width = static_cast<std::uint32_t>(lastColumn + 1);
  auto painter = std::make_unique<RowPainter>(
      placedBlock(copy).order, false, xOffset + copy.xOffset, width,
      copy.isKnockOut || isPolarityDark == copy.isPolarityDark, mirrorsColumns);
  painter->startAt(y - copy.yOffset);
  std::size_t c;
  if (freeCopies.empty()) {
    c = copies.size();
    copies.emplace_back();
    knockOutRows.emplace_back();
  } else {
    c = freeCopies.back();
    freeCopies.pop_back();
  }
  copies[c] = std::move(painter);
  if (copy.isKnockOut && knockOutRows[c].bitmap.empty()) knockOutRows[c].allocate(width, 1);
  return c;
}

unsigned StripLayout::stripCount() const {
  const std::uint64_t rows = tiff.rowsPerStrip;
  return static_cast<unsigned>((std::uint64_t{tiff.imageHeight} + rows - 1) / rows);
}

std::int64_t StripLayout::stripTop(unsigned k) const {
  return topRow + std::int64_t{tiff.rowsPerStrip} * k;
}

std::uint32_t StripLayout::linesOf(unsigned k) const {
  const std::uint64_t rowsDone = std::uint64_t{tiff.rowsPerStrip} * k;
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(tiff.rowsPerStrip, tiff.imageHeight - rowsDone));
}

void drawRows(RowPainter& painter, const StripLayout& layout, std::int64_t ystart,
              std::uint32_t count, StripBuffer& rows, const RowsDrawn* drawn) {
  // Rows past the last polygon row (bottom border, rest of the last strip) only get the
  // background. The others are drawn in bands small enough to stay in cache while every
  // polygon draws its rows of the band.
  const std::int64_t drawable = std::clamp<std::int64_t>(layout.lastRow - ystart + 1, 0, count);
  const auto bandRows = static_cast<std::uint32_t>(std::clamp<std::size_t>(
      kPaintBandBytes / static_cast<std::size_t>(std::max(rows.bytesPerScanline, 1)), 1, count));
  std::uint32_t i = 0;
  for (; i < drawable; i += bandRows) {
    const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(bandRows, drawable - i));
    rows.fillRows(i, n, layout.background());
    painter.drawBand(ystart + i, static_cast<int>(i), static_cast<int>(n), rows);
    if (drawn) (*drawn)(i, n);
  }
  i = static_cast<std::uint32_t>(drawable);
  rows.fillRows(i, count - i, layout.background());
  if (drawn && i < count) (*drawn)(i, count - i);
}
