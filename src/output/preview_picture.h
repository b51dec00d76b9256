#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image_settings.h"
#include "output/board_view.h"
#include "output/coverage.h"
#include "output/output_file.h"
#include "output/strip_sink.h"

/// A picture of an image as written: the darkness of its pixels, row by row, its size and
/// its resolution (the image's divided by the shrink factor).
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double xDpi = 0;
  double yDpi = 0;
  std::vector<std::uint8_t> darkness;
};

/// The preview of an image: a small picture of it, gathered from the image's rows as they
/// are finished, on any thread, and written as an 8-bit grey PNG, black where a block of
/// the image is all dark.
class PreviewPicture : public StripObserver {
 public:
  /// For the image as it is finished, `width` x `height` at `xDpi` x `yDpi`, in strips of
  /// `rowsPerStrip` rows, which `transform` then turns into the picture; shrunk to at most
  /// `longest` pixels a side. `countsClear` makes the darkness that of the pixels that are
  /// not dark.
  PreviewPicture(std::uint32_t width, std::uint32_t height, double xDpi, double yDpi,
                 std::uint32_t rowsPerStrip, const ImageTransform& transform, std::uint32_t longest,
                 bool countsClear = false);

  /// Takes `lines` finished rows of strip k from its row `first`, row i at
  /// `rows + i * bytesPerRow`. Several threads may call at once; every row once.
  void rowsFinished(unsigned k, std::uint32_t first, const unsigned char* rows,
                    std::size_t bytesPerRow, std::uint32_t lines) override;
  /// The picture, once every row has been taken.
  Picture picture() const;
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

/// Writes the colour view of `layers` (composeBoardView), whose pictures have the size and
/// resolution of `geometry`, into `output` as an 8-bit RGB PNG; a failure throws
/// FatalError.
void writeBoardView(OutputFile& output, const std::vector<ViewLayer>& layers,
                    const Picture& geometry);
