#include "output/check_picture.h"

#include <algorithm>

#include "fatal_error.h"
#include "output/png_file.h"

namespace {

// A frame lies this many picture pixels outside its box, and has at least this side, so
// that a finding of a few image pixels shows.
constexpr std::int64_t kFrameMargin = 2;
constexpr std::int64_t kFrameSide = 11;

}  // namespace

CheckPicture::CheckPicture(std::uint32_t width, std::uint32_t height, double dpi,
                           std::uint32_t longest)
    : cells(width, height, ImageTransform{}, longest), coverage(cells), dpi(dpi) {
  try {
    marked.assign(std::size_t{cells.columns()} * cells.rows(), false);
  } catch (const std::bad_alloc&) {
    throw FatalError("cannot allocate memory");
  }
}

void CheckPicture::mark(std::int64_t minx, std::int64_t miny, std::int64_t maxx,
                        std::int64_t maxy) {
  const std::int64_t factor = cells.scale().factor;
  std::int64_t left = minx / factor - kFrameMargin, right = maxx / factor + kFrameMargin;
  std::int64_t top = miny / factor - kFrameMargin, bottom = maxy / factor + kFrameMargin;
  const auto widen = [](std::int64_t& low, std::int64_t& high) {
    const std::int64_t missing = kFrameSide - (high - low + 1);
    if (missing <= 0) return;
    low -= missing / 2;
    high += missing - missing / 2;
  };
  widen(left, right);
  widen(top, bottom);
  const std::int64_t columns = cells.columns(), rows = cells.rows();
  // A frame beyond the picture runs along its edge instead: a finding that reaches the
  // edge of the image still shows.
  left = std::clamp<std::int64_t>(left, 0, columns - 1);
  right = std::clamp<std::int64_t>(right, 0, columns - 1);
  top = std::clamp<std::int64_t>(top, 0, rows - 1);
  bottom = std::clamp<std::int64_t>(bottom, 0, rows - 1);
  const auto set = [&](std::int64_t x, std::int64_t y) {
    if (x < 0 || y < 0 || x >= columns || y >= rows) return;
    marked[static_cast<std::size_t>(y * columns + x)] = true;
  };
  // Two pixels thick.
  for (std::int64_t x = left; x <= right; ++x) {
    set(x, top);
    set(x, top + 1);
    set(x, bottom - 1);
    set(x, bottom);
  }
  for (std::int64_t y = top; y <= bottom; ++y) {
    set(left, y);
    set(left + 1, y);
    set(right - 1, y);
    set(right, y);
  }
}

void CheckPicture::write(OutputFile& output) const {
  // The picture as drawn: the identity transform leaves the cells in their order.
  const std::vector<std::uint8_t> darkness = coverage.picture();
  std::vector<unsigned char> rgb(darkness.size() * 3);
  for (std::size_t k = 0; k < darkness.size(); ++k) {
    unsigned char* pixel = rgb.data() + 3 * k;
    if (marked[k]) {
      pixel[0] = 255;
      pixel[1] = 0;
      pixel[2] = 0;
    } else {
      pixel[0] = pixel[1] = pixel[2] = static_cast<unsigned char>(255 - darkness[k]);
    }
  }
  PngSettings settings;
  settings.width = cells.columns();
  settings.height = cells.rows();
  settings.pixels = PngPixels::Rgb;
  settings.xDpi = settings.yDpi = dpi / cells.scale().factor;
  PngFile file(output, settings);
  file.writeRows(rgb.data(), settings.height, settings.rowBytes());
  file.close();
}
