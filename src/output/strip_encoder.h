#pragma once

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "output/bitmap.h"
#include "output/strip_sink.h"
#include "output/tiff_settings.h"

/// Encodes strips away from the output file, in a private in-memory TIFF with the output's
/// settings, so that strips can be encoded at the same time and written in order with
/// TiffFile::writeRawStrip. Modified Huffman rows are byte-aligned and coded on their own,
/// so rows encoded here, in pieces of any height, are byte for byte what the output file
/// would encode; Group 3 and 4 strips come whole, or in pieces from the top through
/// encodePiece. The private TIFF is opened at the first encoding and kept: its codec's
/// state grows with the row width, and setting it up again for every piece of a wide
/// image would cost more than encoding the piece.
class StripEncoder : public RowEncoder {
 public:
  explicit StripEncoder(const TiffSettings& settings);
  ~StripEncoder() override;

  /// Appends the encoding of the first `lines` rows of `rows` to `encoded`. Throws
  /// std::bad_alloc when libtiff fails, which it does only for want of memory.
  void encode(const StripBuffer& rows, std::uint32_t lines, std::vector<unsigned char>& encoded) {
    encode(rows.bitmap.data(), static_cast<std::size_t>(rows.bytesPerScanline), lines, encoded);
  }
  void encode(const unsigned char* rows, std::size_t bytesPerRow, std::uint32_t lines,
              std::vector<unsigned char>& encoded) override;
  /// Group 3 and 4 rows go through libtiff's scanline writing, the codec carrying each row
  /// to the next, so a strip encoded in pieces is byte for byte the strip encoded whole;
  /// the other codecs encode each piece on its own. Throws std::bad_alloc as encode does.
  void encodePiece(const unsigned char* rows, std::size_t bytesPerRow, std::uint32_t lines,
                   bool first, bool last, std::vector<unsigned char>& encoded) override;

 private:
  struct PrivateTiff;
  /// The private TIFF, opened when first needed.
  TIFF* openedTiff();
  /// Ends a strip whose pieces stopped before its last, dropping its bytes.
  void dropOpenPiece();
  /// Throws std::bad_alloc unless libtiff `written` private strip `strip` and every byte
  /// it counts for it was captured.
  void checkCaptured(bool written, std::uint32_t strip) const;

  TiffSettings settings;
  std::unique_ptr<PrivateTiff> privateTiff;
};
