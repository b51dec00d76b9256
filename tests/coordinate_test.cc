/*
 * Drives the Gerber reader through coordinate decoding, G and D codes, straight traces and
 * regions, and checks the polygons, state and messages it leaves. Fixture tests poke a reader by
 * hand: X and Y go in first, then the D code, then processDataBlock, which acts on what those two
 * left behind. The other tests feed whole command strings to readPixelUnits or readGerber and
 * inspect the result. Results are compared as kind strings, where F is a flash or trace cap and O
 * an outline, and as vertex lists in image space, where y points down. Exposure, the selected
 * aperture and the last drawn point persist between blocks, so the order of blocks matters in
 * nearly every case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "read/gerber.h"
#include "test_util.h"

namespace {

/// One data block as the parser delivers it: optional coordinates, then an optional D code.
struct Block {
  bool hasCoordinates;
  double x;
  double y;
  int dCode;  // -1: none
};

// D02 moves with the exposure off. The braces fill Block by position, so its member order must
// stay in step with these two helpers.
Block move(double x, double y) {
  return {true, x, y, 2};
}
Block draw(double x, double y) {
  return {true, x, y, 1};
}

/// A reader over an empty input, driven by direct calls as the parser would make them.
class DrawFixture : public ::testing::Test {
 protected:
  // Must stay declared before initialMessages, which is initialised from it; members are
  // initialised in declaration order.
  std::unique_ptr<Gerber> g = readGerber("*");
  // Baseline for messagesAfter, so that messages from reading the empty input are not counted as
  // the test's own. It is not refreshed when a test puts another reader in g.
  const size_t initialMessages = g->messages.size();

  /// Adds aperture `dCode` whose first polygon is a w x h box at scale (sx, sy), as
  /// rendering would leave it, and selects it.
  Aperture& addAperture(int dCode, PRIMITIVE primitive, double w, double h, double sx = 1.0,
                        double sy = 1.0) {
    // apertureSelect points into this container, and one test keeps the returned reference while
    // adding a second aperture, so appending must not move existing elements.
    Aperture& a = g->ad_apertures.emplace_back();
    a.DCode = dCode;
    a.primitive = primitive;
    Polygon box;
    // A mirrored axis has a negative scale, but the box still needs positive sides: w = 20 at sx =
    // -1 gives 20, and w = 10 at sx = 2 gives 20.
    box.addRectangle(w * std::fabs(sx), h * std::fabs(sy), 0, 0);
    a.polygons.push_back(prescannedRecord(std::move(box)));
    // Selects by pointer rather than through process_D_command, so the exposure state is left as
    // it was.
    g->apertureSelect = &a;
    return a;
  }

  // Plays blocks in the parser's order. The coordinates are stored directly as pixels, bypassing
  // getCoordinate, so neither the number format nor the image offset applies to them.
  void run(const std::vector<Block>& blocks) {
    for (const Block& b : blocks) {
      if (b.hasCoordinates) {
        g->X = b.x;
        g->Y = b.y;
        // Decoding a coordinate leaves this flag set, as the decode test checks; it has to be set
        // by hand here because decoding is skipped.
        g->isDrawingEnabled = true;
      }
      // A block without a D code keeps the exposure of the block before it. The test is >= 0
      // because D00 is a code too.
      if (b.dCode >= 0) g->process_D_command(b.dCode);
      g->processDataBlock();
    }
  }
};

// ---- coordinate decoding ----

using CoordinateTest = DrawFixture;

// One number text with its format. ints and decimals are the digit counts before and after the
// decimal point, and axis is 0 for x and 1 for y.
struct CoordinateCase {
  const char* name;
  int ints;
  int decimals;
  bool omitLeading;
  bool inches;
  const char* text;
  int axis;
  bool isIJ;
  double units;         // expected value in file units
  const char* warning;  // expected warning text, or "" for none
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// the type. Failures then show the case name instead of a dump of bytes.
void PrintTo(const CoordinateCase& c, std::ostream* os) {
  *os << c.name;
}

class CoordinateDecode : public DrawFixture,
                         public ::testing::WithParamInterface<CoordinateCase> {};

// Sets the format by hand, decodes one text and compares pixels. The expected value is units times
// pixels per unit, plus the image offset of that axis unless the text is an arc offset.
TEST_P(CoordinateDecode, GivesPixelsWithOffsetExceptForArcOffsets) {
  const CoordinateCase& c = GetParam();
  // The other axis gets a different format, so reading the wrong one shows.
  const int other = 1 - c.axis;
  g->coordsInts[c.axis] = c.ints;
  g->coordsDecimals[c.axis] = c.decimals;
  // With 4.1 on the other axis, "1234" would read as 123.4 instead of 1.234. Both formats have
  // five digits, so a mix-up shows in the value rather than in the surplus count.
  g->coordsInts[other] = 4;
  g->coordsDecimals[other] = 1;
  g->isOmitLeadingZeroes = c.omitLeading;
  g->isCoordsAbsolute = true;
  g->IsInches = c.inches;
  g->imageOffsetPixels[0] = 10.0;
  g->imageOffsetPixels[1] = 20.0;

  // The fixture's reader works at 2400 pixels per inch. A millimetre is then 2400 / 25.4, about
  // 94.49 pixels, so the Millimetres case expects about 104.49 with the x offset of 10.
  const double pixelsPerUnit = c.inches ? 2400.0 : 2400.0 / 25.4;
  const double offset = c.isIJ ? 0.0 : g->imageOffsetPixels[c.axis];
  EXPECT_NEAR(g->getCoordinate(c.text, c.axis, c.isIJ), c.units * pixelsPerUnit + offset, 1e-6);
  EXPECT_TRUE(g->isDrawingEnabled);
  // An empty string has the terminator as its first character, which selects the branch that
  // expects silence.
  if (*c.warning) {
    EXPECT_EQ(messagesAfter(*g, initialMessages),
              std::vector<std::string>{std::string("Warning: ") + c.warning + " at line 1"});
  } else {
    EXPECT_TRUE(messagesAfter(*g, initialMessages).empty());
  }
}

// Surplus is the digits given, without the sign, minus the five of a 2.3 format: 7 - 5 = 2 and 20
// - 5 = 15. The trailing space belongs to the compared text, so the full message has two spaces
// before "at line".
const char kSurplus2[] = "found 2 surplus digits in coordinate ";
const char kSurplus15[] = "found 15 surplus digits in coordinate ";

// With leading zeroes omitted the point is counted from the right: "5" in 2.3 is 0.005, and
// "1234567" is 1234.567 despite two surplus digits. With trailing zeroes omitted it is counted
// from the left: "1" is 10.0, "123" is 12.3, and "123456" is 12.3456, the extra digit adding
// precision. Texts too long for 32 bits stop at the limits, so 2147483647 thousandths become
// 2147483.647.
INSTANTIATE_TEST_SUITE_P(
    Formats, CoordinateDecode,
    ::testing::Values(
        CoordinateCase{"LeadingOmitted", 2, 3, true, true, "1234", 0, false, 1.234, ""},
        CoordinateCase{"LeadingOmittedShortText", 2, 3, true, true, "5", 0, false, 0.005, ""},
        CoordinateCase{"LeadingOmittedYAxis", 2, 4, true, true, "12345", 1, false, 1.2345, ""},
        CoordinateCase{"MinusSignNotCounted", 2, 3, true, true, "-500", 0, false, -0.5, ""},
        CoordinateCase{"PlusSignNotCounted", 2, 3, true, true, "+12345", 1, false, 12.345, ""},
        CoordinateCase{"TrailingOmittedTwoDigits", 2, 3, false, true, "12", 0, false, 12.0, ""},
        CoordinateCase{"TrailingOmittedThreeDigits", 2, 3, false, true, "123", 0, false, 12.3, ""},
        CoordinateCase{"TrailingOmittedOneDigit", 2, 3, false, true, "1", 0, false, 10.0, ""},
        CoordinateCase{"TrailingOmittedNegative", 2, 3, false, true, "-123", 1, false, -12.3, ""},
        CoordinateCase{"TrailingOmittedOneSurplusDigit", 2, 3, false, true, "123456", 0, false,
                       12.3456, "found 1 surplus digits in coordinate "},
        CoordinateCase{"Millimetres", 3, 3, true, false, "1000", 0, false, 1.0, ""},
        CoordinateCase{"ArcOffsetWithoutImageOffset", 2, 3, true, true, "1234", 0, true, 1.234, ""},
        CoordinateCase{"ArcOffsetYAxis", 2, 3, true, false, "-2500", 1, true, -2.5, ""},
        CoordinateCase{"SurplusDigitsKept", 2, 3, true, true, "1234567", 0, false, 1234.567,
                       kSurplus2},
        CoordinateCase{"SaturatesAtInt32Max", 2, 3, true, true, "99999999999999999999", 0, false,
                       2147483.647, kSurplus15},
        CoordinateCase{"SaturatesAtInt32Min", 2, 3, true, true, "-99999999999999999999", 0, false,
                       -2147483.648, kSurplus15}),
    [](const auto& info) { return std::string(info.param.name); });

// The running position is kept apart from the offset: 100, 200 and 300 are returned as 110, 210
// and 310. Had the offset been stored in the sum, the second call would give 220.
TEST_F(CoordinateTest, IncrementalCoordinatesAccumulateWithoutTheOffset) {
  g = readGerber("*", 1000.0);  // one unit of 2.3 format is one pixel
  g->coordsInts[0] = 2;
  g->coordsDecimals[0] = 3;
  g->isOmitLeadingZeroes = true;
  g->isCoordsAbsolute = false;
  g->imageOffsetPixels[0] = 10.0;
  EXPECT_DOUBLE_EQ(g->getCoordinate("100", 0, false), 110.0);
  EXPECT_DOUBLE_EQ(g->getCoordinate("100", 0, false), 210.0);
  // Arc offsets neither move the running position nor get the offset.
  EXPECT_DOUBLE_EQ(g->getCoordinate("100", 0, true), 100.0);
  EXPECT_DOUBLE_EQ(g->getCoordinate("100", 0, false), 310.0);
  EXPECT_DOUBLE_EQ(g->coordPrevious[0], 300.0);
}

// The first call finds no format, warns and installs 2.3 with leading zeroes omitted and absolute
// positions. The second call finds that format in place and stays silent. Each value is
// thousandths of an inch times 2400, so "1234" gives 2961.6. The line in the warning comes from
// currentLine.
TEST_F(CoordinateTest, MissingFormatWarnsOnceAndInstallsTheDefault) {
  g->isCoordsAbsolute = false;  // a G91 before the first coordinate is overridden
  g->currentLine = 4;
  const double x = g->getCoordinate("1234", 0, false);
  const double y = g->getCoordinate("5678", 1, false);
  EXPECT_NEAR(x, 1.234 * 2400, 1e-9);
  EXPECT_NEAR(y, 5.678 * 2400, 1e-9);
  EXPECT_EQ(messagesAfter(*g, initialMessages),
            std::vector<std::string>{
                "Warning: FS parameter missing, defaulting to FSLAX23Y23 at line 4"});
  EXPECT_EQ(g->coordsInts[0], 2);
  EXPECT_EQ(g->coordsInts[1], 2);
  EXPECT_EQ(g->coordsDecimals[0], 3);
  EXPECT_EQ(g->coordsDecimals[1], 3);
  EXPECT_TRUE(g->isOmitLeadingZeroes);
  EXPECT_TRUE(g->isCoordsAbsolute);
}

// ---- G and D codes ----

using CodeTest = DrawFixture;

TEST_F(CodeTest, GCodesSetModesAndIgnoreUnknownCodes) {
  // The order of this table matters. G54 and G04 must leave the mode alone, so each expects the
  // mode set by the entry just before it.
  const std::vector<std::pair<int, Gerber::APETURE_DRAWING_MODE>> modes = {
      {2, Gerber::CIRCLE_CLOCKWISE}, {3, Gerber::CIRCLE_ANTICLOCKWISE},
      {10, Gerber::LINEAR_10X},      {11, Gerber::LINEAR_01X},
      {12, Gerber::LINEAR_001X},     {54, Gerber::LINEAR_001X},
      {1, Gerber::LINEAR_1X},        {4, Gerber::LINEAR_1X}};
  for (const auto& [code, mode] : modes) {
    g->process_G_command(code);
    EXPECT_EQ(g->drawingMode, mode) << "G" << code;
  }
  // G71 comes before G70 so that the second check sees a real change of value; the pairs 75 and
  // 74, and 91 and 90, below are ordered for the same reason.
  const std::vector<std::pair<int, bool>> switches = {{71, false}, {70, true}};
  for (const auto& [code, inches] : switches) {
    g->process_G_command(code);
    EXPECT_EQ(g->IsInches, inches) << "G" << code;
  }
  g->process_G_command(75);
  EXPECT_TRUE(g->isCircular360);
  g->process_G_command(74);
  EXPECT_FALSE(g->isCircular360);
  g->process_G_command(91);
  EXPECT_FALSE(g->isCoordsAbsolute);
  g->process_G_command(90);
  EXPECT_TRUE(g->isCoordsAbsolute);
}

// Two apertures share D12, and the one added first wins without a warning. An undefined code falls
// back to the front of the list instead of leaving no selection. Either way, selecting switches
// the exposure off, which is why isLampOn is set again before the second selection.
TEST_F(CodeTest, ApertureSelectionFindsTheFirstMatchOrFallsBackWithWarning) {
  Aperture& first = addAperture(12, STANDARD_CIRCLE, 4, 4);
  addAperture(12, STANDARD_RECTANGLE, 4, 4);
  g->isLampOn = true;
  g->process_D_command(12);
  EXPECT_EQ(g->apertureSelect, &first);
  EXPECT_FALSE(g->isLampOn);
  EXPECT_TRUE(messagesAfter(*g, initialMessages).empty());

  g->isLampOn = true;
  g->currentLine = 9;
  g->process_D_command(99);
  EXPECT_EQ(g->apertureSelect, &g->ad_apertures.front());
  EXPECT_FALSE(g->isLampOn);
  EXPECT_EQ(messagesAfter(*g, initialMessages),
            std::vector<std::string>{"Warning: Aperture D99 has not been defined at line 9"});
}

TEST_F(CodeTest, ExposureIsOnOnlyAfterD01) {
  // D03 is left out because it flashes. D01 is repeated on each pass so that every code starts
  // from an exposure that is on. The later code wins within the block, so processDataBlock adds no
  // polygon and just clears the drawing flag.
  for (int code : {0, 2, 4, 9}) {
    g->process_D_command(1);
    EXPECT_TRUE(g->isLampOn);
    EXPECT_TRUE(g->isDrawingEnabled);
    g->process_D_command(code);
    EXPECT_FALSE(g->isLampOn) << "D" << code;
    g->processDataBlock();
    EXPECT_FALSE(g->isDrawingEnabled);
  }
  EXPECT_TRUE(g->polygons.empty());
}

// The flash lands at (10, -10), since y is turned down in the image. The last block has no D code
// and finds the exposure off after D03, so it moves the current point to (20, 20) without a trace.
TEST(CodeFile, FlashHappensAtOnceAndTheNextBlockOnlyMoves) {
  auto g = readPixelUnits("D10*X10Y10D03*X20Y20*");
  ASSERT_FALSE(g->isError) << g->errorMessage.str();
  ASSERT_EQ(polygonKinds(*g), "F");
  EXPECT_EQ(g->polygons.front().xOffset, 10);
  EXPECT_EQ(g->polygons.front().yOffset, -10);
  EXPECT_EQ(g->oldX, 20.0);
  EXPECT_EQ(g->oldY, 20.0);
}

// ---- linear traces ----

using TraceTest = DrawFixture;

// Sizes and end point are in unscaled pixels; the expected vertices are in image space, after
// scaling and turning y.
struct QuadCase {
  const char* name;
  PRIMITIVE primitive;
  double width;
  double height;
  double scaleX;
  double scaleY;
  double toX;
  double toY;
  Points expected;
};

void PrintTo(const QuadCase& c, std::ostream* os) {
  *os << c.name;
}

class TraceQuadrilateral : public DrawFixture, public ::testing::WithParamInterface<QuadCase> {};

TEST_P(TraceQuadrilateral, JoinsTheCapsWithTheTraceWidth) {
  const QuadCase& c = GetParam();
  // The scale has to be in place before the trace is drawn, and the same factors go to
  // addAperture, so that the box has the size that the trace code must scale back down.
  g->scaleFactor[0] = c.scaleX;
  g->scaleFactor[1] = c.scaleY;
  addAperture(10, c.primitive, c.width, c.height, c.scaleX, c.scaleY);
  run({move(0, 0), draw(c.toX, c.toY)});
  // Start cap, joining quadrilateral, end cap. The quadrilateral is therefore polygon 1, and this
  // check must pass before it is fetched.
  ASSERT_EQ(polygonKinds(*g), "FOF");
  EXPECT_EQ(pointsOf(polygonAt(*g, 1)), c.expected);
  EXPECT_TRUE(polygonAt(*g, 1).isPolarityDark);
  EXPECT_EQ(g->lastDrawnApertureSelect, g->apertureSelect);
  // The last drawn point is kept in unscaled pixels: the CircleScaled case expects 100 here
  // although its vertices reach x = 200.
  EXPECT_EQ(g->lastDrawnX, c.toX);
  EXPECT_EQ(g->lastDrawnY, c.toY);
}

// Circle corners are rounded before they are scaled: half of 11 is 5.5, giving -6 and 5, and at
// scale 2 these become -12 and 10, not -11 and 11. Rectangles join two opposite corners of the
// box, and the direction picks the diagonal: the level trace starts from (10, 5) and (-10, -5),
// the falling one from (-10, 5) and (10, -5). Mirroring x negates each x of the level case.
INSTANTIATE_TEST_SUITE_P(
    Shapes, TraceQuadrilateral,
    ::testing::Values(
        // w = 11, t = 6.6: (4.4, -3.3) (-4.4, 3.3) (25.6, 43.3) (34.4, 36.7), y turned down.
        QuadCase{"CircleDiagonal",
                 STANDARD_CIRCLE,
                 10,
                 10,
                 1,
                 1,
                 30,
                 40,
                 {{4, 3}, {-4, -3}, {26, -43}, {34, -37}}},
        QuadCase{"CircleHorizontal",
                 STANDARD_CIRCLE,
                 10,
                 10,
                 1,
                 1,
                 100,
                 0,
                 {{0, -6}, {0, 5}, {100, 5}, {100, -6}}},
        // The aperture was rendered at scale 2: its width is 10 unscaled pixels.
        QuadCase{"CircleScaled",
                 STANDARD_CIRCLE,
                 10,
                 10,
                 2,
                 2,
                 100,
                 0,
                 {{0, -12}, {0, 10}, {200, 10}, {200, -12}}},
        QuadCase{"RectangleHorizontal",
                 STANDARD_RECTANGLE,
                 20,
                 10,
                 1,
                 1,
                 100,
                 0,
                 {{10, 5}, {-10, -5}, {90, -5}, {110, 5}}},
        QuadCase{"RectangleFalling",
                 STANDARD_RECTANGLE,
                 20,
                 10,
                 1,
                 1,
                 100,
                 -50,
                 {{-10, 5}, {10, -5}, {110, 45}, {90, 55}}},
        QuadCase{"RectangleMirroredX",
                 STANDARD_RECTANGLE,
                 20,
                 10,
                 -1,
                 1,
                 100,
                 0,
                 {{-10, 5}, {10, -5}, {-90, -5}, {-110, 5}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each case is a command sequence and the kinds of polygon it must leave, in polygon order.
struct CapCase {
  const char* name;
  const char* blocks;  ///< after "D10*", one unit one pixel
  std::string kinds;
};

void PrintTo(const CapCase& c, std::ostream* os) {
  *os << c.name;
}

class TraceCaps : public ::testing::TestWithParam<CapCase> {};

TEST_P(TraceCaps, FlashAtStartUnlessContinuingAndAtEndUnlessZeroLength) {
  auto g = readPixelUnits(std::string("D10*") + GetParam().blocks);
  ASSERT_FALSE(g->isError) << g->errorMessage.str();
  EXPECT_EQ(polygonKinds(*g), GetParam().kinds);
}

// A block without a D code repeats the last exposure, so X200Y0 continues the trace and adds just
// OF. After a move the start cap returns, even if only one coordinate differs from the last drawn
// point. At five decimals X8 is 0.8 pixel, too short for a quadrilateral, and a length of exactly
// 1 is still too short. A D01 on the spot has zero length and loses its end cap as well.
INSTANTIATE_TEST_SUITE_P(
    Sequences, TraceCaps,
    ::testing::Values(
        CapCase{"Trace", "X0Y0D02*X100Y0D01*", "FOF"},
        CapCase{"ContinuedTraceHasNoSecondStartCap", "X0Y0D02*X100Y0D01*X200Y0*", "FOFOF"},
        CapCase{"TraceAfterMoveAlongXHasStartCap", "X0Y0D02*X100Y0D01*X50Y0D02*X200Y0D01*",
                "FOFFOF"},
        CapCase{"TraceAfterMoveAlongYHasStartCap", "X0Y0D02*X100Y0D01*X100Y50D02*X200Y50D01*",
                "FOFFOF"},
        // Five decimals make one unit a tenth of a pixel.
        CapCase{"SegmentBelowOnePixelHasOnlyCaps", "%FSLAX25Y25*%X0Y0D02*X8Y0D01*", "FF"},
        CapCase{"SegmentOfExactlyOnePixelHasOnlyCaps", "X0Y0D02*X1Y0D01*", "FF"},
        CapCase{"D01WithoutCoordinatesHasOnlyStartCap", "X5Y5D02*D01*", "F"},
        CapCase{"MovesDrawNothing", "X0Y0D02*X100Y0D02*X200Y0*", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The trace continues from the last drawn point, but with another aperture, so the joint at (100,
// 0) gets the end cap of D10 and the start cap of D11. D01 is repeated because selecting D11
// switches the exposure off.
TEST(TraceFile, ChangedApertureGetsAStartCapWhenContinuing) {
  auto g = readPixelUnits("D10*X0Y0D02*X100Y0D01*D11*X200Y0D01*");
  ASSERT_FALSE(g->isError) << g->errorMessage.str();
  EXPECT_EQ(polygonKinds(*g), "FOFFOF");
}

// The first trace selects the default aperture, so the second one finds a selection and does not
// warn. It also counts as a continuation with the same aperture, hence no second start cap.
TEST(TraceFile, DefaultApertureWarningIsGivenOnce) {
  auto g = readPixelUnits("X0Y0D02*X100Y0D01*X200Y0D01*");
  ASSERT_FALSE(g->isError) << g->errorMessage.str();
  EXPECT_EQ(g->messages,
            std::vector<std::string>{
                "Warning: Drawing started without aperture select. Using default at line 5"});
  EXPECT_EQ(polygonKinds(*g), "FOFOF");
}

// A drawing mode with an aperture shape, and whether that pair can draw a trace.
struct ShapeCase {
  const char* name;
  Gerber::APETURE_DRAWING_MODE mode;
  PRIMITIVE primitive;
  bool supported;
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
  *os << c.name;
}

class TraceShapeCheck : public DrawFixture, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(TraceShapeCheck, RefusesShapesThatCannotDrawTheTrace) {
  const ShapeCase& c = GetParam();
  const Aperture& a = addAperture(17, c.primitive, 10, 10);
  g->coordsDecimals[0] = g->coordsDecimals[1] = 4;
  // G75 permits arcs beyond a quarter circle, which the 180 degree arc below needs.
  g->process_G_command(75);
  g->drawingMode = c.mode;
  // Sets the start point to (0, 0) with the exposure off, before the block under test.
  run({move(0, 0)});
  // Set by hand because Block carries no arc offset. Start (0, 0), end (100, 0) and I = 50 put the
  // centre at (50, 0) with a radius of 50. The linear cases use the same end point.
  g->X = 100;
  g->I = 50;  // a half circle for the arc modes
  g->isDrawingEnabled = true;
  g->process_D_command(1);
  if (c.supported) {
    EXPECT_NO_THROW(g->processDataBlock());
    EXPECT_FALSE(g->polygons.empty());
    return;
  }
  try {
    g->processDataBlock();
    FAIL() << "no error";
  } catch (const InputError& e) {
    EXPECT_EQ(std::string(e.what()), std::string("D17 mapped to (") + a.rs274x_name() +
                                         ") aperture which is not supported for drawing traces\n"
                                         "Supported shapes are:\n C or R     for linear traces\n"
                                         " C          for arc traces\n");
  }
  // The shape is checked before the start cap is flashed, so a refusal leaves no polygon at all.
  EXPECT_TRUE(g->polygons.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, TraceShapeCheck,
    ::testing::Values(
        ShapeCase{"LinearCircle", Gerber::LINEAR_1X, STANDARD_CIRCLE, true},
        ShapeCase{"LinearRectangle", Gerber::LINEAR_1X, STANDARD_RECTANGLE, true},
        ShapeCase{"LinearObround", Gerber::LINEAR_1X, STANDARD_ORBROUND, false},
        ShapeCase{"LinearPolygon", Gerber::LINEAR_1X, STANDARD_POLYGON, false},
        ShapeCase{"LinearMacro", Gerber::LINEAR_1X, SPECIAL_CIRCLE, false},
        ShapeCase{"ClockwiseCircle", Gerber::CIRCLE_CLOCKWISE, STANDARD_CIRCLE, true},
        ShapeCase{"ClockwiseRectangle", Gerber::CIRCLE_CLOCKWISE, STANDARD_RECTANGLE, false},
        ShapeCase{"AnticlockwiseObround", Gerber::CIRCLE_ANTICLOCKWISE, STANDARD_ORBROUND, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TraceTest, ScaledLinearModesAreRefusedAfterTheStartCap) {
  addAperture(10, STANDARD_CIRCLE, 10, 10);
  for (int code : {10, 11, 12}) {
    // Resets what the pass before left. A null last aperture cannot match the selected one, so a
    // start cap is due again, and G01 takes the reader out of the scaled mode before the move.
    g->polygons.clear();
    g->lastDrawnApertureSelect = nullptr;
    g->process_G_command(1);
    run({move(0, 0)});
    g->process_G_command(code);
    g->X = 100;
    g->isDrawingEnabled = true;
    g->process_D_command(1);
    try {
      g->processDataBlock();
      FAIL() << "G" << code << " drew";
    } catch (const InputError& e) {
      EXPECT_STREQ(e.what(), "drawing mode unsupported in current version, please contact author");
    }
    // Unlike a refused shape, a refused mode is found after the start cap has been added, so one
    // flash remains.
    EXPECT_EQ(polygonKinds(*g), "F") << "G" << code;
  }
}

// ---- regions ----

TEST(RegionFile, CollectsOneOutlineScaledOnceAtG37) {
  auto g = readPixelUnits("G36*X0Y0D02*X100Y0D01*X100Y50*X50Y80*X0Y50*G37*", 2.0, 3.0);
  ASSERT_FALSE(g->isError) << g->errorMessage.str();
  EXPECT_FALSE(g->isPolygonFill);
  ASSERT_EQ(g->polygons.size(), 1u);
  // Closed implicitly: the last vertex is not the first.
  EXPECT_EQ(pointsOf(g->polygons.front()),
            (Points{{0, 0}, {200, 0}, {200, -150}, {100, -240}, {0, -150}}));
  EXPECT_TRUE(g->messages.empty());  // no aperture is involved
}

// The trace leaves the exposure on. Since G36 clears it, X50Y50 is a plain move and the outline
// starts there. Otherwise the outline would also hold an edge from (100, 0).
TEST(RegionFile, G36TurnsTheExposureOffUntilD01) {
  auto g = readPixelUnits("D10*X0Y0D02*X100Y0D01*G36*X50Y50*X0Y50D01*G37*");
  ASSERT_FALSE(g->isError) << g->errorMessage.str();
  ASSERT_EQ(polygonKinds(*g), "FOFO");
  EXPECT_EQ(pointsOf(polygonAt(*g, 3)), (Points{{50, -50}, {0, -50}}));
}

// A region, its polarity and the contours it must split into.
struct ContourCase {
  const char* name;
  const char* region;  // 2.4 inch format read at 10000 dpi: one unit is one pixel
  bool isDark;
  std::vector<Points> contours;  // by polygon number, scaled by (2, -3)
};

void PrintTo(const ContourCase& c, std::ostream* os) {
  *os << c.name;
}

class RegionContours : public ::testing::TestWithParam<ContourCase> {};

TEST_P(RegionContours, MovesToAnotherPointStartContoursThatG37ScalesAll) {
  const ContourCase& c = GetParam();
  auto g = readGerber(std::string("%FSLAX24Y24*%\n%MOIN*%\n") + c.region, 10000.0, 0.0, 2.0, 3.0);
  ASSERT_FALSE(g->isError) << g->errorMessage.str();
  // Slots are filled by polygon number, so the order of the list does not matter. A repeated
  // number would leave another slot empty and fail the final comparison.
  std::vector<Points> contours(g->polygons.size());
  for (const DrawRecord& p : g->polygons) {
    // The cast turns a negative number into a huge one, so this single bound check guards the
    // index below on both sides.
    ASSERT_LT(static_cast<size_t>(p.number), contours.size());
    contours[p.number] = pointsOf(p);
    EXPECT_EQ(p.isPolarityDark, c.isDark) << p.number;
  }
  EXPECT_EQ(contours, c.contours);
}

// Vertices are kept as drawn: the first contour returns to its start and has five points, while
// the others are left open. A D02 to the current point does not split the contour. Of several
// moves in a row the last one places the start, so after X20Y20 and X30Y30 the contour begins at
// (30, 30), scaled to (60, -90). The closing move to X50Y50 draws no edge and leaves no polygon.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegionContours,
    ::testing::Values(
        ContourCase{"EachMoveToAnotherPointStartsAContour",
                    "G36*X0Y0D02*X10Y0D01*X10Y10D01*X0Y10D01*X0Y0D01*"
                    "X40Y0D02*X50Y0D01*X50Y10D01*X40Y10D01*"
                    "X20Y40D02*X30Y40D01*X30Y50D01*X20Y50D01*G37*",
                    true,
                    {{{0, 0}, {20, 0}, {20, -30}, {0, -30}, {0, 0}},
                     {{80, 0}, {100, 0}, {100, -30}, {80, -30}},
                     {{40, -120}, {60, -120}, {60, -150}, {40, -150}}}},
        ContourCase{"MoveToTheCurrentPointContinuesTheContour",
                    "G36*X0Y0D02*X10Y0D01*X10Y0D02*X10Y10D01*G37*",
                    true,
                    {{{0, 0}, {20, 0}, {20, -30}}}},
        ContourCase{"MovesBeforeTheFirstEdgeOnlyPlaceItsStart",
                    "G36*X5Y5D02*X0Y0D02*X10Y0D01*X10Y10D01*G37*",
                    true,
                    {{{0, 0}, {20, 0}, {20, -30}}}},
        ContourCase{"ContourWithoutEdgesAddsNoPolygon",
                    "G36*X0Y0D02*X10Y0D01*X10Y10D01*X20Y20D02*X30Y30D02*"
                    "X40Y30D01*X40Y40D01*X50Y50D02*G37*",
                    true,
                    {{{0, 0}, {20, 0}, {20, -30}}, {{60, -90}, {80, -90}, {80, -120}}}},
        ContourCase{"EveryContourTakesTheRegionPolarity",
                    "%LPC*%G36*X0Y0D02*X10Y0D01*X10Y10D01*X20Y0D02*X30Y0D01*X30Y10D01*G37*",
                    false,
                    {{{0, 0}, {20, 0}, {20, -30}}, {{40, 0}, {60, 0}, {60, -30}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A trace in G10 mode raises an error, but region edges are accepted and their coordinates are not
// multiplied: X10 stays 10.
TEST(RegionFile, EdgesIgnoreTheScaledLinearModes) {
  auto g = readPixelUnits("G36*G10*X0Y0D02*X10Y0D01*X10Y10*G37*");
  ASSERT_FALSE(g->isError) << g->errorMessage.str();
  ASSERT_EQ(g->polygons.size(), 1u);
  EXPECT_EQ(pointsOf(g->polygons.front()), (Points{{0, 0}, {10, 0}, {10, -10}}));
}

// A stray G37 must not scale or alter the last trace, so its quadrilateral is compared with that
// of the same input without G37. A second G36 must also keep the outline already begun, which
// still has its first two vertices.
TEST(RegionFile, G37WithoutRegionAndSecondG36ChangeNothing) {
  auto trace = readPixelUnits("D10*X0Y0D02*X100Y0D01*");
  auto closed = readPixelUnits("D10*X0Y0D02*X100Y0D01*G37*");
  ASSERT_EQ(polygonKinds(*closed), "FOF");
  EXPECT_EQ(pointsOf(polygonAt(*closed, 1)), pointsOf(polygonAt(*trace, 1)));

  // The second G36 leaves the exposure on: the edge after it is drawn.
  auto g = readPixelUnits("G36*X0Y0D02*X10Y0D01*G36*X10Y10*G37*");
  ASSERT_FALSE(g->isError) << g->errorMessage.str();
  ASSERT_EQ(g->polygons.size(), 1u);
  EXPECT_EQ(pointsOf(g->polygons.front()), (Points{{0, 0}, {10, 0}, {10, -10}}));
}

/// The shape of aperture `dCode` of `g`.
Points apertureShape(const Gerber& g, int dCode) {
  for (const Aperture& a : g.ad_apertures)
    if (a.DCode == dCode) return pointsOf(a.polygons.front());
  // Reported without stopping the test. Two failed lookups would return equal empty lists, but the
  // test has already failed by then.
  ADD_FAILURE() << "no aperture D" << dCode;
  return {};
}

// A flash inside a region lands after the outline; the outline's later edges and G37's
// scale must still reach the outline, not the flash that shares the aperture's vertices.
TEST(RegionFile, FlashInsideRegionLeavesTheApertureIntact) {
  auto g = readPixelUnits("D10*G36*X0Y0D02*X100Y0D01*D03*X100Y100D01*X0Y100*G37*", 2.0, 2.0);
  ASSERT_FALSE(g->isError) << g->errorMessage.str();
  ASSERT_EQ(polygonKinds(*g), "OF");
  // The reference is a fresh reader at the same scale that drew nothing. If G37 scaled the flash,
  // it would alter the vertices shared with D10 and the two shapes would differ.
  EXPECT_EQ(apertureShape(*g, 10), apertureShape(*readPixelUnits("", 2.0, 2.0), 10));
  // D03 has no coordinates, so it flashes at (100, 0) and adds no vertex. The two edges after it
  // still extend polygon 0.
  EXPECT_EQ(pointsOf(polygonAt(*g, 0)), (Points{{0, 0}, {200, 0}, {200, -200}, {0, -200}}));
}

TEST(RegionFile, FeaturesTakeTheLayerPolarity) {
  auto g = readPixelUnits("%LPC*%D10*X0Y0D02*X100Y0D01*G36*X0Y0D02*X100Y0D01*X100Y100*G37*");
  ASSERT_FALSE(g->isError) << g->errorMessage.str();
  ASSERT_EQ(polygonKinds(*g), "FOFO");
  // Covers both caps, the quadrilateral and the region, since each kind of polygon must take the
  // clear polarity.
  for (int k = 0; k < 4; ++k) EXPECT_FALSE(polygonAt(*g, k).isPolarityDark) << k;
}

}  // namespace
