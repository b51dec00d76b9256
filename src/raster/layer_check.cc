/*
 * Turns a laid-out drawing into an image that is drawn on demand: the checks ask for a range of
 * rows, and a callback paints them from the prepared polygons.
 */
#include "raster/layer_check.h"

#include "raster/check_strips.h"

std::vector<Finding> checkLayer(const DrawingList& polygons, const StripLayout& strips,
                                const Options& options, CheckPicture* picture) {
  std::vector<const DrawRecord*> order;
  order.reserve(polygons.size());
  for (const DrawRecord& p : polygons) {
    initialiseScan(p);
    order.push_back(&p);
  }
  // The callback holds `order` and `strips` by reference, so `image` must not be used after this
  // function returns.
  const CheckedImage image{strips.tiff.imageWidth, strips.tiff.imageHeight,
                           strips.background() != 0,
                           [&](std::uint32_t first, std::uint32_t count, StripBuffer& rows) {
                             // `first` counts from the image's top, the painter in drawn rows:
                             // with topRow -5, first 32 is row 27.
                             const std::int64_t top = strips.topRow + first;
                             // A new painter for each call keeps scan state from being shared
                             // between bands.
                             RowPainter painter(order, false, strips.xOffset,
                                                strips.tiff.imageWidth, strips.isPolarityDark);
                             painter.startAt(top);
                             drawRows(painter, strips, top, count, rows);
                           }};
  return checkImage(image, CheckSizes{options.optCheckWidth, options.optCheckSpace},
                    static_cast<unsigned>(options.optJobs), picture);
}

FilePlace filePlaceOf(const StripLayout& strips, const Options& options) {
  return {strips.xOffset,    strips.topRow,     options.imageDPI,
          options.optScaleX, options.optScaleY, options.optExactSize};
}
