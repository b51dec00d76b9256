#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>

/// What the tags of an image say: its size, resolutions, strip height, codec and
/// container. One value describes every TIFF handle that encodes the image, the output
/// file and the private encoders alike, so strips encoded elsewhere fit the file.
struct TiffSettings {
  std::uint32_t imageWidth = 0;
  std::uint32_t imageHeight = 0;
  /// Pixels per inch along a row (columns) and down the image (rows).
  double xDpi = 2400.0;
  double yDpi = 2400.0;
  std::uint32_t rowsPerStrip = 0;
  /// A libtiff COMPRESSION_* value; CCITT modified Huffman unless asked otherwise.
  std::uint16_t compression = COMPRESSION_CCITTRLE;
  /// BigTIFF's 64-bit offsets instead of classic TIFF's 4 GB limit.
  bool bigtiff = false;

  /// The mode to open the output for writing in this container: "w" or "w8".
  const char* writeMode() const { return bigtiff ? "w8" : "w"; }
  /// True when the codec codes every row on its own and byte-aligned, so strips encoded
  /// in pieces of rows and joined are what the whole strip encodes to.
  bool codesRowsAlone() const;
};

/// Sets the nine tags of `settings` on `tif`, in the order the file carries them.
void setImageTags(TIFF* tif, const TiffSettings& settings);

/// The libtiff compression for `name` (rle, g3, g4, packbits, none); false for any other.
bool compressionByName(const std::string& name, std::uint16_t& compression);
