#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "output/bitmap.h"
#include "output/tiff_settings.h"
#include "scan/drawing_list.h"
#include "scan/edge_table.h"

/// Draws drawing records row after row into strips: activates each record on its first
/// row, draws the active ones in number order, drops them after their last row.
///
/// The order within a row is by `number` and, at equal numbers, by activation, which is
/// the order of the candidate list. drawRow relies on that list being sorted by miny and
/// on every miny lying at or below the first row drawn, so that activation is the walk of
/// one index and no record is missed.
///
/// A placed copy of a block (DrawKind::Block) is drawn at its number by a painter of its
/// own over the block's records, moved by the copy's offsets; it is made when the copy's
/// first row is reached and dropped after its last. A knock-out copy's painter draws into
/// a row of its own, whose dark pixels then become clear in the strip.
class RowPainter {
 public:
  /// `polygons` are the candidates in activation order. With `prepares` the painter calls
  /// initialiseScan on each as it activates it; otherwise they are prepared already and
  /// only read, so several painters may share them. `xOffset` maps record x to image
  /// columns; `isPolarityDark` is the image's polarity. With `mirrorsColumns` every span
  /// lands at the columns mirrored about the row's centre: the row as the mirror about the
  /// vertical line shows it, drawn at no extra cost.
  RowPainter(const std::vector<const DrawRecord*>& polygons, bool prepares, std::int64_t xOffset,
             std::uint32_t imageWidth, bool isPolarityDark, bool mirrorsColumns = false);

  /// Starts at row y instead of the first polygon's row: candidates that began above y
  /// join with their scans caught up, as if every row above had been drawn.
  void startAt(std::int64_t y);
  /// Draws pixel row y into row `row` of the strip, which holds the background. Rows are
  /// drawn in increasing y, without gaps.
  void drawRow(std::int64_t y, int row, StripBuffer& strip);
  /// Draws pixel rows y .. y + count - 1 into strip rows row .. row + count - 1, which
  /// hold the background: the pixels of drawRow on each row in turn. Each polygon draws
  /// all its rows of the band before the next one: the order of two polygons is the same
  /// on every row, so every pixel sees the same operations in the same order.
  void drawBand(std::int64_t y, int row, int count, StripBuffer& strip);

 private:
  // What the row loop reads of an active record is copied here, so that a row walks one
  // array instead of visiting every record. Prescanned records have an array of their own
  // (ActiveTable): most records of a board are flashes, and what they need is small.
  struct Active {
    const DrawRecord* polygon;
    std::size_t slot;  // index in `cursors`, or in `copies` for a placed block
    int miny;
    int maxy;
    std::int64_t columnOffset;
    bool isDarkSpan;
    // Rows that `pair` (`subPixelPair` for an exact outline), held here instead of in the
    // cursor, crosses alone: no edge starts or ends before them. Most rows of an outline
    // are such rows.
    int pairRows;
    bool isSubPixelPair;
    union {
      ActiveEdge pair[2];
      SubPixelEdge subPixelPair[2];
    };
  };
  // A prescanned record is drawn from its table without visiting it: flashes of one
  // aperture share the table, so the rows of many flashes stay in cache.
  struct ActiveTable {
    const ScanTable* table;
    std::size_t row;  // the next row of the table
    std::int64_t columnOffset;
    int miny;
    int maxy;
    bool isDarkSpan;
  };
  // The drawing order holds small entries: an activation moves those after it, which
  // should not mean moving the records.
  struct Place {
    int number;
    std::uint32_t record;  // index in `records`, or with kTableRecord in `tables`
    bool operator<(const Place& rhs) const { return number < rhs.number; }
  };
  static constexpr std::uint32_t kTableRecord = std::uint32_t{1} << 31;
  /// The place of a new record for `p` on row y.
  Place activeEntry(const DrawRecord& p, std::int64_t y);
  void prefetch(Place place) const;

  /// Inserts after the last active polygon whose number is <= p's: the list stays sorted by
  /// number and, at equal numbers, in activation order.
  void activate(const DrawRecord& p, std::int64_t y);
  /// A slot for `p` scanned from row y on (as if every row above had been scanned).
  std::size_t startScanAt(const DrawRecord& p, std::int64_t y);
  std::size_t newCursor();
  std::size_t newCopy(const DrawRecord& copy, std::int64_t y);
  /// Draws `count` rows of a held pair from strip row `row` on, at most its pairRows.
  void drawPairRows(Active& a, int row, int count, StripBuffer& strip);
  void drawSubPixelPairRows(Active& a, int row, int count, StripBuffer& strip);
  /// Draws the next `count` rows of a prescanned record from strip row `row` on.
  void drawTableRows(ActiveTable& t, int row, int count, StripBuffer& strip);
  /// Draws row y of the active polygon of `a`.
  void drawOne(Active& a, std::int64_t y, int row, StripBuffer& strip);
  void drawActive(Active& a, std::int64_t y, int row, StripBuffer& strip);
  /// The rows from the cursor's next one that two edges ending on `lastRow0` and
  /// `lastRow1` cross alone; 0 when none.
  static int rowsAlone(const ScanCursor& c, int lastRow0, int lastRow1);
  /// Takes the two edges of the cursor into `a` for the rows they cross alone.
  static void holdPair(Active& a, ScanCursor& c);
  /// The same for the two sub-pixel edges of an exact outline's cursor.
  static void holdSubPixelPair(Active& a, ScanCursor& c);
  /// Draws the next row of a held pair; gives the edges back to the cursor after its last.
  void drawPair(Active& a, int row, StripBuffer& strip);
  void retire(const Active& a);
  /// Draws row y of the knock-out input of `a` alone, then clears the strip's pixels of
  /// row `row` that it left dark.
  void knockOut(const Active& a, std::int64_t y, int row, StripBuffer& strip);
  void drawSpan(StripBuffer& strip, std::int64_t left, std::int64_t right, int row,
                bool isDarkSpan) const;
  void drawSpans(StripBuffer& strip, RowCrossings xs, std::int64_t columnOffset, int row,
                 bool isDarkSpan) const;

  const std::vector<const DrawRecord*>& polygons;
  std::size_t next = 0;  // the first candidate not yet activated
  const bool prepares;
  const std::int64_t xOffset;
  const std::int64_t lastColumn;
  const bool isPolarityDark;
  const bool mirrorsColumns;
  std::vector<Place> activePolys;  // in drawing order
  std::vector<Active> records;
  std::vector<std::uint32_t> freeRecords;
  std::vector<ActiveTable> tables;
  std::vector<std::uint32_t> freeTables;
  // Cursors are reused as polygons come and go, so their arrays are allocated once.
  std::vector<ScanCursor> cursors;
  std::vector<std::size_t> freeCursors;
  // Painters of the active placed blocks, and for a knock-out the row its input is drawn
  // into before it clears the strip.
  std::vector<std::unique_ptr<RowPainter>> copies;
  std::vector<StripBuffer> knockOutRows;
  std::vector<std::size_t> freeCopies;
  // Reused for every polygon and row, so it grows to the longest x list once.
  std::vector<int> xpairs;
};

/// Where the strips of an image lie and what surrounds the drawn rows.
struct StripLayout {
  TiffSettings tiff;
  /// Pixel y of the first image row, and of the last row any polygon covers; rows after it
  /// keep the background.
  std::int64_t topRow;
  std::int64_t lastRow;
  /// Added to polygon x to give the image column.
  std::int64_t xOffset;
  bool isPolarityDark;

  unsigned stripCount() const;
  /// Pixel y of the first row of strip k.
  std::int64_t stripTop(unsigned k) const;
  /// Rows of strip k: rowsPerStrip, fewer for the last one.
  std::uint32_t linesOf(unsigned k) const;
  unsigned char background() const { return isPolarityDark ? 0x00 : 0xFF; }
};

/// Told of `count` rows of a strip buffer from row `first`, just drawn.
using RowsDrawn = std::function<void(std::uint32_t first, std::uint32_t count)>;

/// Draws the `count` image rows from pixel row `ystart` into the first rows of `rows` with
/// `painter`, which has drawn every row above them or has been started at `ystart`.
/// `drawn`, when given, is told of the rows band after band, while they are in cache.
void drawRows(RowPainter& painter, const StripLayout& layout, std::int64_t ystart,
              std::uint32_t count, StripBuffer& rows, const RowsDrawn* drawn = nullptr);
