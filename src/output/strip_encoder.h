#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "output/bitmap.h"
#include "output/tiff_settings.h"

/// Encodes strips away from the output file, in a private in-memory TIFF with the output's
/// settings, so that strips can be encoded at the same time and written in order with
/// TiffFile::writeRawStrip. Modified Huffman rows are byte-aligned and coded on their own,
/// so rows encoded here, in pieces of any height, are byte for byte what the output file
/// would encode.
class StripEncoder {
 public:
  explicit StripEncoder(const TiffSettings& settings);

  /// Appends the encoding of the first `lines` rows of `rows` to `encoded`. Throws
  /// std::bad_alloc when libtiff fails, which it does only for want of memory.
  void encode(const StripBuffer& rows, std::uint32_t lines, std::vector<unsigned char>& encoded);

 private:
  TiffSettings settings;
  // The in-memory file, reused from strip to strip.
  std::vector<unsigned char> file;
};
