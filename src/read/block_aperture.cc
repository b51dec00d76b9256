/*
 * Keeps a stack of open blocks over the reader's polygon list: opening records the list's length,
 * closing takes out what was added since as the block's objects, so nested blocks close from the
 * inside out.
 */
#include "read/block_aperture.h"

void BlockApertures::open(int DCode) {
  opened.push_back({DCode, objects.polygons.size(), {}});
}

void BlockApertures::noteFlash(std::size_t index, const Shape* block, BlockVariants::Inner flash) {
  if (opened.empty() || index < opened.back().firstObject) return;
  // The index is made relative to the block: record 12 in a block opened at 10 becomes 2.
  flash.index = index - opened.back().firstObject;
  opened.back().inner.emplace_back(std::move(flash), block);
}

std::optional<BlockApertures::Closed> BlockApertures::close() {
  if (opened.empty()) {
    objects.warning("AB closes no block aperture");
    return std::nullopt;
  }
  Opened b = std::move(opened.back());
  opened.pop_back();
  objects.closeRegion();
  DrawingList records = takeFrom(objects.polygons, b.firstObject);
  // A flash whose record has moved since (a step and repeat inside took it) keeps the
  // offset it was placed with.
  std::vector<BlockVariants::Inner> inner;
  for (auto& [flash, block] : b.inner) {
    if (flash.index < records.size() && records[flash.index].shape.get() == block)
      inner.push_back(std::move(flash));
  }
  // Copied before finishBlock takes the records; without inner flashes no variant needs them.
  DrawingList made = inner.empty() ? DrawingList() : records;
  return Closed{b.DCode, finishBlock(std::move(records)), std::move(made), std::move(inner)};
}
