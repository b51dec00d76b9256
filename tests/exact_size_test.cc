// --exact-size: features at their true size, rasterised by centre sampling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "geometry/exact_outline.h"
#include "geometry/polygon.h"
#include "output/bitmap.h"
#include "raster/row_painter.h"
#include "read/gerber.h"
#include "scan/centre_sampling.h"
#include "test_util.h"

namespace {

DrawRecord exactPolygon(const std::vector<ExactPoint>& points) {
  ExactContour c;
  c.points = points;
  return subPixelRecord(std::move(c), true);
}

struct CrossingCase {
  const char* name;
  std::vector<ExactPoint> contour;
  int firstRow;
  Rows rows;  // inclusive spans per row from firstRow
};

void PrintTo(const CrossingCase& c, std::ostream* os) {
  *os << c.name;
}

const CrossingCase kCrossingCases[] = {
    {"WholePixelRectangleCoversExactlyItsPixels",
     {{0, 0}, {4, 0}, {4, 2}, {0, 2}},
     0,
     {{0, 3}, {0, 3}}},
    {"CentresOnLeftAndTopEdgesAreInsideOnRightAndBottomOutside",
     {{0.5, 0.5}, {2.5, 0.5}, {2.5, 1.5}, {0.5, 1.5}},
     0,
     {{0, 1}}},
    {"NegativeCoordinatesFollowTheSameRule",
     {{-2.5, -1.5}, {-0.5, -1.5}, {-0.5, 0.5}, {-2.5, 0.5}},
     -2,
     {{-3, -2}, {-3, -2}}},
    {"RightNeighbourOfASharedEdgeTakesTheColumnsRightOfIt",
     {{2, 0}, {4, 0}, {4, 1}, {2, 1}},
     0,
     {{2, 3}}},
    {"ApexOnARowCentreIsAPointAndTheBottomVertexIsOutside",
     {{2, 0.5}, {3.5, 2}, {2, 3.5}, {0.5, 2}},
     0,
     {{}, {1, 2}, {1, 2}}},
    {"ContourRunningBackAlongASeamCutsAHoleByEvenOdd",
     {{0, 0}, {6, 0}, {6, 6}, {0, 6}, {0, 2}, {2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}, {0, 2}},
     0,
     {{0, 5}, {0, 5}, {0, 1, 4, 5}, {0, 1, 4, 5}, {0, 5}, {0, 5}}},
    {"SlantedEdgeCrossesAtTheRowCentre",
     {{0, 0}, {4, 0}, {8, 4}, {0, 4}},
     0,
     // the right edge is at x = 4.5, 5.5, ... on the row centres
     {{0, 3}, {0, 4}, {0, 5}, {0, 6}}},
};

class CentreSampling : public testing::TestWithParam<CrossingCase> {};

TEST_P(CentreSampling, GivesTheSpansOfThePixelsWhoseCentresAreInside) {
  const CrossingCase& c = GetParam();
  const DrawRecord p = exactPolygon(c.contour);
  ASSERT_FALSE(p.drawsNothing());
  EXPECT_EQ(p.miny, c.firstRow);
  EXPECT_EQ(p.maxy, c.firstRow + static_cast<int>(c.rows.size()) - 1);
  EXPECT_EQ(scanRows(p), c.rows);
  // A prescanned copy (a flash) reads the same rows from its table.
  const DrawRecord prescanned = prescannedRecord(exactPolygon(c.contour));
  EXPECT_TRUE(prescanned.isPrescanned());
  EXPECT_EQ(scanRows(prescanned), c.rows);
}

INSTANTIATE_TEST_SUITE_P(Rule, CentreSampling, testing::ValuesIn(kCrossingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CentreSampling, SliverBetweenPixelCentresCoversNothing) {
  EXPECT_TRUE(exactPolygon({{0.6, 0}, {1.4, 0}, {1.4, 3}, {0.6, 3}}).drawsNothing());
  EXPECT_TRUE(exactPolygon({{0, 0.6}, {3, 0.6}, {3, 1.4}, {0, 1.4}}).drawsNothing());
  EXPECT_TRUE(exactPolygon({}).drawsNothing());
}

// Strips start a polygon part-way down: the catch-up must give the rows a scan from the
// top would have reached.
TEST(CentreSampling, StartingAtAnyRowGivesTheRowsOfAScanFromTheTop) {
  std::vector<ExactPoint> star;
  for (int i = 0; i < 14; ++i) {
    const double r = i % 2 ? 9.3 : 31.7;
    star.push_back({r * std::cos(i * kPi / 7) + 0.37, r * std::sin(i * kPi / 7) - 0.81});
  }
  const DrawRecord p = exactPolygon(star);
  const Rows fromTop = scanRows(p);
  for (int row = 0; row < static_cast<int>(fromTop.size()); ++row) {
    ScanCursor c;
    startScan(p, c, row);
    std::vector<int> xs;
    for (int r = row; r < static_cast<int>(fromTop.size()); ++r) {
      const RowCrossings got = nextLine(p, c, xs);
      ASSERT_EQ(std::vector<int>(got.first, got.last), fromTop[r]) << "from " << row << " at " << r;
    }
  }
}

// The painter steps the two edges of a span itself over the rows they cross alone. Row by
// row, in bands, or started part-way down, it must draw the pixels of the outline's rows:
// through edges that cross each other, edges that start or end within the outline, and
// two outlines interleaved on the same rows.
TEST(ExactPainter, DrawsThePixelsOfTheOutlinesRows) {
  std::vector<ExactPoint> star;
  for (int i = 0; i < 14; ++i) {
    const double r = i % 2 ? 9.3 : 31.7;
    star.push_back({r * std::cos(i * kPi / 7) + 40.37, r * std::sin(i * kPi / 7) + 33.19});
  }
  struct Case {
    const char* name;
    std::vector<std::vector<ExactPoint>> contours;
  };
  const Case cases[] = {
      {"SlantedQuadrilateral", {{{0.3, 0.2}, {40.7, 3.1}, {47.9, 61.4}, {2.2, 55.5}}}},
      {"EdgesCrossingEachOther", {{{0.2, 0.3}, {30.6, 60.2}, {0.4, 60.7}, {30.1, 0.1}}}},
      {"NotchStartingTwoEdgesPartWay",
       {{{0.4, 0.3}, {20.5, 0.3}, {20.5, 30.2}, {10.3, 15.7}, {0.4, 30.2}}}},
      {"EdgeEndingBeforeTheOther", {{{0.6, 0.2}, {30.3, 10.8}, {10.1, 40.4}}}},
      {"Star", {star}},
      {"TwoOutlinesOnTheSameRows",
       {{{0.2, 0.3}, {12.7, 0.9}, {9.8, 50.1}, {1.1, 47.3}},
        {{8.6, 2.4}, {33.2, 5.5}, {25.9, 44.8}, {7.7, 52.6}}}},
  };
  constexpr int kWidth = 96;
  constexpr int kMargin = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawingList outlines;
    for (const auto& contour : c.contours) outlines.push_back(exactPolygon(contour));
    int miny = outlines.front().miny;
    int maxy = outlines.front().maxy;
    for (const DrawRecord& p : outlines) {
      miny = std::min(miny, p.miny);
      maxy = std::max(maxy, p.maxy);
    }
    const int rows = maxy - miny + 1;
    // Expected: every polygon's scanned rows, drawn one polygon after the other.
    StripBuffer expected;
    expected.allocate(kWidth, static_cast<std::uint32_t>(rows));
    expected.fillRows(0, static_cast<std::uint32_t>(rows), 0x00);
    for (const DrawRecord& p : outlines) {
      const Rows scanned = scanRows(p);
      for (std::size_t r = 0; r < scanned.size(); ++r)
        for (std::size_t k = 0; k + 1 < scanned[r].size(); k += 2)
          expected.horizontalLine(scanned[r][k] + kMargin, scanned[r][k + 1] + kMargin,
                                  p.miny - miny + static_cast<int>(r), true);
    }
    int number = 0;
    std::vector<const DrawRecord*> order;
    for (DrawRecord& p : outlines) {
      p.number = number++;
      p.isPolarityDark = true;
      order.push_back(&p);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const DrawRecord* a, const DrawRecord* b) { return a->miny < b->miny; });
    for (const int band : {1, 7, 1000}) {
      for (int start = 0; start < rows; start += 5) {
        RowPainter painter(order, true, kMargin, kWidth, true);
        painter.startAt(miny + start);
        StripBuffer got;
        got.allocate(kWidth, static_cast<std::uint32_t>(rows));
        got.fillRows(0, static_cast<std::uint32_t>(rows), 0x00);
        for (int r = start; r < rows; r += band) {
          if (band == 1)
            painter.drawRow(miny + r, r, got);
          else
            painter.drawBand(miny + r, r, std::min(band, rows - r), got);
        }
        const std::size_t from = static_cast<std::size_t>(start) * got.bytesPerScanline;
        EXPECT_TRUE(std::equal(got.bitmap.begin() + from,
                               got.bitmap.begin() + static_cast<std::ptrdiff_t>(got.bitmapBytes),
                               expected.bitmap.begin() + from))
            << "bands of " << band << " from row " << start;
      }
    }
  }
}

/// The pixels of a reader's polygons, drawn in their number order, as the driver does.
struct Raster {
  int minx = 0;
  int miny = 0;
  int width = 0;
  int height = 0;
  std::vector<char> pixels;

  bool dark(int x, int y) const {
    if (x < minx || y < miny || x >= minx + width || y >= miny + height) return false;
    return pixels[static_cast<std::size_t>(y - miny) * width + (x - minx)] != 0;
  }
  long long darkCount() const { return std::count(pixels.begin(), pixels.end(), 1); }
};

Raster rasterise(const DrawingList& polygons) {
  Raster r;
  if (polygons.empty()) return r;
  int maxx = polygons.front().maxx;
  int maxy = polygons.front().maxy;
  r.minx = polygons.front().minx;
  r.miny = polygons.front().miny;
  std::vector<const DrawRecord*> order;
  for (const DrawRecord& p : polygons) {
    r.minx = std::min(r.minx, p.minx);
    r.miny = std::min(r.miny, p.miny);
    maxx = std::max(maxx, p.maxx);
    maxy = std::max(maxy, p.maxy);
    order.push_back(&p);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const DrawRecord* a, const DrawRecord* b) { return a->number < b->number; });
  r.width = maxx - r.minx + 1;
  r.height = maxy - r.miny + 1;
  r.pixels.assign(static_cast<std::size_t>(r.width) * r.height, 0);
  for (const DrawRecord* p : order) {
    const Rows rows = scanRows(*p);
    for (int y = p->miny; y <= p->maxy; ++y) {
      const std::vector<int>& xs = rows[static_cast<std::size_t>(y - p->miny)];
      for (std::size_t k = 0; k + 1 < xs.size(); k += 2)
        for (int x = xs[k]; x <= xs[k + 1]; ++x)
          r.pixels[static_cast<std::size_t>(y - r.miny) * r.width + (x + p->xOffset - r.minx)] =
              p->isPolarityDark;
    }
  }
  return r;
}

/// Reads `body` after an inch format of six decimals, with exact sizes, at `dpi`.
Raster renderExact(const std::string& body, double dpi) {
  auto g =
      readGerber("%FSLAX26Y26*%\n%MOIN*%\n" + body + "M02*\n", dpi, 0.0, 1.0, 1.0, false, true);
  EXPECT_FALSE(g->isError) << g->errorMessage.str();
  return rasterise(g->polygons);
}

/// `pixels` at `dpi` as a coordinate of six decimals in inches.
long long inFile(double pixels, double dpi) {
  return std::llround(pixels / dpi * 1e6);
}

/// What a size of `pixels` becomes once written in the file.
double asRead(double pixels, double dpi) {
  return static_cast<double>(inFile(pixels, dpi)) / 1e6 * dpi;
}

std::string inches(double pixels, double dpi) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", static_cast<double>(inFile(pixels, dpi)) / 1e6);
  return text;
}

struct WidthCase {
  double dpi;
  bool isRound;
  bool isVertical;
};

void PrintTo(const WidthCase& c, std::ostream* os) {
  *os << c.dpi << " dpi, " << (c.isRound ? "round" : "square") << ", "
      << (c.isVertical ? "vertical" : "horizontal");
}

std::string caseName(const testing::TestParamInfo<WidthCase>& info) {
  return std::to_string(static_cast<int>(info.param.dpi)) + "Dpi" +
         (info.param.isRound ? "Round" : "Square") +
         (info.param.isVertical ? "Vertical" : "Horizontal");
}

class TraceWidth : public testing::TestWithParam<WidthCase> {};

// Traces at sub-pixel positions 1/16 pixel apart: every column across a horizontal trace
// (every row across a vertical one) is floor(w) or ceil(w) pixels, and on average w.
TEST_P(TraceWidth, IsTheNominalWidthInEveryColumnAndOnAverage) {
  const WidthCase& c = GetParam();
  const int kPositions = 16;
  for (const double nominal :
       {1.0, 1.3, 2.0, 2.6, 3.0, 4.5, 7.2, 14.4, 24.0, 33.3, 61.7, 100.0, 128.5, 200.0}) {
    const double w = asRead(nominal, c.dpi);
    const double length = 2 * w + 20;
    const double pitch = w + 12;
    const std::string size = inches(nominal, c.dpi);
    std::string body =
        c.isRound ? "%ADD10C," + size + "*%\n" : "%ADD10R," + size + "X" + size + "*%\n";
    body += "D10*\n";
    for (int k = 0; k < kPositions; ++k) {
      const double across = k * pitch + k / 16.0;
      const double x1 = c.isVertical ? across : 0, y1 = c.isVertical ? 0 : across;
      const double x2 = c.isVertical ? across : length, y2 = c.isVertical ? length : across;
      body += "X" + std::to_string(inFile(x1, c.dpi)) + "Y" + std::to_string(inFile(y1, c.dpi)) +
              "D02*\nX" + std::to_string(inFile(x2, c.dpi)) + "Y" +
              std::to_string(inFile(y2, c.dpi)) + "D01*\n";
    }
    const Raster r = renderExact(body, c.dpi);
    double sum = 0;
    int samples = 0;
    for (int k = 0; k < kPositions; ++k) {
      const double across = asRead(k * pitch + k / 16.0, c.dpi);
      // Image y grows downwards: a file y of `across` is image row -across.
      const int lo = static_cast<int>(std::floor((c.isVertical ? across : -across) - w / 2)) - 2;
      const int hi = static_cast<int>(std::ceil((c.isVertical ? across : -across) + w / 2)) + 2;
      // Along the trace, every pixel whose centre is between the two ends.
      for (int along = 1; along < static_cast<int>(length) - 1; ++along) {
        int count = 0;
        for (int a = lo; a <= hi; ++a)
          count += c.isVertical ? r.dark(a, -along - 1) : r.dark(along, a);
        ASSERT_TRUE(count == std::floor(w) || count == std::ceil(w))
            << "width " << w << " position " << k << " at " << along << ": " << count;
        sum += count;
        ++samples;
      }
    }
    EXPECT_NEAR(sum / samples, w, 0.1) << "width " << w;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TraceWidth,
    testing::Values(WidthCase{1200, true, false}, WidthCase{1200, true, true},
                    WidthCase{1200, false, false}, WidthCase{1200, false, true},
                    WidthCase{2400, true, false}, WidthCase{2400, true, true},
                    WidthCase{2400, false, false}, WidthCase{2400, false, true},
                    WidthCase{10000, true, false}, WidthCase{10000, true, true},
                    WidthCase{10000, false, false}, WidthCase{10000, false, true}),
    caseName);

TEST(ExactRegion, OneInchSquareIsExactly2400By2400PixelsAt2400Dpi) {
  for (const char* origin : {"X0Y0", "X500000Y250000", "X-123457Y777777"}) {
    int x0 = 0, y0 = 0;
    std::sscanf(origin, "X%dY%d", &x0, &y0);
    const auto corner = [&](int dx, int dy) {
      return "X" + std::to_string(x0 + dx) + "Y" + std::to_string(y0 + dy);
    };
    const Raster r = renderExact("G36*\n" + corner(0, 0) + "D02*\n" + corner(1000000, 0) +
                                     "D01*\n" + corner(1000000, 1000000) + "D01*\n" +
                                     corner(0, 1000000) + "D01*\n" + corner(0, 0) + "D01*\nG37*\n",
                                 2400);
    EXPECT_EQ(r.width, 2400) << origin;
    EXPECT_EQ(r.height, 2400) << origin;
    EXPECT_EQ(r.darkCount(), 2400LL * 2400) << origin;
  }
}

TEST(ExactRegion, LeftOpenAtM02OrAtTheEndIsDrawnAsIfClosed) {
  const std::string square =
      "G36*\nX0Y0D02*\nX1000000Y0D01*\nX1000000Y1000000D01*\nX0Y1000000D01*\n";
  for (const std::string& end : {std::string("M02*\n"), std::string()}) {
    auto g = readGerber("%FSLAX26Y26*%\n%MOIN*%\n" + square + end, 100, 0.0, 1.0, 1.0, false, true);
    ASSERT_FALSE(g->isError) << g->errorMessage.str();
    const Raster r = rasterise(g->polygons);
    EXPECT_EQ(r.darkCount(), 100 * 100) << end;
    EXPECT_EQ(r.miny, -100) << end;
  }
}

/// Area of a disc of radius `rho` within the strip |y| < h.
double discInStrip(double rho, double h) {
  return 2 * (h * std::sqrt(rho * rho - h * h) + rho * rho * std::asin(h / rho));
}

/// A flashed shape: a macro whose centre is ($1, $2) in inches, and its area in pixels.
struct AreaCase {
  const char* name;
  std::string macro;
  double area;
};

void PrintTo(const AreaCase& c, std::ostream* os) {
  *os << c.name;
}

// Sizes in pixels at 2400 dpi, written in inches.
std::string px(double pixels) {
  return inches(pixels, 2400);
}
double read(double pixels) {
  return asRead(pixels, 2400);
}

double polygonArea(double diameter, int n) {
  return n / 2.0 * diameter * diameter / 4 * std::sin(kTwoPi / n);
}

// The gaps of a thermal are two strips of the gap's width through its centre.
double thermalArea(double D, double d, double gap) {
  return kPi * (D * D - d * d) / 4 -
         2 * (discInStrip(D / 2, gap / 2) - discInStrip(d / 2, gap / 2));
}

std::vector<AreaCase> areaCases() {
  const double oh = read(120), ow = oh + 2 * read(90);
  return {
      {"Circle", "1,1," + px(100) + ",$1,$2", kPi * read(100) * read(100) / 4},
      {"LargeCircle", "1,1," + px(437.3) + ",$1,$2", kPi * read(437.3) * read(437.3) / 4},
      {"CircleWithHole", "1,1," + px(200) + ",$1,$2*1,0," + px(80) + ",$1,$2",
       kPi * (read(200) * read(200) - read(80) * read(80)) / 4},
      {"Obround",
       "1,1," + px(120) + ",$1-" + px(90) + ",$2*1,1," + px(120) + ",$1+" + px(90) + ",$2*21,1," +
           px(180) + "," + px(120) + ",$1,$2,0",
       (ow - oh) * oh + kPi * oh * oh / 4},
      {"Pentagon", "5,1,5,$1,$2," + px(100) + ",0", polygonArea(read(100), 5)},
      {"TurnedOctagon", "5,1,8,$1,$2," + px(160.4) + ",22.5", polygonArea(read(160.4), 8)},
      {"Triangle", "5,1,3,$1,$2," + px(300) + ",10", polygonArea(read(300), 3)},
      {"Thermal", "7,$1,$2," + px(200) + "," + px(150) + "," + px(24) + ",0",
       thermalArea(read(200), read(150), read(24))},
      {"ThinTurnedThermal", "7,$1,$2," + px(120) + "," + px(90) + "," + px(10) + ",30",
       thermalArea(read(120), read(90), read(10))},
  };
}

/// Dark pixels of the case's macro centred on (dx, dy) pixels, flashed at the origin.
long long flashedArea(const AreaCase& c, double dx, double dy) {
  const Raster r = renderExact("%AMSHAPE*" + c.macro + "*%\n%ADD10SHAPE," + inches(dx, 2400) + "X" +
                                   inches(dy, 2400) + "*%\nD10*\nX0Y0D03*\n",
                               2400);
  return r.darkCount();
}

class FlashArea : public testing::TestWithParam<AreaCase> {};

// Pixel centres sample a shape as it lies on the grid; over sub-pixel positions the count
// is its area. Each single placement stays within the half pixel along its outline that
// centre sampling allows.
TEST_P(FlashArea, IsTheAnalyticAreaWithinTwoTenthsOfAPercentOverPositions) {
  const AreaCase& c = GetParam();
  const int kSide = 4;
  double sum = 0;
  for (int i = 0; i < kSide; ++i) {
    for (int j = 0; j < kSide; ++j) {
      const long long count = flashedArea(c, (i + 0.5) / kSide, (j + 0.5) / kSide);
      EXPECT_NEAR(static_cast<double>(count), c.area, 0.01 * c.area) << i << "," << j;
      sum += static_cast<double>(count);
    }
  }
  EXPECT_NEAR(sum / (kSide * kSide), c.area, 0.002 * c.area);
}

INSTANTIATE_TEST_SUITE_P(Table, FlashArea, testing::ValuesIn(areaCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The standard shapes are the same outlines as the macro primitives they correspond to.
TEST(ExactApertures, StandardShapesDrawAsTheirMacroPrimitives) {
  const struct {
    std::string standard;
    std::string macro;
  } cases[] = {
      {"C," + px(100), "1,1," + px(100) + ",0,0"},
      {"C," + px(200) + "X" + px(80), "1,1," + px(200) + ",0,0*1,0," + px(80) + ",0,0"},
      {"P," + px(160.4) + "X8X22.5", "5,1,8,0,0," + px(160.4) + ",22.5"},
      {"R," + px(100.3) + "X" + px(40.6), "21,1," + px(100.3) + "," + px(40.6) + ",0,0,0"},
  };
  for (const auto& c : cases) {
    auto a =
        readGerber("%FSLAX26Y26*%\n%MOIN*%\n%ADD10" + c.standard + "*%\nD10*\nX0Y0D03*\nM02*\n",
                   2400, 0, 1, 1, false, true);
    auto b = readGerber(
        "%FSLAX26Y26*%\n%MOIN*%\n%AMS*" + c.macro + "*%\n%ADD10S*%\nD10*\nX0Y0D03*\nM02*\n", 2400,
        0, 1, 1, false, true);
    const Raster ra = rasterise(a->polygons);
    const Raster rb = rasterise(b->polygons);
    EXPECT_EQ(ra.pixels, rb.pixels) << c.standard;
    EXPECT_EQ(ra.width, rb.width) << c.standard;
  }
}

}  // namespace

// The current format's LS and LR transform what a trace sweeps as they do its flashes.
TEST(ExactSizeModern, TracesSweepTheTransformedAperture) {
  const struct {
    const char* apertureAndTransform;
    int width;  // rows across a horizontal trace
  } cases[] = {
      {"%ADD10R,0.010000X0.004000*%\n", 4},
      {"%ADD10R,0.010000X0.004000*%\n%LR90*%\n", 10},
      {"%ADD10C,0.004000*%\n%LS2*%\n", 8},
      {"%ADD10R,0.010000X0.004000*%\n%LS0.5*%\n%LR90*%\n", 5},
  };
  for (const auto& c : cases) {
    auto g = readGerber(std::string("%FSLAX26Y26*%\n%MOIN*%\n") + c.apertureAndTransform +
                            "D10*\nX0Y0D02*\nX100000Y0D01*\nM02*\n",
                        1000, 0.0, 1.0, 1.0, true, true);
    ASSERT_FALSE(g->isError) << g->errorMessage.str();
    const Raster r = rasterise(g->polygons);
    for (int x = 10; x <= 90; x += 40) {
      int count = 0;
      for (int y = r.miny; y < r.miny + r.height; ++y) count += r.dark(x, y);
      EXPECT_EQ(count, c.width) << c.apertureAndTransform << " at " << x;
    }
  }
}

// The current format's copies, block apertures, transformations and transparent holes
// carry exact outlines along, and strips started part-way down draw them alike.
TEST(ExactSizeModern, DrawsEveryFixtureTheSameOnEveryNumberOfThreads) {
  for (const char* fixture : {"modern_step_repeat.gbr", "modern_block_aperture.gbr",
                              "modern_holes.gbr", "modern_transform.gbr"}) {
    TempDir dir;
    const std::string options = "--modern --exact-size --strip-rows=3 -p 600 " +
                                std::string(TEST_DATA_DIR) + "/" + fixture + " -o ";
    const RunResult one = runPlotrast(options + "one.tiff --jobs=1", dir.path());
    const RunResult several = runPlotrast(options + "several.tiff --jobs=3", dir.path());
    ASSERT_EQ(one.status, 0) << fixture << one.out << one.err;
    ASSERT_EQ(several.status, 0) << fixture << several.out << several.err;
    const TiffImage a = readTiff(dir.file("one.tiff"));
    const TiffImage b = readTiff(dir.file("several.tiff"));
    ASSERT_TRUE(a.ok) << fixture;
    EXPECT_GT(a.darkCount(), 0u) << fixture;
    EXPECT_EQ(a.data, b.data) << fixture;
  }
}
