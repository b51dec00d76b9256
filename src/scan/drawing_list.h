#pragma once

#include <climits>
#include <cstdint>
#include <deque>
#include <vector>

#include "geometry/polygon.h"
#include "scan/scan_cursor.h"
#include "scan/scan_table.h"
#include "scan/shape.h"

class CentreSampledOutline;
class EdgeOutline;
class ExactContour;
struct ObjectBlock;

/// What a drawing record draws, and so what its shape is.
enum class DrawKind : std::uint8_t {
  /// An outline of its own, scanned by its edges (EdgeOutline).
  Edges,
  /// A prescanned shape read from its row table (ScanTable): the flashes of an aperture
  /// share one.
  Table,
  /// A placed copy of a block of objects (ObjectBlock): it has no outline of its own and
  /// is drawn as the block's records moved by the offsets. A clear copy toggles the
  /// polarity of every object of the block.
  Block,
  /// A sub-pixel outline, scanned by centre sampling (CentreSampledOutline): an
  /// --exact-size feature, or the line that keeps a feature thinner than a pixel visible.
  SubPixel,
};

/// One thing a painter draws: a small record with the shape it shares with others. A
/// record is made from the read geometry and is copied freely; copies share the shape.
struct DrawRecord {
  /// Inclusive bounds: the shape's while a file is read, then, once numberAndPlace has
  /// folded the offsets in, the record's box in image pixels.
  int minx = INT_MAX;
  int miny = INT_MAX;
  int maxx = INT_MIN;
  int maxy = INT_MIN;
  /// Where the shape is placed: added to its columns, and for a block to its rows too.
  int xOffset = 0;
  int yOffset = 0;
  /// The place in its file's drawing order; a row draws its records in increasing number.
  int number = 0;
  DrawKind kind = DrawKind::Edges;
  bool isPolarityDark = true;
  /// A Block record standing for a whole input drawn as a knock-out (--clear): every
  /// pixel its objects finally leave dark becomes clear, the others stay as they are.
  bool isKnockOut = false;
  /// The input of a joined list the record came from, modulo 256: its shape was made on
  /// that input's thread, and is freed on one thread per input.
  std::uint8_t input = 0;
  /// The shape, of the type `kind` names; none for a record that draws nothing.
  ShapeRef<const Shape> shape;

  bool drawsNothing() const { return !shape; }
  /// True for a record of an outline that cleaning for the scan emptied (prescannedRecord):
  /// it draws nothing, but keeps the rows its outline spanned.
  bool isCleanedAway() const { return !shape && kind == DrawKind::Table && miny <= maxy; }
  bool isPrescanned() const { return kind == DrawKind::Table && shape; }
  const EdgeOutline& outline() const;
  const ScanTable& table() const { return static_cast<const ScanTable&>(*shape); }
  const CentreSampledOutline& subPixel() const;
  /// How many of a file's polygons the record stands for (ScanTable::polygonCount).
  int polygonCount() const { return isPrescanned() ? table().polygonCount : 1; }
};
// A flash is one such record: the drawing list of a board of many flashes stays small.
static_assert(sizeof(DrawRecord) <= 40, "a drawing record must stay small");

/// The records of a file, a block or an aperture in drawing order: in order of creation
/// while a file is read, then numbered and sorted by first row (numberAndPlace,
/// sortByFirstRow). Held in blocks rather than in one array, so that a list of many
/// records neither doubles its memory nor moves them as it grows.
using DrawingList = std::deque<DrawRecord>;

/// The record drawing `polygon` by its edges, with its bounds, offsets, number and
/// polarity; one that draws nothing when the polygon has no vertex.
DrawRecord outlineRecord(Polygon&& polygon);
/// The same, drawn from a row table prescanned now, which copies of the record share;
/// one that draws nothing also when cleaning the outline for the scan empties it (every
/// vertex on one row). Throws std::bad_alloc beyond the prescan budget.
DrawRecord prescannedRecord(Polygon&& polygon);
/// The record drawing `contour` (in image pixels) by centre sampling, with the bounds of
/// the pixel centres it may cover; one that draws nothing when it covers none. The
/// contour's points move into the outline.
DrawRecord subPixelRecord(ExactContour&& contour, bool isPolarityDark);
/// A sub-pixel record drawn from a row table prescanned now; other records as they are.
/// Throws std::bad_alloc beyond the prescan budget.
DrawRecord prescannedRecord(const DrawRecord& record);
/// A record drawing `table`, whose rows run from miny, within the given bounds.
DrawRecord tableRecord(ShapeRef<const ScanTable> table, int minx, int miny, int maxx, int maxy);

/// Prepares `record` for scanning: builds the edge table of an outline (EdgeOutline::
/// initialiseScan); other kinds need nothing. Called once, on one thread, before any
/// scan of the record; scans only read it.
void initialiseScan(const DrawRecord& record);
/// Sets `c` to row `row` of a prepared record (0 is miny) as if every row before it had
/// been scanned. Not for blocks.
void startScan(const DrawRecord& record, ScanCursor& c, int row);
/// The crossings of the next row of `c`, read in place from the row table or computed
/// into `xpairs` (emptied first). Reads the record only. Not for blocks.
RowCrossings nextLine(const DrawRecord& record, ScanCursor& c, std::vector<int>& xpairs);

/// Drops the records that draw nothing, numbers the rest from 0 in list order (a record
/// takes as many numbers as polygons it stands for) and folds their offsets into their
/// bounds, which are then their box in image pixels.
void numberAndPlace(DrawingList& records);
/// Sorts the records by first row, stably.
void sortByFirstRow(DrawingList& records);
