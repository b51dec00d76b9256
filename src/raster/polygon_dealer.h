#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scan/drawing_list.h"

/// Hands out the polygons that reach each range of rows, in activation order, and
/// prepares (initialiseScan) each one before the first range that draws it. Ranges come
/// in increasing order, or with `descending` in decreasing order, without overlaps; the
/// polygons are sorted by miny.
class PolygonDealer {
 public:
  PolygonDealer(const DrawingList& polygons, bool descending);

  /// Fills `dealt` with the polygons covering a row of [top, bottom].
  void deal(std::int64_t top, std::int64_t bottom, std::vector<const DrawRecord*>& dealt);

 private:
  void dealAscending(std::int64_t top, std::int64_t bottom);
  void dealDescending(std::int64_t top, std::int64_t bottom);

  const DrawingList& polygons;
  const bool descending;
  // Positions in `polygons` of those prepared and reaching the current range, ascending.
  std::vector<std::size_t> live;
  // Ascending: the first polygon not yet dealt. Descending: the polygons past it start
  // below every range still to come.
  std::size_t next = 0;
  // Descending: positions by decreasing maxy, and the first not yet taken into `live`.
  std::vector<std::size_t> byBottom;
  std::size_t nextByBottom = 0;
  std::vector<std::size_t> joining;
};
