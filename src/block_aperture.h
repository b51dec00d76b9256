#pragma once

#include <cstddef>
#include <vector>

class Gerber;

/// Block apertures of the current format (--modern): "%ABD10*%" ... "%AB*%", nested
/// blocks allowed. The objects between are taken out of the reader's polygon list into
/// one shared block, and D10 becomes an aperture whose one polygon places that block at
/// the block origin; a flash then places the whole block, each object with its own
/// polarity, or with every polarity toggled under LPC.
class BlockApertures {
 public:
  /// Opens the block that defines aperture `DCode`.
  void open(Gerber& g, int DCode);
  /// Closes the innermost open block and defines its aperture.
  void close(Gerber& g);
  /// Closes every open block (at M02 and at the end).
  void closeAll(Gerber& g);

 private:
  struct Opened {
    int DCode;
    /// Polygons of the reader's list made before the block opened.
    std::size_t firstObject;
  };
  std::vector<Opened> opened;
};
