#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image_settings.h"

class TiffFile;

/// Sets the mirror of `transform` from "x", "y" or "xy"; false for any other text.
bool mirrorByName(const std::string& name, ImageTransform& transform);
/// Sets the rotation of `transform` from "90", "180" or "270"; false for any other text.
bool rotationByName(const std::string& name, ImageTransform& transform);

/// Feeds a TiffFile the transformed image from the strips of the image as rendered.
///
/// Any transform that moves pixels between rows needs rows that have not been rendered
/// yet, so the rendered image goes to a scratch file first: an unnamed file in the
/// output's directory, 1 bit per pixel, laid out in bands of columns so that each output
/// strip reads whole bands. Memory stays bounded: one rendered strip, a block of about
/// 1 MB of rendered rows, the bands behind one output strip (about twice the output
/// strip, at least 2 x 64 bytes per rendered row) and that strip. A mirror about the
/// vertical line alone needs no scratch file and goes strip by strip.
class TransformedImage {
 public:
  /// The rendered image is `width` x `height`, in strips of `rowsPerStrip` rows;
  /// the file receives strips of `outputRowsPerStrip` rows of the transformed image.
  /// `background` fills the padding bits of the output rows.
  TransformedImage(TiffFile& file, const ImageTransform& transform, std::uint32_t width,
                   std::uint32_t height, std::uint32_t rowsPerStrip,
                   std::uint32_t outputRowsPerStrip, unsigned char background);
  ~TransformedImage();
  TransformedImage(const TransformedImage&) = delete;
  TransformedImage& operator=(const TransformedImage&) = delete;

  /// Takes rendered strip k, `bytes` bytes of whole rows; strips arrive in order.
  void writeStrip(unsigned k, const unsigned char* data, std::size_t bytes);
  /// Writes every strip of the transformed image into the file (not closing it).
  void finish();

 private:
  /// Writes the pending rows into the bands of the scratch file.
  void spool();
  void writeRowStrips();
  void writeRotatedStrips();
  void readSpool(std::uint64_t offset, unsigned char* to, std::size_t bytes);

  TiffFile& file;
  // Output pixel (u, v) is input pixel (flipX ? W-1-c : c, flipY ? H-1-r : r), where
  // (c, r) = (v, u) when the axes swap and (u, v) otherwise.
  bool swapAxes;
  bool flipX;
  bool flipY;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t rowsPerStrip;
  std::uint32_t outputRowsPerStrip;
  unsigned char background;
  std::size_t bytesPerRow;
  // The scratch file holds bands of bandBytes bytes of every row: band b, row y at
  // (b * height + y) * bandBytes.
  std::size_t bandBytes = 0;
  std::size_t bands = 0;
  int scratch = -1;
  // Rendered rows not yet in the scratch file, up to blockRows of them, and the number of
  // rows before them.
  std::vector<unsigned char> pending;
  std::uint32_t blockRows = 0;
  std::uint32_t spooledRows = 0;
  std::vector<unsigned char> buffer;
};
