/*
 * Collects the darkness of finished strips in a coverage map and writes it, or a composed colour
 * view, as a PNG through one shared helper. The constructor fixes the scale and the resolution;
 * rowsFinished() then feeds the map, which picture() reads and write() inverts into grey.
 */
#include "output/preview_picture.h"

#include <utility>

#include "output/png_file.h"

namespace {

void writePicture(OutputFile& output, const Picture& geometry, PngPixels pixels,
                  const std::vector<std::uint8_t>& rows) {
  PngSettings settings;
  settings.width = geometry.width;
  settings.height = geometry.height;
  settings.pixels = pixels;
  settings.xDpi = geometry.xDpi;
  settings.yDpi = geometry.yDpi;
  PngFile png(output, settings);
  // Rows are packed without padding, so `rows` must hold height times rowBytes() bytes.
  png.writeRows(rows.data(), geometry.height, settings.rowBytes());
  png.close();
}

}  // namespace

// When the transform swaps the axes, the picture's x runs along the image's y, so the resolutions
// change places too.
PreviewPicture::PreviewPicture(std::uint32_t width, std::uint32_t height, double xDpi, double yDpi,
                               std::uint32_t rowsPerStrip, const ImageTransform& transform,
                               std::uint32_t longest, bool countsClear)
    : cells(width, height, transform, longest, countsClear),
      map(cells),
      xDpi(transform.swapsAxes() ? yDpi : xDpi),
      yDpi(transform.swapsAxes() ? xDpi : yDpi),
      rowsPerStrip(rowsPerStrip) {}

void PreviewPicture::rowsFinished(unsigned k, std::uint32_t first, const unsigned char* rows,
                                  std::size_t bytesPerRow, std::uint32_t lines) {
  // Row within the whole image: with 256 rows a strip, row 10 of strip 2 is row 522.
  map.add(k * rowsPerStrip + first, rows, lines, bytesPerRow);
}

Picture PreviewPicture::picture() const {
  const PreviewScale& scale = cells.scale();
  return {scale.width, scale.height, xDpi / scale.factor, yDpi / scale.factor, map.picture()};
}

void PreviewPicture::write(OutputFile& output) const {
  const Picture p = picture();
  std::vector<std::uint8_t> grey = p.darkness;
  // Darkness 255 becomes grey 0, which is black.
  for (std::uint8_t& g : grey) g = static_cast<std::uint8_t>(255 - g);
  writePicture(output, p, PngPixels::Grey, grey);
}

void writeBoardView(OutputFile& output, const std::vector<ViewLayer>& layers,
                    const Picture& geometry) {
  writePicture(output, geometry, PngPixels::Rgb,
               composeBoardView(layers, std::size_t{geometry.width} * geometry.height));
}
