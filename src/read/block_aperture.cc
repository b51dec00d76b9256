#include "read/block_aperture.h"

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
  return Closed{b.DCode, finishBlock(takeFrom(objects.polygons, b.firstObject))};
}
