#include "render.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "bitmap.h"
#include "fatal_error.h"

namespace {

/// The largest image side: libtiff and the row arithmetic keep sizes in 32-bit ints.
constexpr double kMaxImageSide = 2147483647.0;

/// The inclusive box of every polygon, in pixel coordinates.
struct Bounds {
  int minx;
  int miny;
  int maxx;
  int maxy;
};

/// Moves the lists into one, sorted by miny; at equal miny earlier inputs stay first.
std::list<Polygon> gatherPolygons(std::vector<std::list<Polygon>>& polygonLists) {
  std::list<Polygon> globalPolygons;
  for (std::list<Polygon>& polygons : polygonLists) globalPolygons.merge(polygons);
  return globalPolygons;
}

Bounds boundsOf(const std::list<Polygon>& polygons) {
  Bounds b = {polygons.front().minx, polygons.front().miny, polygons.front().maxx,
              polygons.front().maxy};
  for (const Polygon& p : polygons) {
    b.minx = std::min(b.minx, p.minx);
    b.miny = std::min(b.miny, p.miny);
    b.maxx = std::max(b.maxx, p.maxx);
    b.maxy = std::max(b.maxy, p.maxy);
  }
  return b;
}

/// Pixels along one axis: the content span plus a border on both sides, rounded up, so a
/// fractional border adds its extra pixel on the far side. Checked before the conversion,
/// since huge coordinates or borders would not fit the image's 32-bit sizes.
std::uint32_t imageSide(int low, int high, double border) {
  const double side =
      std::ceil((static_cast<double>(high) - static_cast<double>(low)) + (border + border) + 1.0);
  if (!(side >= 1.0 && side <= kMaxImageSide)) throw FatalError("image too large");
  return static_cast<std::uint32_t>(side);
}

double pixelsToMillimetres(double pixels, double dpi) {
  return pixels / dpi * 25.4;
}

/// Draws the polygons row after row, from the top of the image: activates each polygon on
/// its first row, draws the active ones in number order, drops them after their last row.
class RowPainter {
 public:
  /// `xOffset` maps polygon x to image columns; `isPolarityDark` is the image's polarity.
  RowPainter(std::list<Polygon>& globalPolygons, std::int64_t xOffset, std::uint32_t imageWidth,
             bool isPolarityDark)
      : polyIterator(globalPolygons.begin()),
        polygonsEnd(globalPolygons.end()),
        xOffset(xOffset),
        lastColumn(std::int64_t{imageWidth} - 1),
        isPolarityDark(isPolarityDark) {}

  /// Draws pixel row y into row `row` of the strip, which holds the background.
  // Relies on: the polygons are sorted by miny, every miny is at or below the top row,
  // and the rows come one after another from the top row down. Each polygon is then
  // activated on its first row; one whose miny lay above the first row drawn would never
  // match and would hold back every polygon after it.
  void drawRow(std::int64_t y, int row, StripBuffer& strip) {
    while (polyIterator != polygonsEnd && polyIterator->miny == y) activate(*polyIterator++);
    // Finished polygons are dropped as they are met, compacting the list in place.
    std::size_t kept = 0;
    for (std::size_t j = 0; j < activePolys.size(); ++j) {
      Polygon& p = *activePolys[j].polygon;
      if (p.maxy < y) continue;
      activePolys[kept++] = activePolys[j];
      xpairs.clear();
      p.nextLine(xpairs);
      drawSpans(strip, xOffset + p.xOffset, row, p.isPolarityDark == isPolarityDark);
    }
    activePolys.resize(kept);
  }

 private:
  /// Inserts after the last active polygon whose number is <= p's: the list stays sorted by
  /// number and, at equal numbers, in activation order.
  void activate(Polygon& p) {
    p.initialiseScan(false);
    const PolygonReference ref{&p};
    activePolys.insert(std::upper_bound(activePolys.begin(), activePolys.end(), ref), ref);
  }

  /// Fills or clears the pairs of `xpairs`; an unpaired last value is ignored. The spans
  /// are clipped to the row: the polygon bounds that sized the image and the x lists come
  /// from separate computations, and a disagreement must not write outside the row.
  void drawSpans(StripBuffer& strip, std::int64_t columnOffset, int row, bool isDarkSpan) const {
    for (std::size_t k = 0; k + 1 < xpairs.size(); k += 2) {
      const std::int64_t left = xpairs[k] + columnOffset;
      const std::int64_t right = xpairs[k + 1] + columnOffset;
      if (right < 0 || left > lastColumn) continue;
      strip.horizontalLine(static_cast<int>(std::max<std::int64_t>(left, 0)),
                           static_cast<int>(std::min(right, lastColumn)), row, isDarkSpan);
    }
  }

  std::list<Polygon>::iterator polyIterator;
  const std::list<Polygon>::iterator polygonsEnd;
  const std::int64_t xOffset;
  const std::int64_t lastColumn;
  const bool isPolarityDark;
  std::vector<PolygonReference> activePolys;
  // Reused for every polygon and row, so it grows to the longest x list once.
  std::vector<int> xpairs;
};

void printImageData(const Options& options, const Bounds& b, int border, std::uint32_t imageWidth,
                    std::uint32_t imageHeight, std::uint32_t rowsPerStrip) {
  const double dpi = options.imageDPI;
  // 64 bits: the whole image of a large board exceeds 4 GB.
  const std::uint64_t megabytes =
      (std::uint64_t{imageWidth} + 7) / 8 * imageHeight / std::uint64_t{1048576};
  std::printf(
      "Image data\n"
      "  origin (mm):               %.3f x %.3f\n"
      "  size (mm):                 %.3f x %.3f\n"
      "  size (pixels):             %u x %d\n"
      "  memory uncompressed (MB):  %" PRIu64
      "\n"
      "  dots per inch:             %u\n"
      "  TIFF rows per strip        %u\n",
      pixelsToMillimetres(static_cast<double>(b.minx) - border, dpi),
      pixelsToMillimetres(static_cast<double>(b.miny) - border, dpi),
      pixelsToMillimetres(imageWidth, dpi), pixelsToMillimetres(imageHeight, dpi), imageWidth,
      static_cast<int>(imageHeight), megabytes, static_cast<unsigned>(floorToInt(dpi)),
      rowsPerStrip);
}

}  // namespace

int renderImage(std::vector<std::list<Polygon>>& polygonLists, bool firstIsPolarityDark,
                const Options& options, const std::string& outputFilename,
                std::clock_t startTicks) {
  std::list<Polygon> globalPolygons = gatherPolygons(polygonLists);
  if (globalPolygons.empty()) throw FatalError("no image");

  const Bounds bounds = boundsOf(globalPolygons);
  const std::uint32_t imageHeight = imageSide(bounds.miny, bounds.maxy, options.optBoarder);
  const std::uint32_t imageWidth = imageSide(bounds.minx, bounds.maxx, options.optBoarder);
  const int border = floorToInt(options.optBoarder);
  const bool isPolarityDark = firstIsPolarityDark != options.optInvertPolarity;

  // A negative setting, taken as unsigned, exceeds every height and so also gives one strip.
  std::uint32_t rowsPerStrip = static_cast<std::uint32_t>(options.rowsPerStrip);
  if (imageHeight < rowsPerStrip || rowsPerStrip == 0) rowsPerStrip = imageHeight;

  if (options.optVerbose > 1) {
    std::printf("polygon count:               %zu\n", globalPolygons.size());
    std::printf("grow option:                 %.1f pixels , %.3f mm\n", options.optGrowSize,
                pixelsToMillimetres(options.optGrowSize, options.imageDPI));
  }
  if (options.optVerbose > 0)
    printImageData(options, bounds, border, imageWidth, imageHeight, rowsPerStrip);
  std::fflush(stdout);
  if (options.optTestOnly) return 0;

  TiffFile tif(outputFilename, imageWidth, imageHeight, options.imageDPI, rowsPerStrip);
  StripBuffer strip;
  strip.allocate(imageWidth, rowsPerStrip);

  // Rows and columns in 64 bits: the border added to extreme coordinates can leave the int
  // range although every image row and column fits it.
  const std::int64_t topRow = std::int64_t{bounds.miny} - border;
  const std::int64_t endRow = topRow + imageHeight;
  RowPainter painter(globalPolygons, std::int64_t{border} - bounds.minx, imageWidth,
                     isPolarityDark);
  const unsigned char background = isPolarityDark ? 0x00 : 0xFF;
  std::uint64_t darkPixelsCount = 0;
  unsigned stripCounter = 0;

  for (std::int64_t ystart = topRow; ystart < endRow; ystart += rowsPerStrip) {
    // Each row gets its background just before it is drawn, while it is in cache; rows
    // past maxy (bottom border, rest of the last strip) only get the background.
    std::uint32_t i = 0;
    for (; i < rowsPerStrip && ystart + i <= bounds.maxy; ++i) {
      strip.fillRows(i, 1, background);
      painter.drawRow(ystart + i, static_cast<int>(i), strip);
    }
    strip.fillRows(i, rowsPerStrip - i, background);

    const std::uint64_t rowsDone = std::uint64_t{rowsPerStrip} * stripCounter;
    const std::uint32_t lines =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(rowsPerStrip, imageHeight - rowsDone));
    if (options.optVerbose != 0) {
      std::printf("Rendering %u%%  \r",
                  static_cast<unsigned>((rowsDone + lines) * 100 / imageHeight));
      std::fflush(stdout);
    }
    tif.writeStrip(stripCounter, strip.bitmap.data(),
                   static_cast<std::size_t>(lines) * strip.bytesPerScanline);
    ++stripCounter;
    if (options.optShowArea && lines > 0) darkPixelsCount += strip.countDarkPixels(lines);
  }

  tif.close();
  if (options.optVerbose != 0) std::printf("\n");
  if (options.optShowArea) {
    const double dpi = options.imageDPI;
    std::printf("  dark area (sq.cm):         %0.1f\n",
                static_cast<double>(darkPixelsCount) * 2.54 * 2.54 / (dpi * dpi));
  }
  if (options.optVerbose != 0) {
    const double cpu_time_used =
        static_cast<double>(std::clock() - startTicks) / static_cast<double>(CLOCKS_PER_SEC);
    std::printf("  time (sec):                %.2f\n", cpu_time_used);
  }
  return 0;
}
