#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "read/block_variants.h"
#include "scan/object_block.h"

/// Block apertures of the current format (--modern): "%ABD10*%" ... "%AB*%", nested
/// blocks allowed. The objects between are taken out of the reader's polygon list into
/// one shared block, and D10 becomes an aperture whose one polygon places that block at
/// the block origin; a flash then places the whole block, each object with its own
/// polarity, or with every polarity toggled under LPC.
class BlockApertures {
 public:
  /// A closed block: the aperture it defines and its objects, none when nothing draws;
  /// and the flashes of block apertures among them, with the records as they were made.
  struct Closed {
    int DCode;
    ShapeRef<const ObjectBlock> block;
    DrawingList records;
    std::vector<BlockVariants::Inner> inner;
  };

  explicit BlockApertures(ReaderObjects objects) : objects(std::move(objects)) {}

  /// Opens the block that defines aperture `DCode`.
  void open(int DCode);
  /// Closes the innermost open block; with none open, warns and gives nothing. The reader
  /// defines the aperture.
  std::optional<Closed> close();
  /// A block is open.
  bool isOpen() const { return !opened.empty(); }
  /// The aperture of the innermost open block.
  int openDCode() const { return opened.back().DCode; }
  /// Notes that the reader's record `index`, which places `block`, is a flash of a block
  /// aperture, `flash` (its index aside), made in the innermost open block.
  void noteFlash(std::size_t index, const Shape* block, BlockVariants::Inner flash);

 private:
  struct Opened {
    int DCode;
    /// Polygons of the reader's list made before the block opened.
    std::size_t firstObject;
    /// The flashes of block apertures in it, each with the block its record placed.
    std::vector<std::pair<BlockVariants::Inner, const Shape*>> inner;
  };
  ReaderObjects objects;
  std::vector<Opened> opened;
};
