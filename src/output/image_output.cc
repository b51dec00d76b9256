#include "output/image_output.h"

#include <utility>

std::uint32_t stripRowsFor(int setting, std::uint32_t imageHeight) {
  // A negative setting, taken as unsigned, exceeds every height.
  const std::uint32_t rows = static_cast<std::uint32_t>(setting);
  return imageHeight < rows || rows == 0 ? imageHeight : rows;
}

namespace {

/// The settings of the file: those of the rendered image, turned with it.
TiffSettings turned(TiffSettings settings, const ImageTransform& transform,
                    int rowsPerStripSetting) {
  if (!transform.swapsAxes()) return settings;
  std::swap(settings.imageWidth, settings.imageHeight);
  std::swap(settings.xDpi, settings.yDpi);
  settings.rowsPerStrip = stripRowsFor(rowsPerStripSetting, settings.imageHeight);
  return settings;
}

}  // namespace

ImageOutput::ImageOutput(const std::string& name, const TiffSettings& rendered,
                         const ImageTransform& transform, int rowsPerStripSetting,
                         unsigned char background)
    : file(name, turned(rendered, transform, rowsPerStripSetting)) {
  if (transform.isIdentity()) return;
  transformed = std::make_unique<TransformedImage>(
      file, transform, rendered.imageWidth, rendered.imageHeight, rendered.rowsPerStrip,
      turned(rendered, transform, rowsPerStripSetting).rowsPerStrip, background);
}

void ImageOutput::writeStrip(unsigned k, const unsigned char* data, std::size_t bytes) {
  if (transformed)
    transformed->writeStrip(k, data, bytes);
  else
    file.writeStrip(k, data, bytes);
}

void ImageOutput::close() {
  if (transformed) transformed->finish();
  file.close();
}
