#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "output/image_transform.h"
#include "output/tiff_file.h"
#include "output/tiff_settings.h"

/// The strip height for a --strip-rows setting: 0, a negative value or more than the
/// image height give one strip.
std::uint32_t stripRowsFor(int setting, std::uint32_t imageHeight);

/// Everything from the finished strips of the image to the file on disk: the mirror and
/// rotation, the encoding and the replacement of the output file.
class ImageOutput {
 public:
  /// `rendered` describes the image as drawn. The file gets it transformed, in strips that
  /// follow `rowsPerStripSetting`, with size and resolutions swapped when the axes are.
  /// `background` fills the padding bits of transformed rows.
  ImageOutput(const std::string& name, const TiffSettings& rendered,
              const ImageTransform& transform, int rowsPerStripSetting, unsigned char background);

  /// Takes strip k of the rendered image, `bytes` bytes of whole rows, in order.
  void writeStrip(unsigned k, const unsigned char* data, std::size_t bytes);
  /// Completes the file; a failure throws FatalError.
  void close();
  /// The file itself when rendered strips go into it unchanged, so a writer may hand over
  /// strips it encoded itself; null when a transform stands between.
  TiffFile* directFile() { return transformed ? nullptr : &file; }

 private:
  TiffFile file;
  std::unique_ptr<TransformedImage> transformed;
};
