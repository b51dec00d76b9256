#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gerber.h"
#include "test_util.h"

namespace {

const std::string kData = TEST_DATA_DIR;
const char kZeroRadius[] = "Warning: Zero arc radius - replacing with line segment. at line 1";
const char kForced[] =
    "Warning: negative I or J found in single quadrant mode. Forcing to 360 degree mode. at "
    "line 1";

/// Vertices of an image-pixel polygon turned back to file orientation (y up).
std::vector<Point> filePoints(const Polygon& p) {
  std::vector<Point> out;
  if (p.vertices) {
    for (const T_Vertex& v : *p.vertices) out.emplace_back(v.x, -v.y);
  }
  return out;
}

struct Box {
  double minx = 1e300, miny = 1e300, maxx = -1e300, maxy = -1e300;
  void add(Point p) {
    minx = std::min(minx, p.real());
    maxx = std::max(maxx, p.real());
    miny = std::min(miny, p.imag());
    maxy = std::max(maxy, p.imag());
  }
};

/// The box of the points whose distance from `center` lies in [lo, hi].
Box boxWithin(const std::vector<Point>& points, Point center, double lo, double hi) {
  Box box;
  for (Point p : points) {
    const double d = std::abs(p - center);
    if (d >= lo && d <= hi) box.add(p);
  }
  return box;
}

void expectBox(const Box& box, double minx, double miny, double maxx, double maxy) {
  // Arc points are floored, so a box may fall short by up to a pixel and a half.
  EXPECT_NEAR(box.minx, minx, 1.5);
  EXPECT_NEAR(box.miny, miny, 1.5);
  EXPECT_NEAR(box.maxx, maxx, 1.5);
  EXPECT_NEAR(box.maxy, maxy, 1.5);
}

/// A reader at 2400 dots per inch, four decimals in inches (one coordinate step is 0.24
/// pixels), with a circle aperture D10 of 10 pixels selected (traces 11 pixels wide).
class ArcTest : public ::testing::Test {
 protected:
  std::unique_ptr<Gerber> g = readGerber("*");
  const size_t initialMessages = g->messages.size();

  void SetUp() override {
    g->coordsDecimals[0] = g->coordsDecimals[1] = 4;
    Aperture& a = g->ad_apertures.emplace_back();
    a.DCode = 10;
    a.primitive = STANDARD_CIRCLE;
    a.polygons.emplace_back().addRectangle(10, 10, 0, 0);
    g->apertureSelect = &a;
  }

  void moveTo(double x, double y) {
    g->X = x;
    g->Y = y;
    g->isDrawingEnabled = true;
    g->process_D_command(2);
    g->processDataBlock();
  }

  /// A block "X.. Y.. I.. J.. D01" in the current mode.
  void drawTo(double x, double y, double i = 0.0, double j = 0.0) {
    g->X = x;
    g->Y = y;
    g->I = i;
    g->J = j;
    g->isDrawingEnabled = true;
    g->process_D_command(1);
    g->processDataBlock();
  }
};

// ---- the arc computation ----

struct ArcCase {
  const char* name;
  bool circular360;
  Gerber::APETURE_DRAWING_MODE mode;
  bool inches;
  Point from;
  Point to;
  double I;
  double J;
  Point center;
  double radius;
  double start;
  double end;
  Point stopped;
  double finalI;
  double finalJ;
  bool tooSmall;
  std::vector<std::string> warnings;
};

class ArcComputation : public ArcTest, public ::testing::WithParamInterface<ArcCase> {};

TEST_P(ArcComputation, FindsCentreAnglesAndStoppingPoint) {
  const ArcCase& c = GetParam();
  g->isCircular360 = c.circular360;
  g->drawingMode = c.mode;
  g->IsInches = c.inches;
  g->oldX = c.from.real();
  g->oldY = c.from.imag();
  g->X = c.to.real();
  g->Y = c.to.imag();
  g->I = c.I;
  g->J = c.J;
  Arc arc{};
  g->calculateArc(arc);
  EXPECT_NEAR(arc.center.real(), c.center.real(), 1e-9);
  EXPECT_NEAR(arc.center.imag(), c.center.imag(), 1e-9);
  EXPECT_NEAR(arc.radius, c.radius, 1e-9);
  EXPECT_NEAR(arc.start, c.start, 1e-9);
  EXPECT_NEAR(arc.end, c.end, 1e-9);
  EXPECT_NEAR(arc.stopped.real(), c.stopped.real(), 1e-3);
  EXPECT_NEAR(arc.stopped.imag(), c.stopped.imag(), 1e-3);
  EXPECT_EQ(g->I, c.finalI);
  EXPECT_EQ(g->J, c.finalJ);
  EXPECT_EQ(arc.isTooSmall, c.tooSmall);
  EXPECT_EQ(messagesAfter(*g, initialMessages), c.warnings);
}

const Gerber::APETURE_DRAWING_MODE CW = Gerber::CIRCLE_CLOCKWISE;
const Gerber::APETURE_DRAWING_MODE ACW = Gerber::CIRCLE_ANTICLOCKWISE;
const double kCorrectedRadius = std::hypot(98.5, 1.5);
const double kCorrectedAngle = std::atan2(1.5, 98.5);
const double kFarRadius = std::hypot(90.0, 10.0);
const double kFarAngle = std::atan2(10.0, 90.0);

INSTANTIATE_TEST_SUITE_P(
    Cases, ArcComputation,
    ::testing::Values(
        // (100, 0) is on the wrong side for anticlockwise; (-100, 0) is exact.
        ArcCase{"SingleQuadrantChoosesTheAdmissibleSign",
                false,
                ACW,
                true,
                {100, 0},
                {0, 100},
                100,
                0,
                {0, 0},
                100,
                0,
                kPi / 2,
                {0, 100},
                -100,
                0,
                false,
                {}},
        ArcCase{"SingleQuadrantKeepsAnExactCentre",
                false,
                CW,
                true,
                {100, 0},
                {0, 100},
                0,
                100,
                {100, 100},
                100,
                -kPi / 2,
                kPi,
                {0, 100},
                0,
                100,
                false,
                {}},
        // Only (100, 0) and (100, -0) are admissible: the arc stops short of the end.
        ArcCase{"SingleQuadrantStopsOnItsOwnCircle",
                false,
                CW,
                true,
                {100, 0},
                {0, 100},
                100,
                0,
                {200, 0},
                100,
                kPi,
                kPi - std::atan(0.5),
                {110.5573, 44.7214},
                100,
                0,
                false,
                {}},
        ArcCase{"MultiQuadrantMovesTheCentreSilently",
                true,
                ACW,
                true,
                {100, 0},
                {0, 100},
                -98,
                1,
                {1.5, 1.5},
                kCorrectedRadius,
                -kCorrectedAngle,
                kPi / 2 + kCorrectedAngle,
                {0, 100},
                -98,
                1,
                false,
                {}},
        ArcCase{"LargeCorrectionWarnsInInches",
                true,
                CW,
                true,
                {100, 0},
                {0, 100},
                -100,
                20,
                {10, 10},
                kFarRadius,
                -kFarAngle,
                kPi / 2 + kFarAngle,
                {0, 100},
                -100,
                20,
                false,
                {"Warning: Adjusting arc center mismatch by 0.0059\" at line 1"}},
        ArcCase{"LargeCorrectionWarnsInMillimetres",
                true,
                CW,
                false,
                {100, 0},
                {0, 100},
                -100,
                20,
                {10, 10},
                kFarRadius,
                -kFarAngle,
                kPi / 2 + kFarAngle,
                {0, 100},
                -100,
                20,
                false,
                {"Warning: Adjusting arc center mismatch by 0.1497mm at line 1"}},
        ArcCase{"NegativeOffsetForcesMultiQuadrant",
                false,
                CW,
                true,
                {100, 0},
                {0, 100},
                -98,
                1,
                {1.5, 1.5},
                kCorrectedRadius,
                -kCorrectedAngle,
                kPi / 2 + kCorrectedAngle,
                {0, 100},
                -98,
                1,
                false,
                {kForced}},
        ArcCase{"SameEndsMakeAFullCircle",
                true,
                ACW,
                true,
                {100, 100},
                {100, 100},
                50,
                0,
                {150, 100},
                50,
                kPi,
                3 * kPi,
                {100, 100},
                50,
                0,
                false,
                {}},
        // The correction moves the centre to (50, 50), but zero offsets still mean a line.
        ArcCase{"ZeroOffsetsMeanALine",
                true,
                ACW,
                true,
                {100, 0},
                {0, 100},
                0,
                0,
                {50, 50},
                std::hypot(50.0, 50.0),
                -kPi / 4,
                3 * kPi / 4,
                {0, 100},
                0,
                0,
                true,
                {kZeroRadius}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ArcTest, RadiusBelowTwoCoordinateStepsIsALine) {
  g->coordsDecimals[0] = g->coordsDecimals[1] = 3;  // one step is 2.4 pixels
  g->isCircular360 = true;
  g->drawingMode = CW;
  g->X = 8.0;
  g->I = 4.0;
  Arc arc{};
  g->calculateArc(arc);
  EXPECT_NEAR(arc.radius, 4.0, 1e-12);
  EXPECT_TRUE(arc.isTooSmall);
  EXPECT_EQ(messagesAfter(*g, initialMessages), std::vector<std::string>{kZeroRadius});
}

TEST_F(ArcTest, NegativeOffsetWarnsOnceUntilG74) {
  g->process_G_command(74);
  g->process_G_command(2);
  moveTo(0, 0);
  drawTo(100, 0, 50, -1);
  drawTo(200, 0, 50, -1);
  EXPECT_TRUE(g->isCircular360);
  EXPECT_EQ(messagesAfter(*g, initialMessages), std::vector<std::string>{kForced});
  g->process_G_command(74);
  drawTo(300, 0, 50, -1);
  EXPECT_EQ(messagesAfter(*g, initialMessages), (std::vector<std::string>{kForced, kForced}));
}

// ---- arc traces ----

TEST_F(ArcTest, TraceIsARingSectorInTheDrawingDirection) {
  g->process_G_command(74);
  g->process_G_command(2);
  moveTo(100, 0);
  drawTo(0, 100, 0, 100);
  ASSERT_GE(polygonKinds(*g).size(), 3u);
  ASSERT_EQ(polygonKinds(*g).substr(0, 3), "FOF");
  // Clockwise from below the centre (100, 100) to its left: the lower left quarter, along
  // the inner edge from start to end and back along the outer edge.
  const std::vector<Point> ring = filePoints(polygonAt(*g, 1));
  for (Point p : ring) {
    EXPECT_NEAR(std::abs(p - Point(100, 100)), 100.0, 7.0) << p;
  }
  const auto outerBegins = std::find_if(
      ring.begin(), ring.end(), [](Point p) { return std::abs(p - Point(100, 100)) > 100.0; });
  ASSERT_NE(outerBegins, ring.begin());
  ASSERT_NE(outerBegins, ring.end());
  EXPECT_NEAR(std::abs(ring.front() - Point(100, 5.5)), 0.0, 1.5) << ring.front();
  EXPECT_NEAR(std::abs(*std::prev(outerBegins) - Point(5.5, 100)), 0.0, 1.5);
  EXPECT_NEAR(std::abs(*outerBegins - Point(-5.5, 100)), 0.0, 1.5) << *outerBegins;
  EXPECT_NEAR(std::abs(ring.back() - Point(100, -5.5)), 0.0, 1.5) << ring.back();
  expectBox(boxWithin(ring, {100, 100}, 0, 100), 5.5, 5.5, 100, 100);
  expectBox(boxWithin(ring, {100, 100}, 100, 200), -5.5, -5.5, 100, 100);
  EXPECT_TRUE(polygonAt(*g, 1).isPolarityDark);
  EXPECT_TRUE(messagesAfter(*g, initialMessages).empty());
}

TEST_F(ArcTest, ArcStoppingShortGetsAStraightConnectorWithCaps) {
  g->process_G_command(74);
  g->process_G_command(2);
  moveTo(100, 0);
  drawTo(0, 100, 100, 0);
  // Start cap, ring, arc end cap at about (110.6, 44.7), connector, end cap at (0, 100).
  ASSERT_EQ(polygonKinds(*g), "FOFOF");
  for (Point p : filePoints(polygonAt(*g, 1))) {
    EXPECT_NEAR(std::abs(p - Point(200, 0)), 100.0, 7.0) << p;
  }
  EXPECT_EQ(polygonAt(*g, 2).xOffset, 111);
  EXPECT_EQ(polygonAt(*g, 2).yOffset, -45);
  EXPECT_EQ(polygonAt(*g, 4).xOffset, 0);
  EXPECT_EQ(polygonAt(*g, 4).yOffset, -100);
  EXPECT_EQ(g->lastDrawnX, 0.0);
  EXPECT_EQ(g->lastDrawnY, 100.0);
  EXPECT_EQ(g->drawingMode, CW);
  EXPECT_EQ(g->oldX, 0.0);
  EXPECT_EQ(g->oldY, 100.0);
  EXPECT_TRUE(messagesAfter(*g, initialMessages).empty());
}

TEST_F(ArcTest, ZeroOffsetsDrawAStraightTrace) {
  g->process_G_command(75);
  g->process_G_command(3);
  moveTo(100, 0);
  drawTo(0, 100);
  const std::string drawn = polygonKinds(*g);
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 'O'), 1);
  const auto quad = std::find_if(g->polygons.begin(), g->polygons.end(), [&](const Polygon& p) {
    return p.vertices != g->ad_apertures.back().polygons.front().vertices;
  });
  ASSERT_NE(quad, g->polygons.end());
  // The linear trace of width 11 from (100, 0) to (0, 100), y turned down.
  EXPECT_EQ(filePoints(*quad), (std::vector<Point>{{104, 4}, {96, -4}, {-4, 96}, {4, 104}}));
  EXPECT_EQ(messagesAfter(*g, initialMessages), std::vector<std::string>{kZeroRadius});
}

class FullCircle : public ArcTest,
                   public ::testing::WithParamInterface<Gerber::APETURE_DRAWING_MODE> {};

TEST_P(FullCircle, TraceIsACompleteRing) {
  g->process_G_command(75);
  g->drawingMode = GetParam();
  moveTo(100, 100);
  drawTo(100, 100, 50, 0);
  ASSERT_GE(polygonKinds(*g).size(), 2u);
  ASSERT_EQ(polygonKinds(*g).substr(0, 2), "FO");
  const std::vector<Point> ring = filePoints(polygonAt(*g, 1));
  // Both edges go all the way round: the inner at 44.5, the outer at 55.5 pixels.
  expectBox(boxWithin(ring, {150, 100}, 40, 50), 105.5, 55.5, 194.5, 144.5);
  expectBox(boxWithin(ring, {150, 100}, 50, 60), 94.5, 44.5, 205.5, 155.5);
}

TEST_P(FullCircle, RegionEdgeIsACompleteCircle) {
  g->process_G_command(75);
  g->process_G_command(36);
  moveTo(100, 100);
  g->drawingMode = GetParam();
  drawTo(100, 100, 50, 0);
  g->process_G_command(37);
  ASSERT_EQ(g->polygons.size(), 1u);
  const std::vector<Point> outline = filePoints(g->polygons.front());
  EXPECT_GT(outline.size(), 20u);
  for (Point p : outline) EXPECT_NEAR(std::abs(p - Point(150, 100)), 50.0, 1.5) << p;
  expectBox(boxWithin(outline, {150, 100}, 0, 100), 100, 50, 200, 150);
}

INSTANTIATE_TEST_SUITE_P(Directions, FullCircle, ::testing::Values(CW, ACW), [](const auto& info) {
  return std::string(info.param == CW ? "Clockwise" : "Anticlockwise");
});

TEST_F(ArcTest, RegionArcEdgeFollowsTheCircleAndTheNextEdgeContinues) {
  g->process_G_command(75);
  g->process_G_command(36);
  moveTo(100, 0);
  g->process_G_command(3);
  drawTo(0, 100, -100, 0);
  g->process_G_command(1);
  drawTo(0, 0);
  g->process_G_command(37);
  ASSERT_EQ(g->polygons.size(), 1u);
  const std::vector<Point> outline = filePoints(g->polygons.front());
  ASSERT_GT(outline.size(), 10u);
  EXPECT_EQ(outline.front(), Point(100, 0));
  EXPECT_EQ(outline.back(), Point(0, 0));
  for (size_t k = 1; k + 1 < outline.size(); ++k) {
    EXPECT_NEAR(std::abs(outline[k]), 100.0, 1.5) << outline[k];
    EXPECT_GE(outline[k].real(), -1.0);
    EXPECT_GE(outline[k].imag(), -1.0);
  }
}

// ---- whole files ----

/// Renders fixture `name` at 100 dots per inch and reads the image back.
TiffImage renderAt100(const std::string& name) {
  TempDir dir;
  const std::string out = dir.file("out.tiff");
  const RunResult run = runPlotrast("-p 100 -o '" + out + "' " + name, kData);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  return readTiff(out);
}

TEST(ArcFile, FullCircleTraceIsARingOfTheTraceWidth) {
  // Radius 100 pixels, trace 11 pixels wide: dark from 94.5 to 105.5 pixels (the chords
  // of the outline may cut up to a pixel off the box).
  const TiffImage image = renderAt100("arc_ring.gbr");
  ASSERT_TRUE(image.ok);
  EXPECT_NEAR(image.width, 212.0, 2.0);
  EXPECT_NEAR(image.height, 212.0, 2.0);
  const double cx = image.width / 2.0;
  const double cy = image.height / 2.0;
  for (double angle = 0; angle < 2 * kPi; angle += kPi / 8) {
    const auto at = [&](double r) {
      return image.dark(static_cast<std::uint32_t>(cx + r * std::cos(angle)),
                        static_cast<std::uint32_t>(cy + r * std::sin(angle)));
    };
    EXPECT_FALSE(at(91)) << angle;
    for (double r : {97.0, 100.0, 103.0}) EXPECT_TRUE(at(r)) << angle << " at " << r;
  }
  EXPECT_NEAR(static_cast<double>(image.darkCount()), kPi * (105.5 * 105.5 - 94.5 * 94.5), 300);
}

TEST(ArcFile, AnticlockwiseRegionEdgeBulgesUpwards) {
  const TiffImage image = renderAt100("arc_half_disc.gbr");
  ASSERT_TRUE(image.ok);
  EXPECT_NEAR(image.width, 201.0, 2.0);
  EXPECT_NEAR(image.height, 101.0, 2.0);
  EXPECT_NEAR(static_cast<double>(image.darkCount()), kPi * 100 * 100 / 2, 300);
  // The straight diameter is the last image row, the top of the arc the first.
  const std::string top = image.picture().front();
  const std::string bottom = image.picture().back();
  EXPECT_GT(std::count(bottom.begin(), bottom.end(), '#'), 190);
  EXPECT_LT(std::count(top.begin(), top.end(), '#'), 40);
}

}  // namespace
