#include "output/preview_picture.h"

#include <utility>
#include <vector>

#include "output/png_file.h"

PreviewPicture::PreviewPicture(std::uint32_t width, std::uint32_t height, double xDpi, double yDpi,
                               std::uint32_t rowsPerStrip, const ImageTransform& transform,
                               std::uint32_t longest)
    : cells(width, height, transform, longest),
      map(cells),
      xDpi(transform.swapsAxes() ? yDpi : xDpi),
      yDpi(transform.swapsAxes() ? xDpi : yDpi),
      rowsPerStrip(rowsPerStrip) {}

void PreviewPicture::rowsFinished(unsigned k, std::uint32_t first, const unsigned char* rows,
                                  std::size_t bytesPerRow, std::uint32_t lines) {
  map.add(k * rowsPerStrip + first, rows, lines, bytesPerRow);
}

void PreviewPicture::write(OutputFile& output) const {
  std::vector<std::uint8_t> picture = map.picture();
  for (std::uint8_t& p : picture) p = static_cast<std::uint8_t>(255 - p);
  const PreviewScale& scale = cells.scale();
  PngSettings settings;
  settings.width = scale.width;
  settings.height = scale.height;
  settings.pixels = PngPixels::Grey;
  settings.xDpi = xDpi / scale.factor;
  settings.yDpi = yDpi / scale.factor;
  PngFile png(output, settings);
  png.writeRows(picture.data(), scale.height, scale.width);
  png.close();
}
