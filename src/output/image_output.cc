/*
 * Works out strip heights and turned settings for the output image, and gives each caller of
 * newEncoder a strip encoder of its own.
 */
#include "output/image_output.h"

#include <utility>

#include "output/strip_encoder.h"

std::uint32_t stripRowsFor(int setting, std::uint32_t imageHeight) {
  // A negative setting, taken as unsigned, exceeds every height.
  const std::uint32_t rows = static_cast<std::uint32_t>(setting);
  // For a height of 100, a setting of 16 gives 16, while 0, 200 and -1 all give 100.
  return imageHeight < rows || rows == 0 ? imageHeight : rows;
}

TiffSettings turnedSettings(TiffSettings settings, const ImageTransform& transform,
                            int rowsPerStripSetting) {
  if (!transform.swapsAxes()) return settings;
  std::swap(settings.imageWidth, settings.imageHeight);
  std::swap(settings.xDpi, settings.yDpi);
  // Must follow the swap, since the strips divide the turned height.
  settings.rowsPerStrip = stripRowsFor(rowsPerStripSetting, settings.imageHeight);
  return settings;
}

ImageOutput::ImageOutput(OutputFile& output, const TiffSettings& settings,
                         const ImageProvenance* provenance)
    : tiff(settings), tif(output, settings, provenance) {}

std::unique_ptr<RowEncoder> ImageOutput::newEncoder() const {
  return std::make_unique<StripEncoder>(tiff);
}
