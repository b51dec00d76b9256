// The current-format mode (--modern): each construct renders as the same file written
// without it does, and the default mode still reports what it reports today.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "read/gerber.h"
#include "test_util.h"

namespace {

// Commands over the sample files run in this directory, so the paths given to them, and echoed in
// the messages the tests compare, stay relative.
const std::string kData = TEST_DATA_DIR;
const std::string kHeader = "%FSLAX24Y24*%\n%MOIN*%\n";

/// Renders `gerber` at 100 dpi with `options`, as in.gbr to out.tiff in a directory of
/// their own, so that the messages name both briefly.
Rendered render(const std::string& gerber, const std::string& options = "") {
  // The directory must outlive both the run and readTiff, so the image is read into the result
  // before this goes out of scope.
  TempDir dir;
  dir.write("in.gbr", gerber);
  Rendered r;
  // The fixed resolution stands before `options`, so that one given there replaces it;
  // ModernOption relies on this with --d=50.
  r.run = runPlotrast("-p 100 " + options + " -o out.tiff in.gbr", dir.path());
  r.image = readTiff(dir.file("out.tiff"));
  return r;
}

// `plain` is rendered by the default mode, so it may use only what that mode reads, and it must
// cover the same area as `modern`, because the images are compared pixel for pixel.
struct ConstructCase {
  const char* name;
  std::string modern;         ///< a file using the construct
  std::string plain;          ///< the same file written without it
  std::string defaultReport;  ///< what the default mode prints for `modern`
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the type. A failing case is then shown by its name instead of by a dump of its members.
void PrintTo(const ConstructCase& c, std::ostream* os) {
  *os << c.name;
}

class ModernConstruct : public ::testing::TestWithParam<ConstructCase> {};

// The default mode serves as the reference: the construct is read with --modern, its equivalent
// without, and both must give identical pixels.
TEST_P(ModernConstruct, RendersAsTheFileWithoutIt) {
  const Rendered modern = render(GetParam().modern, "--modern");
  const Rendered plain = render(GetParam().plain);
  // Checked before the other run, so that a mistake in the reference file is reported as such and
  // not as a difference between the modes.
  ASSERT_EQ(plain.run.status, 0) << plain.run.out;
  ASSERT_EQ(modern.run.status, 0) << modern.run.out;
  // Only errors are ruled out here, since cases such as UnknownParameter print warnings and still
  // convert.
  EXPECT_EQ(modern.run.out.find("error"), std::string::npos) << modern.run.out;
  ASSERT_TRUE(modern.image.ok);
  EXPECT_EQ(modern.image.width, plain.image.width);
  EXPECT_EQ(modern.image.height, plain.image.height);
  // Without this, two blank images would count as a match.
  EXPECT_GT(plain.image.darkCount(), 0u);
  EXPECT_EQ(modern.image.data, plain.image.data);
}

// The report is searched for within the output, because the run also prints the file name around
// it.
TEST_P(ModernConstruct, DefaultModeReportsWhatItDoesToday) {
  const Rendered r = render(GetParam().modern);
  EXPECT_NE(r.run.out.find(GetParam().defaultReport), std::string::npos) << r.run.out;
}

/// A flash of D10 at the origin and a trace with D11, after `definitions`.
std::string board(const std::string& definitions, const std::string& afterHeader = "") {
  return afterHeader + kHeader + definitions +
         "%ADD11C,0.05*%\nD10*\nX0Y0D03*\nD11*\nX-2000Y-2000D02*\nX2000Y-3000D01*\nM02*\n";
}

// Zero-area line primitives beside a circle that draws.
const char kZeroLengthOval[] = "%AMOVAL*20,1,0.05,0.1,0,0.1,0,0*1,1,0.1,0,0*%\n%ADD10OVAL*%\n";
// The first line has no width and the second no height, so that either side being zero is covered.
// They come before the circle, which makes the first of them the primitive index 1 of the default
// mode's error.
const char kZeroSizeCentreLines[] =
    "%AMOVAL*21,1,0,0.1,0,0,0*21,1,0.1,0,0,0,0*1,1,0.1,0,0*%\n%ADD10OVAL*%\n";
// What both macros above must come down to: the circle alone, under the same macro name and D
// code.
const char kPlainOval[] = "%AMOVAL*1,1,0.1,0,0*%\n%ADD10OVAL*%\n";

// Forms the end of an error line without its newline; tests that need the line number matched to
// its last digit append the newline themselves.
std::string stopped(const std::string& error, int line) {
  return "error: " + error + ". stopped at line " + std::to_string(line);
}

INSTANTIATE_TEST_SUITE_P(
    Modern, ModernConstruct,
    ::testing::Values(
        ConstructCase{"FileAttributes",
                      board("%ADD10C,0.1*%\n",
                            "%TF.GenerationSoftware,KiCad,Pcbnew,7.0.1*%\n"
                            "%TF.FileFunction,Copper,L1,Top*%\n%TF*%\n"),
                      board("%ADD10C,0.1*%\n"), stopped("syntax error, unexpected 'T'", 1)},
        ConstructCase{"ApertureAndObjectAttributes",
                      board("%TA.AperFunction,SMDPad,CuDef*%\n%ADD10C,0.1*%\n%TD*%\n"
                            "%TO.N,Net-(R1-Pad1)*%\n%TO.C,R1*%\n%TD.N*%\n"),
                      board("%ADD10C,0.1*%\n"), stopped("syntax error, unexpected 'T'", 3)},
        ConstructCase{"MacroCommentPrimitive",
                      board("%AMBOX*0 Rectangle with rounded corners*0 $1 width, $2 height*"
                            "21,1,$1,$2,0,0,0*0*%\n%ADD10BOX,0.2X0.1*%\n"),
                      board("%AMBOX*21,1,$1,$2,0,0,0*%\n%ADD10BOX,0.2X0.1*%\n"),
                      stopped("syntax error, unexpected 'R'", 3)},
        ConstructCase{"MacroVariableDefinition",
                      board("%AMV*$3=$1x0.5*1,1,$3,0,0*21,1,$3,$2,0,0,0*%\n%ADD10V,0.2X0.1*%\n"),
                      board("%AMV*1,1,($1x0.5),0,0*21,1,($1x0.5),$2,0,0,0*%\n%ADD10V,0.2X0.1*%\n"),
                      stopped("syntax error, unexpected VARIABLE, expecting NUMBER or '*'", 3)},
        ConstructCase{"MacroVariableRedefinedFromItself",
                      board("%AMV*$1=$1-$2*$3=$1x2*$1=$1+0.01*21,1,$1,$3,0,0,0*%\n"
                            "%ADD10V,0.2X0.05*%\n"),
                      board("%AMV*21,1,(($1-$2)+0.01),(($1-$2)x2),0,0,0*%\n%ADD10V,0.2X0.05*%\n"),
                      stopped("syntax error, unexpected VARIABLE, expecting NUMBER or '*'", 3)},
        ConstructCase{"MacroVariableSpreadOverLines",
                      board("%AMV*\n$4\n=\n$1\nx\n2*\n1,1,$4,0,\n0*%\n%ADD10V,0.1*%\n"),
                      board("%AMV*\n\n\n\n\n\n1,1,($1x2),0,\n0*%\n%ADD10V,0.1*%\n"),
                      stopped("syntax error, unexpected VARIABLE, expecting NUMBER or '*'", 4)},
        ConstructCase{
            "UndefinedMacroVariableReadsZero", board("%AMU*1,1,$1,$2,$3*%\n%ADD10U,0.1*%\n"),
            board("%AMU*1,1,$1,0,0*%\n%ADD10U,0.1*%\n"),
            stopped("variable $2 has not been assigned at parameter 3 in primitive index 1 "
                    "(special circle) in macro 'U' mapped from D10",
                    4)},
        ConstructCase{"CurrentStandardMacroNames",
                      board("%AMRect-W1650000-H1650000-RX0-RY0-R0*21,1,0.2,0.1,0,0,0*%\n"
                            "%AM$.x_1*1,1,0.05,0,0*%\n"
                            "%ADD10Rect-W1650000-H1650000-RX0-RY0-R0*%\n%ADD12$.x_1*%\n"),
                      board("%AMRect*21,1,0.2,0.1,0,0,0*%\n%AMx*1,1,0.05,0,0*%\n"
                            "%ADD10Rect*%\n%ADD12x*%\n"),
                      stopped("syntax error, unexpected '-', expecting '*'", 3)},
        ConstructCase{"MacroNamesWithBlanksAndSlashes",
                      board("%AMVB_Custom_Obstruct Trace/Via Round 5.0 Both *1,1,0.1,0,0*%\n"
                            "%ADD10VB_Custom_Obstruct Trace/Via Round 5.0 Both ,0*%\n"),
                      board("%AMVB*1,1,0.1,0,0*%\n%ADD10VB,0*%\n"),
                      stopped("syntax error, unexpected 'T'", 3)},
        ConstructCase{"ImageRotationZero", board("%ADD10C,0.1*%\n", "%IR0*%\n"),
                      board("%ADD10C,0.1*%\n"),
                      stopped("IR parameter not supported in current version of this software", 1)},
        ConstructCase{"DeprecatedParametersInOneBlock",
                      board("%ADD10C,0.1*%\n",
                            "%IR0*IPPOS*OFA0B0*MIA0B0*SFA1B1*%\n%ICAS*%\n%INname*%\n%LNname*%\n"
                            "%ASAXBY*%\n%MIA0B0*SFA1.0B1.0*ASAXBY*%\n"),
                      board("%ADD10C,0.1*%\n"),
                      stopped("IR parameter not supported in current version of this software", 1)},
        ConstructCase{"UnknownParameter",
                      board("%ADD10C,0.1*%\n%QQN*%\n%ZZ0*%\n%KOA0B0*%\n%XYZ,1,2*%\n"),
                      board("%ADD10C,0.1*%\n"), stopped("syntax error, unexpected 'Q'", 4)},
        ConstructCase{"UnknownMCode", board("%ADD10C,0.1*%\nM05*\n"), board("%ADD10C,0.1*%\n"),
                      stopped("Unknown M05 code", 4)},
        ConstructCase{"ZeroLengthVectorLine", board(kZeroLengthOval), board(kPlainOval),
                      stopped("Illegal line width, <= 0 in primitive index 1 (special line "
                              "vector) in macro 'OVAL' mapped from D10",
                              4)},
        ConstructCase{"ZeroSizeCentreLines", board(kZeroSizeCentreLines), board(kPlainOval),
                      stopped("Illegal line width, <= 0 in primitive index 1 (special line "
                              "centre) in macro 'OVAL' mapped from D10",
                              4)},
        ConstructCase{"MacrosOfCommentsOrDefinitionsOnly",
                      board("%AMNOTE*0 only a note*%\n%AMDEF*$2=3*%\n%AMNONE*%\n%ADD12NOTE*%\n"
                            "%ADD13DEF*%\n%ADD14NONE*%\nD12*X500Y500D03*\nD13*X900Y500D03*\n"
                            "D14*X900Y900D03*\n%ADD10C,0.1*%\n"),
                      board("%ADD10C,0.1*%\n"), stopped("syntax error, unexpected 'o'", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

// A positive grow size would turn a zero-size line into a visible mark if it were still drawn, and
// a negative one goes below zero width. Leaving such lines out has to happen regardless of either.
TEST(ModernZeroSizePrimitives, DrawNothingWhateverTheGrowSize) {
  for (const char* grow : {"--grow-pixels=3", "--grow-pixels=-0.5"}) {
    SCOPED_TRACE(grow);
    // Here the reference also uses --modern and the same grow size, so the zero-size primitives
    // are the only difference.
    const Rendered plain = render(board(kPlainOval), std::string("--modern ") + grow);
    ASSERT_EQ(plain.run.status, 0) << plain.run.out;
    for (const char* zero : {kZeroLengthOval, kZeroSizeCentreLines}) {
      const Rendered modern = render(board(zero), std::string("--modern ") + grow);
      ASSERT_EQ(modern.run.status, 0) << modern.run.out;
      EXPECT_EQ(modern.image.data, plain.image.data);
    }
  }
}

// The file opens with an attribute that the default mode stops at, so the exit status alone tells
// whether the option took effect.
TEST(ModernOption, IsALongFlagThatMayBeAbbreviated) {
  const std::string file = "%TF.FileFunction,Copper,L1,Top*%\n" + board("%ADD10C,0.1*%\n");
  const struct {
    const char* options;
    int status;
  } cases[] = {{"--modern", 0}, {"--mod", 0}, {"--mo", 0}, {"--modern=1", 1}, {"", 1}};
  // The two failing cases fail for different reasons: --modern=1 gives a value to a flag that
  // takes none, and the empty options leave the default mode on.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(render(file, c.options).run.status, c.status);
  }
  // The prefixes that worked before still mean what they meant.
  const Rendered dpi = render(file, "--modern --d=50 -v");
  // --d must still be enough to select the resolution next to the new option; the value printed
  // under -v shows that it did, and that it replaced the 100 set by render().
  EXPECT_NE(dpi.run.out.find("dots per inch:             50\n"), std::string::npos) << dpi.run.out;
}

// A quarter turn of pixels and the same shapes drawn turned differ only where edges
// round differently.
struct TurnCase {
  const char* name;
  // Written in front of the header of the unturned file. The numbers below must describe the same
  // mapping, since the hand-turned file is built from them alone.
  std::string parameter;
  // Where (x, y) of the file goes.
  int xx, xy, yx, yy;
};

void PrintTo(const TurnCase& c, std::ostream* os) {
  *os << c.name;
}

class ModernImageTurn : public ::testing::TestWithParam<TurnCase> {};

/// A rectangle flash, a trace and a region, with each point (x, y) mapped.
std::string turnedBoard(const TurnCase& c, bool isHandTurned) {
  // The new x is xx * x + xy * y and the new y is yx * x + yy * y. For QuarterTurn, with 0, -1, 1,
  // 0, the point (5000, 3000) becomes (-3000, 5000). The file that is not hand-turned keeps its
  // points and carries the parameter instead.
  const auto point = [&](int x, int y) {
    const int tx = isHandTurned ? c.xx * x + c.xy * y : x;
    const int ty = isHandTurned ? c.yx * x + c.yy * y : y;
    return "X" + std::to_string(tx) + "Y" + std::to_string(ty);
  };
  // When xx is 0 the x axis has moved onto the y axis, so the rectangle has to be written with its
  // sides exchanged. A half turn has xx = -1 and keeps them.
  const bool isSideways = isHandTurned && c.xx == 0;
  // The region is a right triangle with legs of 0.5 and 0.7 inch, which no turn or mirroring maps
  // onto itself, so a wrong direction or a missing swap shows in the pixels.
  return (isHandTurned ? "" : c.parameter) + kHeader + "%ADD10R," +
         (isSideways ? "0.1X0.2" : "0.2X0.1") + "*%\n%ADD11C,0.1*%\nD10*\n" + point(5000, 3000) +
         "D03*\nD11*\n" + point(0, 0) + "D02*\n" + point(4000, 1000) + "D01*\nG36*\n" +
         point(10000, 0) + "D02*\n" + point(15000, 0) + "D01*\n" + point(10000, 7000) +
         "D01*\nG37*\nM02*\n";
}

// The same drawing is made twice, once turned by the parameter under --modern and once by
// arithmetic on its coordinates in the default mode.
TEST_P(ModernImageTurn, TurnsCoordinatesAndAperturesTogether) {
  const Rendered modern = render(turnedBoard(GetParam(), false), "--modern");
  const Rendered hand = render(turnedBoard(GetParam(), true));
  ASSERT_EQ(modern.run.status, 0) << modern.run.out;
  ASSERT_TRUE(modern.image.ok && hand.image.ok);
  // The turning parameters must be carried out, not skipped with a warning as unknown commands
  // are.
  EXPECT_EQ(modern.run.out.find("Warning"), std::string::npos) << modern.run.out;
  EXPECT_NEAR(modern.image.width, hand.image.width, 1);
  EXPECT_NEAR(modern.image.height, hand.image.height, 1);
  const auto darkModern = static_cast<double>(modern.image.darkCount());
  const auto darkHand = static_cast<double>(hand.image.darkCount());
  // The shapes cover about 2440 pixels (triangle 1750, trace 490, rectangle 200), so this allows a
  // difference of about 73.
  EXPECT_NEAR(darkModern, darkHand, 0.03 * darkHand);
  // Pixels that differ lie only on edges: few of them compared with the features.
  std::uint64_t differing = 0;
  // The sizes may differ by one pixel, so only the area common to both images is compared.
  const std::uint32_t width = std::min(modern.image.width, hand.image.width);
  const std::uint32_t height = std::min(modern.image.height, hand.image.height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      differing += modern.image.dark(x, y) != hand.image.dark(x, y);
  // About 195 pixels may differ. The dark counts above cannot show a shape of the right size in
  // the wrong place; this comparison can.
  EXPECT_LT(static_cast<double>(differing), 0.08 * darkHand);
}

// The four numbers are xx, xy, yx and yy. TurnThenSwap fixes the order of the two steps: the
// quarter turn takes (x, y) to (-y, x) and the swap then gives (x, -y), hence 1, 0, 0, -1.
// Swapping first would give (-x, y) instead.
INSTANTIATE_TEST_SUITE_P(Modern, ModernImageTurn,
                         ::testing::Values(TurnCase{"QuarterTurn", "%IR90*%\n", 0, -1, 1, 0},
                                           TurnCase{"HalfTurn", "%IR180*%\n", -1, 0, 0, -1},
                                           TurnCase{"ThreeQuarterTurn", "%IR270*%\n", 0, 1, -1, 0},
                                           TurnCase{"AxesSwapped", "%ASAYBX*%\n", 0, 1, 1, 0},
                                           TurnCase{"TurnThenSwap", "%IR90*ASAYBX*%\n", 1, 0, 0,
                                                    -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads the file in-process, so that the position of each shape can be checked; an image alone
// would not show where its origin lies.
TEST(ModernImageTurn, SurvivesTheEndOfTheFileAndAStraightAxisSelectUndoesTheSwap) {
  const auto g = [](const std::string& text) {
    // The arguments that matter here are the 100 dpi, which make 1 inch 100 pixels, and the final
    // true, which selects the modern mode.
    return readGerber(text, 100.0, 0.0, 1.0, 1.0, true);
  };
  const std::string flash = kHeader + "%ADD10C,0.1*%\nD10*\nX10000Y0D03*\n";
  // The flash lands at x = 100 pixels; a quarter turn puts it at image y = -100.
  auto turned = g("%IR90*%\n" + flash + "M02*\n");
  ASSERT_FALSE(turned->isError) << turned->errorMessage.str();
  // front() on an empty list is undefined, so the count is settled before the box is read.
  ASSERT_EQ(turned->polygons.size(), 1u);
  // The circle is 0.1 inch or 10 pixels across, so its box reaches 5 pixels beyond the centre at
  // (0, -100): from -105 in y and from -5 in x.
  EXPECT_NEAR(turned->polygons.front().miny, -105, 1);
  EXPECT_NEAR(turned->polygons.front().minx, -5, 1);
  // The later axis select replaces the earlier one. The flash is back at x = 100 and its box
  // starts at 95; with the swap still in force it would start at -5.
  auto straight = g("%ASAYBX*%\n%ASAXBY*%\n" + flash);
  ASSERT_FALSE(straight->isError);
  EXPECT_NEAR(straight->polygons.front().minx, 95, 1);
}

// Turning must not give each flash a shape of its own: three flashes of one aperture have to refer
// to equal prescan data.
TEST(ModernImageTurn, FlashesOfOneApertureStillShareOnePrescan) {
  TempDir dir;
  // The file is closed as soon as the constructor returns, before any polygon is looked at, so
  // everything needed from the stream must have been read by then.
  FILE* in = std::fopen(dir.write("in.gbr", "%IR270*%\n" + kHeader +
                                                "%ADD10R,0.2X0.1*%\nD10*\nX0Y0D03*\n"
                                                "X10000Y0D03*\nX0Y20000D03*\nM02*\n")
                            .c_str(),
                        "rb");
  Gerber g(in, 100.0, 0.0, 1.0, 1.0, true);
  std::fclose(in);
  ASSERT_EQ(g.polygons.size(), 3u);
  const DrawRecord& first = g.polygons.front();
  // Checked first because the comparison below says little about records that hold no prescan.
  ASSERT_TRUE(first.isPrescanned());
  for (const DrawRecord& p : g.polygons) EXPECT_EQ(p.shape, first.shape);
  // Turned three quarters, the 20 x 10 rectangle stands 10 wide and 20 high.
  EXPECT_NEAR(first.maxx - first.minx, 10, 1);
  EXPECT_NEAR(first.maxy - first.miny, 20, 1);
}

// Every primitive turns about the macro origin, so a primitive placed at (1, 0) and
// turned by 90 degrees lands at (0, 1), where the default mode leaves some of them.
struct PrimitiveTurnCase {
  const char* name;
  std::string primitive;  ///< at (0.1, 0) inch, rotation 90
  // True where the default mode already turns the primitive about the macro origin, so that both
  // modes must agree on it.
  bool defaultMovesIt;
};

void PrintTo(const PrimitiveTurnCase& c, std::ostream* os) {
  *os << c.name;
}

class ModernPrimitiveRotation : public ::testing::TestWithParam<PrimitiveTurnCase> {};

/// The centre of the dark box of a file flashing `primitive` once at the origin.
std::pair<double, double> centreOf(const std::string& primitive, bool isModern) {
  // At 1000 dpi the offset of 0.1 inch is 100 pixels, and the tolerance of 2 pixels in the tests
  // below is 0.002 inch.
  const auto g = readGerber(kHeader + "%AMT*" + primitive + "*%\n%ADD10T*%\nD10*\nX0Y0D03*\nM02*\n",
                            1000.0, 0.0, 1.0, 1.0, isModern);
  // An EXPECT, because the fatal ASSERT macros can be used only in functions returning void.
  EXPECT_FALSE(g->isError) << g->errorMessage.str();
  // The limits start inverted, so the first polygon sets all four. With no polygon they cancel out
  // to a centre of (0, 0), which lies 100 pixels from the place the callers expect and so fails
  // there.
  int minx = 1 << 30, maxx = -(1 << 30), miny = 1 << 30, maxy = -(1 << 30);
  for (const DrawRecord& p : g->polygons) {
    minx = std::min(minx, p.minx);
    maxx = std::max(maxx, p.maxx);
    miny = std::min(miny, p.miny);
    maxy = std::max(maxy, p.maxy);
  }
  // Image y points down: file y is its negation.
  return {(minx + maxx) / 2.0, -(miny + maxy) / 2.0};
}

// A turn by 90 degrees about the macro origin carries the centre from (100, 0) to (0, 100) in
// pixels; a turn about the primitive's own centre would leave it at (100, 0).
TEST_P(ModernPrimitiveRotation, TurnsAboutTheMacroOrigin) {
  const auto modern = centreOf(GetParam().primitive, true);
  EXPECT_NEAR(modern.first, 0, 2);
  EXPECT_NEAR(modern.second, 100, 2);
  const auto plain = centreOf(GetParam().primitive, false);
  if (GetParam().defaultMovesIt) {
    // Compared exactly, without the tolerance used elsewhere: for these primitives the two modes
    // have to place the shape identically.
    EXPECT_EQ(plain, modern);
  } else {
    // The centre stays where the macro put it, so the default mode's placement of these primitives
    // is held fixed too.
    EXPECT_NEAR(plain.first, 100, 2);
    EXPECT_NEAR(plain.second, 0, 2);
  }
}

// Each shape is symmetric about (0.1, 0), so the middle of its box is the centre of the primitive
// before and after the turn. The vector line, for instance, runs from x = 0.08 to 0.12. The
// outline repeats its first point at the end and so lists five points for a count of 4.
INSTANTIATE_TEST_SUITE_P(
    Modern, ModernPrimitiveRotation,
    ::testing::Values(PrimitiveTurnCase{"Circle", "1,1,0.05,0.1,0,90", false},
                      PrimitiveTurnCase{"Polygon", "5,1,6,0.1,0,0.05,90", false},
                      PrimitiveTurnCase{"Thermal", "7,0.1,0,0.08,0.05,0.01,90", false},
                      PrimitiveTurnCase{"CentreLine", "21,1,0.04,0.02,0.1,0,90", true},
                      PrimitiveTurnCase{"VectorLine", "20,1,0.02,0.08,0,0.12,0,90", true},
                      PrimitiveTurnCase{"Outline",
                                        "4,1,4,0.09,-0.01,0.11,-0.01,0.11,0.01,0.09,0.01,0.09,"
                                        "-0.01,90",
                                        true}),
    [](const auto& info) { return std::string(info.param.name); });

// The figure looks the same after a quarter turn, so only the position of its centre tells whether
// the full angle was used.
TEST(ModernPrimitiveRotation, MoireTurnsItsCentreByTheFullAngle) {
  const std::string moire = "6,0.1,0,0.06,0.005,0.005,2,0.002,0.07,90";
  const auto modern = centreOf(moire, true);
  EXPECT_NEAR(modern.first, 0, 2);
  EXPECT_NEAR(modern.second, 100, 2);
  // The default reduces the angle to a quarter turn first: 90 degrees draws as 0.
  const auto plain = centreOf(moire, false);
  EXPECT_NEAR(plain.first, 100, 2);
  EXPECT_NEAR(plain.second, 0, 2);
}

// The warnings of the mode, in order, with the line each one names.
struct WarningCase {
  const char* name;
  std::string body;      ///< after the header
  std::string warnings;  ///< every warning line the run prints
};
void PrintTo(const WarningCase& c, std::ostream* os) {
  *os << c.name;
}

class ModernWarnings : public ::testing::TestWithParam<WarningCase> {};

// The whole output is compared, so a repeated, additional or misplaced warning fails the test as
// surely as an absent one. The exit status stays 0: warnings do not stop the conversion.
TEST_P(ModernWarnings, AreIssuedOnceWithTheirLine) {
  const Rendered r = render(kHeader + GetParam().body, "--modern");
  ASSERT_EQ(r.run.status, 0) << r.run.out;
  EXPECT_EQ(r.run.out, "plotrast: in.gbr \n" + GetParam().warnings + "-> out.tiff\n");
}

INSTANTIATE_TEST_SUITE_P(
    Modern, ModernWarnings,
    ::testing::Values(
        // One per aperture definition, naming the lowest variable left undefined.
        WarningCase{"UndefinedVariablesOncePerDefinition",
                    "%AMU*1,1,$1,$3,$2*1,1,$1,$4,0*%\n%ADD10U,0.1*%\n%ADD11U,0.1X0*%\n"
                    "%ADD12U,0.1X0X0X0*%\nD10*\nX0Y0D03*\nM02*\n",
                    "(in.gbr) Warning: undefined macro variable $2 taken as 0 at line 4\n"
                    "(in.gbr) Warning: undefined macro variable $3 taken as 0 at line 5\n"},
        // Lines inside a skipped attribute are counted.
        WarningCase{"UnknownCommandsOncePerKind",
                    "%TF.Note,first line\nsecond line*%\n%QQN*%\n%QQX*%\n%ZZ90*%\nM05*\nM05*\n"
                    "%ADD10C,0.1*%\nD10*\nX0Y0D03*\nM02*\n",
                    "(in.gbr) Warning: unknown command 'QQ' skipped at line 5\n"
                    "(in.gbr) Warning: unknown command 'ZZ' skipped at line 7\n"
                    "(in.gbr) Warning: unknown command 'M05' skipped at line 8\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Files in the style of current CAD tools: each converts with --modern and stops the
// default mode where it stops today.
struct CadCase {
  const char* name;
  // A file name below modern/ in the test data directory.
  const char* file;
  std::string defaultError;
};
void PrintTo(const CadCase& c, std::ostream* os) {
  *os << c.name;
}

class ModernCadOutput : public ::testing::TestWithParam<CadCase> {};

// The sample files stay where they are and are only read; the image goes to a temporary directory.
TEST_P(ModernCadOutput, ConvertsWithoutMessages) {
  TempDir dir;
  const std::string file = "modern/" + std::string(GetParam().file);
  // The output path is quoted so that a blank in the temporary directory's name cannot split it
  // into two arguments.
  const RunResult modern =
      runPlotrast("--modern -p 300 -o '" + dir.file("out.tiff") + "' " + file, kData);
  EXPECT_EQ(modern.status, 0);
  // An exact match, so that any message fails the test. Without messages the arrow follows the
  // file name on the same line, while in ModernWarnings the warnings come between the two.
  EXPECT_EQ(modern.out, "plotrast: " + file + " -> " + dir.file("out.tiff") + "\n");
  // A conversion that succeeds but draws next to nothing must not pass.
  EXPECT_GT(readTiff(dir.file("out.tiff")).darkCount(), 100u);
  const RunResult plain = runPlotrast("-t " + file, kData);
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.out.find(GetParam().defaultError), std::string::npos) << plain.out;
}

// The line numbers are positions within the sample files, so adding or removing a line above such
// a place changes the expected text.
INSTANTIATE_TEST_SUITE_P(
    Modern, ModernCadOutput,
    ::testing::Values(
        CadCase{"KiCad7", "kicad7_copper.gbr", stopped("syntax error, unexpected 'T'", 1)},
        CadCase{"KiCad8WithoutX2", "kicad8_x2off.gbr", stopped("syntax error, unexpected 'R'", 16)},
        CadCase{"Altium23", "altium23.gbr", stopped("syntax error, unexpected 'T'", 8)},
        CadCase{"Eagle9", "eagle9.gbr", stopped("syntax error, unexpected 'T'", 8)},
        CadCase{"Allegro", "allegro.gbr",
                stopped("IR parameter not supported in current version of this software", 4)},
        CadCase{"OrCAD", "orcad.gbr",
                stopped("IR parameter not supported in current version of this software", 4)},
        CadCase{"PCad", "pcad.gbr",
                stopped("syntax error, unexpected VARIABLE, expecting NUMBER or '*'", 9)},
        CadCase{"Upverter", "upverter.gbr", stopped("syntax error, unexpected 'T'", 2)}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
  const char* name;
  std::string input;
  std::string modernError;
  std::string defaultError;  ///< empty: the default mode reads the file
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class ModernFailures : public ::testing::TestWithParam<FailureCase> {};

// Both modes are checked on the same input, because --modern often gets further into a file than
// the default mode and then stops for a different reason.
TEST_P(ModernFailures, StopTheFileWithTheirMessage) {
  const Rendered modern = render(GetParam().input, "--modern");
  EXPECT_EQ(modern.run.status, 1);
  EXPECT_NE(modern.run.out.find("(in.gbr) " + GetParam().modernError + "\n"), std::string::npos)
      << modern.run.out;
  const Rendered plain = render(GetParam().input);
  // The case of an input that --modern refuses and the default mode accepts, such as a macro name
  // of 128 characters.
  if (GetParam().defaultError.empty()) {
    EXPECT_EQ(plain.run.status, 0) << plain.run.out;
    return;
  }
  EXPECT_EQ(plain.run.status, 1);
  EXPECT_NE(plain.run.out.find("(in.gbr) " + GetParam().defaultError + "\n"), std::string::npos)
      << plain.run.out;
}

// In UnclosedMacro the default mode already stops at the comment's text, while --modern gets
// through the comment and the definition and fails only at the end of the input. The two runaway
// cases exercise separate limits, one on the text of a single variable and one on the expansions
// taken together.
INSTANTIATE_TEST_SUITE_P(
    Modern, ModernFailures,
    ::testing::Values(
        FailureCase{"UnclosedAttribute", kHeader + "%TF.FileFunction,Copper",
                    stopped("syntax error, unexpected $end, expecting '*'", 3),
                    stopped("syntax error, unexpected 'T'", 3)},
        FailureCase{"TruncatedUnknownParameter", kHeader + "%QQN*",
                    stopped("syntax error, unexpected $end, expecting PARAMETER_ADD or PARAMETER "
                            "or '%'",
                            3),
                    stopped("syntax error, unexpected 'Q'", 3)},
        FailureCase{"UnclosedMacro", kHeader + "%AMX*0 comment*$2=$1*1,1,$2,0,0*",
                    stopped("syntax error, unexpected $end, expecting NUMBER or '%' or '*'", 3),
                    stopped("syntax error, unexpected 'c'", 3)},
        FailureCase{"NameBeyondTheLongestAllowed",
                    kHeader + "%AM" + std::string(128, 'N') + "*1,1,1,0,0*%\n%ADD10" +
                        std::string(128, 'N') + "*%\nD10*\nX0Y0D03*\n",
                    stopped("syntax error, unexpected 'N'", 3), ""},
        FailureCase{"IRAtAnotherAngle", "%IR45*%\n",
                    stopped("IR parameter not supported in current version of this software", 1),
                    stopped("IR parameter not supported in current version of this software", 1)},
        FailureCase{"RunawayVariableDefinitions",
                    kHeader + "%AMX*" +
                        [] {
                          std::string doubling;
                          // Each definition puts two copies of the previous text into $1, so 20 of
                          // them would make 2 to the power of 20, or 1048576, copies. The limit of
                          // 100000 characters has to stop this growth on the way.
                          for (int i = 0; i < 20; ++i) doubling += "$1=$1+$1*";
                          return doubling;
                        }() +
                        "1,1,$1,0,0*%\n",
                    stopped("macro variable $1 is defined by over 100000 characters", 3),
                    stopped("syntax error, unexpected VARIABLE, expecting NUMBER or '*'", 3)},
        FailureCase{"RunawayVariableUses",
                    kHeader + "%AMX*" +
                        [] {
                          std::string uses;
                          // With 14 doublings $1 holds 16384 copies of itself, which keeps it
                          // within the limit for a single variable, so that the other limit is the
                          // one reached.
                          for (int i = 0; i < 14; ++i) uses += "$1=$1+$1*";
                          // Even at two characters a copy, 40 uses of 16384 copies come to 1310720
                          // characters, above the total of 1000000.
                          for (int i = 0; i < 40; ++i) uses += "1,1,$1,0,0*";
                          return uses;
                        }() +
                        "%\n",
                    stopped("macro variables expand to over 1000000 characters", 3),
                    stopped("syntax error, unexpected VARIABLE, expecting NUMBER or '*'", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
