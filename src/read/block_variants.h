#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "scan/drawing_list.h"
#include "scan/object_block.h"

/// How a flash puts its point, in image pixels, on a whole pixel: floor(v + bias) on
/// each axis.
struct FlashRounding {
  double biasX;
  double biasY;
  int x(double v) const;
  int y(double v) const;
};

/// A block aperture of the current format (--modern) as its flashes place it. Its block
/// may hold flashes of other block apertures at offsets of a fraction of a pixel; each
/// level rounded on its own, such offsets would add up their rounding errors with the
/// depth. So the offsets inside are kept as they were before rounding, and a flash that
/// leaves a fraction of a pixel behind places a variant of the block whose inner flashes
/// are rounded with that fraction added: every copy lies where the sum of the offsets of
/// its levels, rounded once, puts it. Variants are made once per way of rounding and
/// shared like the block itself. A block that stands for more than 4096 flashes of block
/// apertures through all its levels, or that would need more than 256 variants, places
/// the block as closed, each level rounded on its own, and so does every block once the
/// variants of a reader hold a million records: the work and the memory stay bounded
/// whatever a file nests.
class BlockVariants {
 public:
  /// A flash of a block aperture inside the block.
  struct Inner {
    /// The flash's record among the block's records, in the order they were made.
    std::size_t index;
    /// Its point in image pixels, before rounding.
    double x;
    double y;
    /// The flashed aperture's own placement: its origin and its variants.
    int originX;
    int originY;
    std::shared_ptr<const BlockVariants> aperture;
  };

  /// Records that the variants of one reader may still copy, shared by its apertures.
  struct Budget {
    std::size_t records = std::size_t{1} << 20;
  };

  /// The block made of `records` (in the order made, not finished) as `block` finished
  /// them, with the flashes `inner` among them; its variants draw on `budget`, which
  /// outlives them.
  BlockVariants(ShapeRef<const ObjectBlock> block, DrawingList records, std::vector<Inner> inner,
                FlashRounding rounding, Budget& budget);

  /// The block as closed; none when nothing in it draws.
  const ShapeRef<const ObjectBlock>& block() const { return closed; }
  /// The block to place where rounding a flash's point left (dx, dy) pixels behind.
  ShapeRef<const ObjectBlock> placedWith(double dx, double dy) const;

 private:
  /// Where each inner flash lies and which variant it places.
  using Key = std::vector<std::tuple<int, int, const ObjectBlock*>>;
  /// The key of the fraction (dx, dy), with the inner variants it places in `blocks`.
  Key keyOf(double dx, double dy, std::vector<ShapeRef<const ObjectBlock>>& blocks) const;

  ShapeRef<const ObjectBlock> closed;
  DrawingList records;
  std::vector<Inner> inner;
  FlashRounding rounding;
  Budget& budget;
  /// Flashes of block apertures through all levels, saturated.
  double expandedFlashes = 0;
  // Read by one reader alone, which places its apertures one after the other.
  mutable std::map<Key, ShapeRef<const ObjectBlock>> variants;
};
