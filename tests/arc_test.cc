#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "read/gerber.h"
#include "test_util.h"

namespace {

const std::string kData = TEST_DATA_DIR;
const char kZeroRadius[] = "Warning: Zero arc radius - replacing with line segment. at line 1";
const char kForced[] =
    "Warning: negative I or J found in single quadrant mode. Forcing to 360 degree mode. at "
    "line 1";

/// Vertices of an image-pixel record turned back to file orientation (y up).
std::vector<Point> filePoints(const DrawRecord& p) {
  std::vector<Point> out;
  for (const auto& [x, y] : pointsOf(p)) out.emplace_back(x, -y);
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

bool operator==(const Box& a, const Box& b) {
  return a.minx == b.minx && a.miny == b.miny && a.maxx == b.maxx && a.maxy == b.maxy;
}
void PrintTo(const Box& b, std::ostream* os) {
  *os << "{" << b.minx << ", " << b.miny << ", " << b.maxx << ", " << b.maxy << "}";
}

/// A reader at 2400 dots per inch with four decimals in inches: one coordinate step is
/// 0.24 pixels. calculateArc is called on it directly.
class ArcTest : public ::testing::Test {
 protected:
  std::unique_ptr<Gerber> g = readGerber("%FSLAX24Y24*%");
  const size_t initialMessages = g->messages.size();
};

/// `body` read with one unit one pixel and D10, a circle of 10 pixels, selected: traces
/// are 10 pixels wide. The body starts on line 5.
std::unique_ptr<Gerber> readArcs(const std::string& body) {
  return readPixelUnits("D10*" + body);
}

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

void PrintTo(const ArcCase& c, std::ostream* os) {
  *os << c.name;
}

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

TEST(ArcThreshold, RadiusBelowTwoCoordinateStepsIsALine) {
  const struct {
    const char* name;
    const char* format;
    double dpi;
    double radius;
    bool tooSmall;
  } cases[] = {
      {"below two steps of 2.4 pixels", "%FSLAX23Y23*%", 2400, 4.0, true},
      // At 1000 dpi a step of three decimals is exactly one pixel.
      {"exactly two steps is an arc", "%FSLAX23Y23*%", 1000, 2.0, false},
      {"just below two steps", "%FSLAX23Y23*%", 1000, 1.99, true},
      // The step is the coarser of the two axes' last digits, whichever axis has it.
      {"coarser X digits set the step", "%FSLAX23Y25*%", 1000, 1.5, true},
      {"coarser Y digits set the step", "%FSLAX25Y23*%", 1000, 1.5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = readGerber(c.format, c.dpi);
    const std::size_t before = g->messages.size();
    g->isCircular360 = true;
    g->drawingMode = CW;
    g->X = 2 * c.radius;
    g->I = c.radius;
    Arc arc{};
    g->calculateArc(arc);
    EXPECT_EQ(arc.radius, c.radius);
    EXPECT_EQ(arc.isTooSmall, c.tooSmall);
    EXPECT_EQ(messagesAfter(*g, before),
              c.tooSmall ? std::vector<std::string>{kZeroRadius} : std::vector<std::string>{});
  }
}

TEST(ArcTrace, NegativeOffsetWarnsOnceUntilG74) {
  auto g = readArcs(
      "G74*G02*X0Y0D02*X100Y0I50J-1D01*X200Y0I50J-1D01*\n"
      "G74*X300Y0I50J-1D01*\n");
  ASSERT_FALSE(g->isError) << g->errorMessage.str();
  const std::string forced =
      "Warning: negative I or J found in single quadrant mode. Forcing to 360 degree mode.";
  EXPECT_EQ(g->messages, (std::vector<std::string>{forced + " at line 5", forced + " at line 6"}));
  EXPECT_TRUE(g->isCircular360);
}

// Clockwise from below the centre (100, 100) to its left: the lower left quarter, along
// the inner edge (radius 95) from start to end and back along the outer edge (105).
TEST(ArcTrace, IsARingSectorInTheDrawingDirection) {
  auto g = readArcs("G74*G02*X100Y0D02*X0Y100I0J100D01*");
  ASSERT_FALSE(g->isError) << g->errorMessage.str();
  // Start cap, ring, and the caps of the straight rest from where the ring stopped, a
  // fraction of a pixel before the end point.
  ASSERT_EQ(polygonKinds(*g), "FOFF");
  const std::vector<Point> ring = filePoints(polygonAt(*g, 1));
  const auto outerBegins = std::find_if(
      ring.begin(), ring.end(), [](Point p) { return std::abs(p - Point(100, 100)) > 100.0; });
  ASSERT_NE(outerBegins, ring.begin());
  ASSERT_NE(outerBegins, ring.end());
  EXPECT_EQ(ring.front(), Point(99, 5));
  EXPECT_EQ(*std::prev(outerBegins), Point(5, 99));
  EXPECT_EQ(*outerBegins, Point(-5, 100));
  EXPECT_EQ(ring.back(), Point(99, -5));
  EXPECT_EQ(boxWithin(ring, {100, 100}, 0, 100), (Box{5, 5, 99, 99}));
  EXPECT_EQ(boxWithin(ring, {100, 100}, 100, 200), (Box{-5, -5, 99, 100}));
  EXPECT_TRUE(polygonAt(*g, 1).isPolarityDark);
  EXPECT_TRUE(g->messages.empty());
}

TEST(ArcTrace, StoppingShortGetsAStraightConnectorWithCaps) {
  auto g = readArcs("G74*G02*X100Y0D02*X0Y100I100J0D01*");
  ASSERT_FALSE(g->isError) << g->errorMessage.str();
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
  EXPECT_TRUE(g->messages.empty());
}

TEST(ArcTrace, ZeroOffsetsDrawAStraightTrace) {
  auto g = readArcs("G75*G03*X100Y0D02*X0Y100D01*");
  ASSERT_FALSE(g->isError) << g->errorMessage.str();
  // The start cap, then the straight trace with caps at both ends in place of the arc.
  ASSERT_EQ(polygonKinds(*g), "FFOF");
  // The linear trace of width 10 from (100, 0) to (0, 100), y turned down.
  EXPECT_EQ(filePoints(polygonAt(*g, 2)),
            (std::vector<Point>{{104, 4}, {96, -4}, {-4, 96}, {4, 104}}));
  EXPECT_EQ(g->messages, std::vector<std::string>{
                             "Warning: Zero arc radius - replacing with line segment. at line 5"});
}

/// The G code of a circular mode.
struct Direction {
  const char* name;
  const char* code;
};

void PrintTo(const Direction& c, std::ostream* os) {
  *os << c.name;
}

class FullCircle : public ::testing::TestWithParam<Direction> {};

TEST_P(FullCircle, TraceIsACompleteRing) {
  auto g = readArcs(std::string("G75*") + GetParam().code + "*X100Y100D02*X100Y100I50J0D01*");
  ASSERT_FALSE(g->isError) << g->errorMessage.str();
  ASSERT_EQ(polygonKinds(*g), "FOF");
  const std::vector<Point> ring = filePoints(polygonAt(*g, 1));
  // Both edges go all the way round: the inner at 45, the outer at 55 pixels.
  EXPECT_EQ(boxWithin(ring, {150, 100}, 40, 50), (Box{105, 55, 195, 144}));
  EXPECT_EQ(boxWithin(ring, {150, 100}, 50, 60), (Box{95, 45, 205, 154}));
}

TEST_P(FullCircle, RegionEdgeIsACompleteCircle) {
  auto g =
      readArcs(std::string("G75*G36*X100Y100D02*") + GetParam().code + "*X100Y100I50J0D01*G37*");
  ASSERT_FALSE(g->isError) << g->errorMessage.str();
  ASSERT_EQ(g->polygons.size(), 1u);
  const std::vector<Point> outline = filePoints(g->polygons.front());
  EXPECT_GT(outline.size(), 20u);
  for (Point p : outline) EXPECT_NEAR(std::abs(p - Point(150, 100)), 50.0, 1.5) << p;
  EXPECT_EQ(boxWithin(outline, {150, 100}, 0, 100), (Box{100, 50, 200, 149}));
}

INSTANTIATE_TEST_SUITE_P(Directions, FullCircle,
                         ::testing::Values(Direction{"Clockwise", "G02"},
                                           Direction{"Anticlockwise", "G03"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ArcTrace, RegionArcEdgeFollowsTheCircleAndTheNextEdgeContinues) {
  auto g = readArcs("G75*G36*X100Y0D02*G03*X0Y100I-100J0D01*G01*X0Y0D01*G37*");
  ASSERT_FALSE(g->isError) << g->errorMessage.str();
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
  const Rendered r = renderWith("-p 100 " + name);
  EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
  return r.image;
}

TEST(ArcFile, FullCircleTraceIsARingOfTheTraceWidth) {
  // Radius 100 pixels, trace 11 pixels wide: dark from 94.5 to 105.5 pixels. The floored
  // chord points take a pixel off the nominal 212 x 212 box.
  const TiffImage image = renderAt100("arc_ring.gbr");
  ASSERT_TRUE(image.ok);
  EXPECT_EQ(image.width, 211u);
  EXPECT_EQ(image.height, 210u);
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
  // A little less than pi * (105.5^2 - 94.5^2) = 6912: the chords cut inside the circles.
  EXPECT_EQ(image.darkCount(), 6744u);
}

TEST(ArcFile, AnticlockwiseRegionEdgeBulgesUpwards) {
  const TiffImage image = renderAt100("arc_half_disc.gbr");
  ASSERT_TRUE(image.ok);
  EXPECT_EQ(image.width, 201u);
  EXPECT_EQ(image.height, 100u);
  // A little less than the half disc's pi * 100^2 / 2 = 15708.
  EXPECT_EQ(image.darkCount(), 15597u);
  // The straight diameter is the last image row, the top of the arc the first.
  const std::string top = image.picture().front();
  const std::string bottom = image.picture().back();
  EXPECT_EQ(std::count(bottom.begin(), bottom.end(), '#'), 201);
  EXPECT_EQ(std::count(top.begin(), top.end(), '#'), 18);
}

}  // namespace
