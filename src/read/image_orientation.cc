#include "read/image_orientation.h"

#include "scan/polygon_transform.h"

namespace {

/// An exact map of image pixels: x' = xx * x + xy * y, y' = yx * x + yy * y, with
/// coefficients -1, 0 or 1.
struct PixelMap {
  int xx = 1;
  int xy = 0;
  int yx = 0;
  int yy = 1;

  /// This map after `first`.
  PixelMap after(const PixelMap& first) const {
    return {xx * first.xx + xy * first.yx, xx * first.xy + xy * first.yy,
            yx * first.xx + yy * first.yx, yx * first.xy + yy * first.yy};
  }
};

// Image y points down, so a counter-clockwise quarter turn of the file maps image
// (x, y) to (y, -x), and exchanging the file's axes maps it to (-y, -x).
constexpr PixelMap kQuarterTurn{0, 1, -1, 0};
constexpr PixelMap kAxisSwap{0, -1, -1, 0};

}  // namespace

void ImageOrientation::apply(DrawingList& polygons) const {
  if (quarterTurns == 0 && !isAxisSwapped) return;
  PixelMap map;
  for (int turn = 0; turn < quarterTurns; ++turn) map = kQuarterTurn.after(map);
  if (isAxisSwapped) map = kAxisSwap.after(map);

  // Flashes of one aperture share its prescanned rows, copies their block; each is mapped
  // once and the mapped copies share the result again.
  PolygonTransformer transformer(
      PixelTransform{static_cast<double>(map.xx), static_cast<double>(map.xy),
                     static_cast<double>(map.yx), static_cast<double>(map.yy)});
  for (DrawRecord& polygon : polygons) {
    if (!polygon.drawsNothing()) polygon = transformer(polygon);
  }
}
