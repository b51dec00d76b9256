#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image_settings.h"
#include "output/coverage.h"
#include "output/output_file.h"
#include "output/strip_sink.h"

/// The preview of an image: a small 8-bit grey picture of it, black where a block of the
/// image is all dark, gathered from the image's rows as they are finished, on any thread,
/// and written as a PNG whose resolution is the image's divided by the shrink factor.
class PreviewPicture : public StripObserver {
 public:
  /// For the image as it is finished, `width` x `height` at `xDpi` x `yDpi`, in strips of
  /// `rowsPerStrip` rows, which `transform` then turns into the written image; shrunk to
  /// at most `longest` pixels a side.
  PreviewPicture(std::uint32_t width, std::uint32_t height, double xDpi, double yDpi,
                 std::uint32_t rowsPerStrip, const ImageTransform& transform,
                 std::uint32_t longest);

  /// Takes `lines` finished rows of strip k from its row `first`, row i at
  /// `rows + i * bytesPerRow`. Several threads may call at once; every row once.
  void rowsFinished(unsigned k, std::uint32_t first, const unsigned char* rows,
                    std::size_t bytesPerRow, std::uint32_t lines) override;
  /// Writes the picture into `output`, once every row has been taken; a failure throws
  /// FatalError.
  void write(OutputFile& output) const;

 private:
  PictureCells cells;
  CoverageMap map;
  double xDpi;
  double yDpi;
  std::uint32_t rowsPerStrip;
};
