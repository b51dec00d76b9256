#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "output/bitmap.h"
#include "output/strip_sink.h"
#include "output/tiff_settings.h"

/// Encodes strips away from the output file, in a private in-memory TIFF with the output's
/// settings, so that strips can be encoded at the same time and written in order with
/// TiffFile::writeRawStrip. Modified Huffman rows are byte-aligned and coded on their own,
/// so rows encoded here, in pieces of any height, are byte for byte what the output file
/// would encode.
class StripEncoder : public RowEncoder {
 public:
  explicit StripEncoder(const TiffSettings& settings);

  /// Appends the encoding of the first `lines` rows of `rows` to `encoded`. Throws
  /// std::bad_alloc when libtiff fails, which it does only for want of memory.
  void encode(const StripBuffer& rows, std::uint32_t lines, std::vector<unsigned char>& encoded) {
    encode(rows.bitmap.data(), static_cast<std::size_t>(rows.bytesPerScanline), lines, encoded);
  }
  void encode(const unsigned char* rows, std::size_t bytesPerRow, std::uint32_t lines,
              std::vector<unsigned char>& encoded) override;

 private:
  TiffSettings settings;
  // The in-memory file, reused from strip to strip.
  std::vector<unsigned char> file;
};
