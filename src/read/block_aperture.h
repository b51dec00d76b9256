#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "scan/object_block.h"

/// Block apertures of the current format (--modern): "%ABD10*%" ... "%AB*%", nested
/// blocks allowed. The objects between are taken out of the reader's polygon list into
/// one shared block, and D10 becomes an aperture whose one polygon places that block at
/// the block origin; a flash then places the whole block, each object with its own
/// polarity, or with every polarity toggled under LPC.
class BlockApertures {
 public:
  /// A closed block: the aperture it defines and its objects, none when nothing draws.
  struct Closed {
    int DCode;
    ShapeRef<const ObjectBlock> block;
  };

  explicit BlockApertures(ReaderObjects objects) : objects(std::move(objects)) {}

  /// Opens the block that defines aperture `DCode`.
  void open(int DCode);
  /// Closes the innermost open block; with none open, warns and gives nothing. The reader
  /// defines the aperture.
  std::optional<Closed> close();
  /// A block is open.
  bool isOpen() const { return !opened.empty(); }

 private:
  struct Opened {
    int DCode;
    /// Polygons of the reader's list made before the block opened.
    std::size_t firstObject;
  };
  ReaderObjects objects;
  std::vector<Opened> opened;
};
