/*
 * Chooses which finished block a flash of a block aperture places, given the fraction of a pixel
 * its rounding left behind. placedWith adds that fraction to the inner flashes, rounds them again
 * and asks their apertures for variants in turn, so the fraction travels down through the levels.
 * The rounded points and the chosen inner blocks form the key under which a variant is kept. The
 * block as closed is the first entry and the fallback when a limit is reached.
 */
#include "read/block_variants.h"

#include <algorithm>
#include <utility>

#include "numeric.h"

namespace {

constexpr double kMaxExpandedFlashes = 4096;
constexpr std::size_t kMaxVariants = 256;

}  // namespace

int FlashRounding::x(double v) const {
  return floorToInt(v + biasX);
}

int FlashRounding::y(double v) const {
  return floorToInt(v + biasY);
}

BlockVariants::BlockVariants(ShapeRef<const ObjectBlock> block, DrawingList records,
                             std::vector<Inner> inner, FlashRounding rounding, Budget& budget)
    : closed(std::move(block)),
      records(inner.empty() ? DrawingList() : std::move(records)),
      inner(std::move(inner)),
      rounding(rounding),
      budget(budget) {
  Key placed;
  for (const Inner& flash : this->inner) {
    // Capped at 4097, just past the limit, so nested counts cannot grow without end.
    expandedFlashes =
        std::min(kMaxExpandedFlashes + 1, expandedFlashes + 1 + flash.aperture->expandedFlashes);
    const DrawRecord& r = this->records[flash.index];
    // Without the aperture's origin the offset is the rounded point, as keyOf computes it.
    placed.emplace_back(r.xOffset - flash.originX, r.yOffset - flash.originY,
                        static_cast<const ObjectBlock*>(r.shape.get()));
  }
  // The way the block was closed: each inner flash where it was placed.
  if (!this->inner.empty()) variants.emplace(std::move(placed), closed);
}

BlockVariants::Key BlockVariants::keyOf(double dx, double dy,
                                        std::vector<ShapeRef<const ObjectBlock>>& blocks) const {
  Key key;
  for (const Inner& flash : inner) {
    const double x = flash.x + dx;
    const double y = flash.y + dy;
    const int px = rounding.x(x);
    const int py = rounding.y(y);
    // With a bias of 0.5, a sum of 2.75 gives px 3 and passes -0.25 down.
    blocks.push_back(flash.aperture->placedWith(x - px, y - py));
    key.emplace_back(px, py, blocks.back().get());
  }
  return key;
}

ShapeRef<const ObjectBlock> BlockVariants::placedWith(double dx, double dy) const {
  if (inner.empty() || (dx == 0 && dy == 0) || expandedFlashes > kMaxExpandedFlashes) return closed;
  // Where each inner flash lies with the fraction added, and which of its own variants.
  std::vector<ShapeRef<const ObjectBlock>> blocks;
  Key key = keyOf(dx, dy, blocks);
  if (const auto found = variants.find(key); found != variants.end()) return found->second;
  // Checked after the lookup, so variants already made are still found once a limit is reached.
  if (variants.size() >= kMaxVariants || budget.records < records.size()) return closed;
  budget.records -= records.size();
  DrawingList placed = records;
  for (std::size_t k = 0; k < inner.size(); ++k) {
    DrawRecord& r = placed[inner[k].index];
    // An inner block that draws nothing leaves an empty record, which keeps the other indices
    // valid.
    r = blocks[k] ? placedCopy(blocks[k], 0, 0) : DrawRecord();
    r.isPolarityDark = records[inner[k].index].isPolarityDark;
    r.xOffset = inner[k].originX + std::get<0>(key[k]);
    r.yOffset = inner[k].originY + std::get<1>(key[k]);
  }
  ShapeRef<const ObjectBlock> variant = finishBlock(std::move(placed));
  variants.emplace(std::move(key), variant);
  return variant;
}
