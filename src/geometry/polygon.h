#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <vector>

#include "geometry/polygon_side.h"
#include "numeric.h"
#include "scan/scan_cursor.h"

class ExactContour;
struct ObjectBlock;

/// Default number of prescanned table entries (rows plus x values) a process may hold.
constexpr std::size_t kDefaultPrescanBudget = std::size_t{1} << 28;
/// Sets the process-wide budget of prescanned table entries left to all later prescans.
/// A prescan whose table would exceed what is left throws std::bad_alloc, so an absurd
/// aperture ends as an allocation failure instead of exhausting the machine.
void resetPrescanBudget(std::size_t entries = kDefaultPrescanBudget);

/// Prescanned rows of a polygon: the x list of row r is
/// xs[rowStart[r] .. rowStart[r + 1]), rows counted from the polygon's miny.
struct ScanTable {
  std::vector<std::size_t> rowStart;
  std::vector<int> xs;
  /// For the table of a composite shape (transparent holes), the shapes it was composed
  /// of, so that a transformed copy can be composed again from transformed parts.
  std::shared_ptr<const std::list<class Polygon>> composedOf;
};

class CentreSampledOutline;

/// The sorted crossings of one row, read in place: in a polygon's row table or in the
/// array the caller passed.
struct RowCrossings {
  const int* first;
  const int* last;
};

class ZeroWidthFreeOutline;

/// A closed outline with integer pixel vertices, a polarity and its scan state.
/// Copies share the vertex array and the prescanned row table.
class Polygon {
 public:
  bool isPrescanned;
  std::vector<T_PolygonSide> sides;
  std::shared_ptr<std::vector<T_Vertex>> vertices;
  /// The scan state initialiseScan and nextLine use.
  ScanCursor cursor;
  std::shared_ptr<const ScanTable> scanData;
  int miny;
  int minx;
  int maxx;
  int maxy;
  int xOffset;
  int yOffset;
  int number;
  bool isPolarityDark;
  /// Set on a placed copy of a block of objects: it has no outline of its own, its bounds
  /// are the block's, and it is drawn as the block's polygons moved by the offsets.
  /// isPolarityDark false then toggles the polarity of every object of the block.
  std::shared_ptr<const ObjectBlock> placedBlock;
  /// With placedBlock: the block is a whole input drawn as a knock-out (--clear): every
  /// pixel its objects finally leave dark becomes clear, the others stay as they are.
  bool isKnockOut = false;
  /// The outline without its zero-width parts, built once by the first scan that meets a
  /// row whose crossings do not pair up and shared by later ones (read and set
  /// atomically); a prescan drops it with the edges.
  mutable std::shared_ptr<const ZeroWidthFreeOutline> zeroWidthFree;
  /// The sub-pixel outline of an --exact-size feature, scanned by centre sampling in
  /// place of the integer edges; none otherwise.
  std::shared_ptr<const CentreSampledOutline> exactOutline;
  /// How many of a file's polygons this one stands for: the parts of a merged flash shape
  /// (flash_shape.h), otherwise 1. Numbers and the polygon count go by it.
  int polygonCount = 1;

  Polygon();

  /// Appends vertex (x, y).
  void addVertex(int x, int y);
  /// Appends the vertex rounded half up.
  void addVertex(double x, double y);
  /// Appends `newVertices` in order; creates the vertex array even when it is empty.
  void addVertex(const std::vector<T_Vertex>& newVertices);
  /// Appends an axis-aligned rectangle of x_size by y_size centred on (x0, y0).
  void addRectangle(double x_size, double y_size, double x0, double y0);
  /// Appends a regular polygon of num_sides corners (nothing for 2 or fewer).
  void addRegularPolygon(double vertex_radius, double start_angle, int num_sides, double x0,
                         double y0);
  /// Appends the chord points of an arc about (x0, y0), counter-clockwise unless `clockwise`.
  void addArc(double start_angle, double end_angle, double radius, double x0, double y0,
              bool clockwise);
  /// Translates all vertices.
  void shift(int x_offset, int y_offset);
  /// Translates all vertices by the offsets rounded half up.
  void shift(double x_offset, double y_offset);
  /// Rotates all vertices about the pixel origin.
  void rotate(double radian);
  /// Scales all vertex coordinates about the origin (floor).
  void scale(double scaleX, double scaleY);
  /// Recomputes the inclusive bounds; an empty array leaves the sentinels.
  void updateMinMax();
  /// True when there is no vertex array or it holds no vertex.
  bool empty() const;
  /// True for an outline without vertices that places no block and has no sub-pixel
  /// outline either.
  bool drawsNothing() const { return empty() && !placedBlock && !exactOutline; }
  /// Ordering by first row; lists of polygons are sorted and merged by it stably.
  bool operator<(const Polygon& rhs) const { return miny < rhs.miny; }

  /// Prepares scanning from row miny; with `isPrescan` also computes and stores every row.
  void initialiseScan(bool isPrescan);
  /// Produces the sorted crossings of the next row. Prescanned: replaces `xpairs`;
  /// otherwise appends to it (the caller passes it empty).
  void nextLine(std::vector<int>& xpairs);

  /// Sets `c` to row `row` of the polygon (0 is miny) as if every row before it had been
  /// scanned, in one pass over the edges. Needs a polygon prepared by initialiseScan.
  void startScan(ScanCursor& c, int row) const;
  /// The crossings of the next row of `c`: read in place from the row table, or computed
  /// into `xpairs` (emptied first). Reads the polygon only.
  RowCrossings scanNext(ScanCursor& c, std::vector<int>& xpairs) const;

 private:
  /// Cleans the vertices and builds the oriented, sorted edge list.
  void buildSides();
  /// Stores every row in a new shared table (throws std::bad_alloc beyond the budget).
  void prescan();
  /// Sets the edge rows of `c` from `sides` and its sideIterator.
  void primeEdgeRows(ScanCursor& c) const;
  /// Appends the crossings of the next row of `c` computed from the edges.
  void scanRow(ScanCursor& c, std::vector<int>& xpairs) const;
  /// Replaces the unpaired row `y` by that row of the outline without its zero-width parts.
  void mendUnpairedRow(int y, std::vector<int>& xpairs) const;
};

/// Drops the polygons that draw nothing, numbers the rest from 0 in list order and folds
/// their offsets into their bounds, which are then their box in image pixels.
void numberAndPlace(std::list<Polygon>& polygons);

/// Sorts the list by first row, stably, as std::list::sort by operator< would. The order is
/// found on an array of the rows and the nodes are then relinked once, so each node is
/// visited a few times instead of once per merge level.
void sortByFirstRow(std::list<Polygon>& polygons);

/// Makes `polygon` draw `contour` (in image pixels) by centre sampling, bounds included;
/// its polarity is kept. A contour that covers no pixel centre leaves the polygon blank.
/// The contour's points move into the outline.
void attachExactOutline(Polygon& polygon, ExactContour&& contour);

/// Rotates (X, Y) by `radian` about the origin, in place.
void rotateCoordinates(double& X, double& Y, double radian);

/// A reference to an active polygon, ordered by the polygon's `number`.
struct PolygonReference {
  Polygon* polygon;
  bool operator<(const PolygonReference& rhs) const {
    return polygon->number < rhs.polygon->number;
  }
};
