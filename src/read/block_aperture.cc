#include "read/block_aperture.h"

#include <iterator>
#include <list>

void BlockApertures::open(int DCode) {
  opened.push_back({DCode, objects.polygons.size()});
}

std::optional<BlockApertures::Closed> BlockApertures::close() {
  if (opened.empty()) {
    objects.warning("AB closes no block aperture");
    return std::nullopt;
  }
  const Opened b = opened.back();
  opened.pop_back();
  objects.closeRegion();
  std::list<Polygon>& polygons = objects.polygons;
  std::list<Polygon> made;
  if (b.firstObject < polygons.size()) {
    made.splice(made.end(), polygons,
                std::prev(polygons.end(), static_cast<long>(polygons.size() - b.firstObject)),
                polygons.end());
  }
  return Closed{b.DCode, finishBlock(std::move(made))};
}
