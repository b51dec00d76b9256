// The current format's geometry in --modern: step and repeat, block apertures,
// aperture transformations and transparent holes, checked pixel by pixel on small
// fixtures, and the default mode left as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace {

// Fixtures are named by this prefix because the program is run with a temporary directory, where
// only its output goes.
const std::string kData = TEST_DATA_DIR;

// One fixture with the image it must give at `dpi`. The name also becomes part of the test's name,
// so it has to be unique in the suite and made of letters, digits and underscores only.
struct PictureCase {
  const char* name;
  const char* fixture;
  int dpi;
  std::vector<std::string> picture;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PictureCase. Without it a failing case would be described by the raw bytes of the struct.
void PrintTo(const PictureCase& c, std::ostream* os) {
  *os << c.name;
}

// Runs the program on a fixture and returns the decoded image, which is read while `dir` is still
// in scope. The checks are EXPECT and not ASSERT because a fatal assertion can only be used in a
// function returning void; a failed run therefore still returns, and callers test `ok` before they
// look at pixels.
TiffImage renderFixture(const std::string& fixture, const std::string& options) {
  TempDir dir;
  const RunResult run = runPlotrast(options + " -o out.tiff " + kData + "/" + fixture, dir.path());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // Leaving out the first letter matches both "Warning" and "warning": the fixtures have to be
  // read without either.
  EXPECT_EQ(run.out.find("arning"), std::string::npos) << run.out;
  return readTiff(dir.file("out.tiff"));
}

// Needs no members: it only ties both tests below to the same list of pictures.
class ModernGeometry : public ::testing::TestWithParam<PictureCase> {};

TEST_P(ModernGeometry, DrawsTheExpectedPixels) {
  const PictureCase& c = GetParam();
  const TiffImage image = renderFixture(c.fixture, "--modern -p " + std::to_string(c.dpi));
  ASSERT_TRUE(image.ok);
  EXPECT_EQ(image.picture(), c.picture);
}

// Copies and composite shapes are drawn from rows a strip starts in the middle of.
TEST_P(ModernGeometry, IsTheSameOnEveryNumberOfThreads) {
  const PictureCase& c = GetParam();
  // The shapes in the step and repeat picture are six rows high, so strips of three rows are bound
  // to cut through them.
  const std::string options = "--modern --strip-rows=3 -p " + std::to_string(c.dpi);
  const TiffImage one = renderFixture(c.fixture, options + " --jobs=1");
  const TiffImage several = renderFixture(c.fixture, options + " --jobs=3");
  ASSERT_TRUE(one.ok);
  // Compares the two runs with each other; that the pixels are the right ones is left to the test
  // above.
  EXPECT_EQ(one.data, several.data);
}

// The pictures are the expected pixels, one string per row from the top.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Modern, ModernGeometry, ::testing::Values(
    PictureCase{"StepAndRepeatCopiesTheWholeBlockCopyByCopy", "modern_step_repeat.gbr", 10, {
        ".####...####...####.",
        "######.######.######",
        "##...#.##...#.##...#",
        "##...#.##...#.##...#",
        "#####..#####..#####.",
        ".####...####...####.",
        "....................",
        "....................",
        ".####...####...####.",
        "######.######.######",
        "##...#.##...#.##...#",
        "##...#.##...#.##...#",
        "#####..#####..#####.",
        ".####...####...####.",
        "....................",
        "....................",
        "....................",
        "....................",
        ".#######............",
        "#########...........",
        "##.##...#...........",
        "##.##...#...........",
        "########............",
        ".#######............",
    }},
    PictureCase{"TransformationsMirrorThenRotateThenScale", "modern_transform.gbr", 20, {
        "#...................#.....",
        "#####...........#####.....",
        "#########...#########.....",
        "#########...#########.....",
        "#########...#########.....",
        ".....###.....###..........",
        "..........................",
        "..........................",
        "....................#####.",
        "....................#####.",
        "....................#####.",
        "....................#####.",
        "#....................####.",
        "#####................#####",
        "#########............#####",
        "#############........#####",
        "#################.....###.",
        "#################.........",
        "#################.........",
        "#################.........",
        "#################.........",
        "..........####............",
        "..........####............",
    }},
    PictureCase{"BlockAperturesPlaceTheirObjectsTransformed", "modern_block_aperture.gbr", 20, {
        "....................#####..........",
        "....................#####..........",
        "..#................######..........",
        "..###..............###..#..........",
        "..#####...........####..#..........",
        "..#######.........####..#..........",
        "..#########......########..........",
        "..#########......########..........",
        "..###...###.....#########..........",
        "..###...###........................",
        "..#########........................",
        "...................................",
        "...................................",
        "...................................",
        "##.....###############.....########",
        "##.......#############.......######",
        "##.........###########.........####",
        "##.........###########.........####",
        "##...###...###########...###...####",
        "##...###...###########...###...####",
        "##.........###########.........####",
        "###################################",
        "###################################",
    }},
    PictureCase{"HolesShowWhatLiesBelowTheFlash", "modern_holes.gbr", 10, {
        "#####################",
        "#####################",
        "#####################",
        "##......####......###",
        "##.###..####..##..###",
        "##.####..###.####..##",
        "##.####.####.####.###",
        "##.###..####..##..###",
        "##......####......###",
        "#####################",
        "#####################",
        "#####################",
        "#####################",
        "#####################",
        "#####################",
        "#####################",
        "#####################",
        "#####################",
        "#####################",
        "#####################",
        "#####################",
        "..#....#....#....#...",
        "..#...##....##..##...",
        "..######....######...",
    }}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

/// Block apertures D11 to `last`, each flashing the one before it `flashes` times.
std::string nestedBlocks(int last, int flashes) {
  // D11 holds a single circle, and every later block multiplies the count by `flashes`. Up to D60
  // with two flashes that makes 50 blocks and 2^49 circles from a file of a few kilobytes.
  std::string g = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.1*%\n%ABD11*%\nD10*\nX0Y0D03*\n%AB*%\n";
  for (int d = 12; d <= last; ++d) {
    g += "%ABD" + std::to_string(d) + "*%\nD" + std::to_string(d - 1) + "*\n";
    // In the 2.4 inch format one unit is 0.0001 inch, so the flashes of a block differ in position
    // but lie almost on top of each other.
    for (int k = 0; k < flashes; ++k) g += "X" + std::to_string(k) + "Y0D03*\n";
    g += "%AB*%\n";
  }
  return g + "D" + std::to_string(last) + "*\nX0Y0D03*\nM02*\n";
}

// Copies cost nothing in the file, so what they stand for is bounded before it is drawn;
// a block is placed by flashes only.
TEST(ModernGeometryLimits, RefuseBlocksBeyondReason) {
  const struct {
    std::string gerber;
    std::string error;
  } cases[] = {
      {nestedBlocks(100, 1), "error: blocks nested more than 64 deep. stopped at line "},
      {nestedBlocks(60, 2), "error: blocks expand to more than 4294967296 objects. stopped"},
      {"%FSLAX24Y24*%\n%MOIN*%\n%SRX2000Y1000I1J1*%\n",
       "error: step and repeat of more than 1048576 copies. stopped at line 3"},
      {"%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.01*%\n%ABD20*%\nD10*\nX0Y0D03*\n%AB*%\n"
       "D20*\nX0Y0D02*\nX5000Y0D01*\n",
       "error: D20 is a block aperture, which can only be flashed. stopped at line 10"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("in.gbr", c.gerber);
    const RunResult run = runPlotrast("--modern -o out.tiff in.gbr", dir.path());
    EXPECT_EQ(run.status, 1);
    // The expected text is a fragment of the message, so a case can leave out the line number
    // where that would only mirror how the file was generated.
    EXPECT_NE(run.out.find(c.error), std::string::npos) << run.out;
  }
}

// A block of degenerate outlines draws nothing, and so does every transformed placement
// of it: the file draws its pad alone, as if the block were not there.
TEST(ModernGeometryLimits, BlocksThatDrawNothingStayEmptyWhenTransformed) {
  const std::string pad = "D10*\nX5000Y0D03*\nM02*\n";
  // The outline starts and ends at the same point, so it encloses no area.
  const std::string block = "%ADD10C,0.01*%\n%ABD20*%\nG36*\nX0Y1000D02*\nX0Y1000D01*\n%AB*%\n";
  // The block is turned by its own flash, by the rotation of the whole image, and through a second
  // block that is also mirrored and scaled. The flashes set the rotation, mirroring and scale back
  // afterwards; otherwise the pad that follows would be transformed too and differ from the pad
  // drawn alone.
  const struct {
    const char* name;
    std::string head;
    std::string flashes;
  } cases[] = {
      {"TurnedFlash", "", "D20*\n%LR90*%\nX0Y0D03*\n%LR0*%\n"},
      {"TurnedImage", "%IR90*%\n", "D20*\nX0Y0D03*\n"},
      {"NestedMirroredScaled", "",
       "%ABD21*%\nD20*\nX0Y0D03*\n%AB*%\nD21*\n%LR90*%\nX0Y0D03*\n%LMX*%\n%LS2*%\n"
       "X0Y0D03*\n%LMN*%\n%LR0*%\n%LS1*%\n"},
  };
  for (const auto& c : cases) {
    for (const char* mode : {"", " --exact-size"}) {
      TempDir dir;
      const std::string head = "%FSLAX24Y24*%\n%MOIN*%\n" + c.head;
      dir.write("block.gbr", head + block + c.flashes + pad);
      // D10 is defined inside `block`, so the file without the block has to define it itself. Both
      // files share `head`, so an image rotation applies to the pad in each of them.
      dir.write("pad.gbr", head + "%ADD10C,0.01*%\n" + pad);
      const std::string args = std::string("--modern -p 300") + mode;
      const RunResult withBlock = runPlotrast(args + " -o block.tiff block.gbr", dir.path());
      const RunResult alone = runPlotrast(args + " -o pad.tiff pad.gbr", dir.path());
      ASSERT_EQ(withBlock.status, 0) << c.name << mode << withBlock.out << withBlock.err;
      ASSERT_EQ(alone.status, 0) << c.name << mode << alone.out << alone.err;
      // Comparing whole files is stricter than comparing pixels: an empty block that merely
      // widened the image or moved the pad would show up as well.
      EXPECT_EQ(slurp(dir.path() + "/block.tiff"), slurp(dir.path() + "/pad.tiff"))
          << c.name << mode;
    }
  }
}

// Wraps `body` in the format and unit lines and the end of file. Coordinates are then in units of
// 0.0001 inch, so X5000 is half an inch.
std::string flashes(const std::string& body) {
  return "%FSLAX24Y24*%\n%MOIN*%\n" + body + "M02*\n";
}

// A scaled aperture is rendered at its scaled size: the same pixels as the aperture
// defined that large, holes and trace widths included.
TEST(ModernGeometryScale, ScaledAperturesAreRenderedAtTheirSize) {
  // Every length of the aperture is multiplied by hand in `defined`: the donut's 0.2 and 0.1
  // become 0.6 and 0.3 at scale 3. In the macro the sizes and centres double, while the exposure
  // flags and the 30 degree rotation stay. The end points of the trace are equal in both files,
  // because the scale applies to the aperture and not to the coordinates.
  const struct {
    const char* name;
    std::string scaled;
    std::string defined;
  } cases[] = {
      {"Circle", flashes("%ADD10C,0.1*%\n%LS2.5*%\nD10*\nX0Y0D03*\n"),
       flashes("%ADD10C,0.25*%\nD10*\nX0Y0D03*\n")},
      {"DonutAndItsHole", flashes("%ADD10C,0.2X0.1*%\n%LS3*%\nD10*\nX0Y0D03*\n"),
       flashes("%ADD10C,0.6X0.3*%\nD10*\nX0Y0D03*\n")},
      {"Macro",
       flashes("%AMM*21,1,0.2,0.1,0.1,0,30*1,0,0.04,0.1,0*%\n%ADD10M*%\n%LS2*%\nD10*\nX0Y0D03*\n"),
       flashes("%AMM*21,1,0.4,0.2,0.2,0,30*1,0,0.08,0.2,0*%\n%ADD10M*%\nD10*\nX0Y0D03*\n")},
      {"TraceWidth", flashes("%ADD10C,0.1*%\n%LS3*%\nD10*\nX0Y0D02*\nX5000Y2000D01*\n"),
       flashes("%ADD10C,0.3*%\nD10*\nX0Y0D02*\nX5000Y2000D01*\n")},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("scaled.gbr", c.scaled);
    dir.write("defined.gbr", c.defined);
    ASSERT_EQ(runPlotrast("--modern -p 100 -o scaled.tiff scaled.gbr", dir.path()).status, 0);
    ASSERT_EQ(runPlotrast("--modern -p 100 -o defined.tiff defined.gbr", dir.path()).status, 0);
    const TiffImage scaled = readTiff(dir.file("scaled.tiff"));
    const TiffImage defined = readTiff(dir.file("defined.tiff"));
    ASSERT_TRUE(scaled.ok && defined.ok) << c.name;
    // Two blank images would be equal too, so the comparison means something only if there is a
    // dark pixel.
    EXPECT_GT(defined.darkCount(), 0u) << c.name;
    EXPECT_EQ(scaled.picture(), defined.picture()) << c.name;
  }
}

/// A pad with a clear centre and a trace, at (x, y) in 0.1 inch.
std::string padAndTrace(int x, int y) {
  // Turns tenths of an inch into file coordinates: 7 becomes X7000, which is 0.7 inch.
  const auto xy = [](int x, int y) {
    return "X" + std::to_string(x * 1000) + "Y" + std::to_string(y * 1000);
  };
  // The order matters: the clear flash cuts the centre out of the pad, and the trace, dark again,
  // is then drawn across that centre. Polarity and aperture are set before each use, so the text
  // can be repeated without depending on what came before it.
  return "%LPD*%\nD10*\n" + xy(x, y) + "D03*\n%LPC*%\nD11*\n" + xy(x, y) + "D03*\n%LPD*%\n" +
         xy(x, y) + "D02*\n" + xy(x + 4, y + 2) + "D01*\n";
}

// Copies placed by whole-pixel steps are the copies written out, also when IR turns the
// whole image afterwards.
TEST(ModernGeometryStepAndRepeat, EqualsTheCopiesWrittenOut) {
  const std::string header = "%FSLAX24Y24*%\n%MOIN*%\n";
  const std::string apertures = "%ADD10C,0.3*%\n%ADD11C,0.1*%\n";
  std::string written;
  // The steps of 7 and 8 tenths are the I0.7 and J0.8 of the panel, 70 and 80 whole pixels at 100
  // dpi, so no copy is rounded differently from the first. A copy is about 0.6 inch wide and 0.4
  // high, less than either step, so copies do not overlap and the order of these loops cannot
  // change the picture.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) written += padAndTrace(7 * i, 8 * j);
  // The apertures are defined ahead of the SR block, and the closing %SR*% ends it before the end
  // of the file.
  const std::string panel = apertures + "%SRX3Y2I0.7J0.8*%\n" + padAndTrace(0, 0) + "%SR*%\n";
  for (const std::string turn : {"", "%IR90*%\n"}) {
    TempDir dir;
    dir.write("panel.gbr", header + turn + panel + "M02*\n");
    dir.write("written.gbr", header + turn + apertures + written + "M02*\n");
    ASSERT_EQ(runPlotrast("--modern -p 100 -o panel.tiff panel.gbr", dir.path()).status, 0);
    ASSERT_EQ(runPlotrast("--modern -p 100 -o written.tiff written.gbr", dir.path()).status, 0);
    const TiffImage a = readTiff(dir.file("panel.tiff"));
    const TiffImage b = readTiff(dir.file("written.tiff"));
    ASSERT_TRUE(a.ok && b.ok);
    // Guards against two blank images passing as equal.
    EXPECT_GT(a.darkCount(), 0u);
    EXPECT_EQ(a.picture(), b.picture()) << turn;
  }
}

// A fixture of the current format, with every message that its reading in the default mode must
// print.
struct DefaultCase {
  const char* fixture;
  std::vector<std::string> reports;
};

TEST(ModernGeometryDefault, TheDefaultModeReadsTheFixturesAsToday) {
  const DefaultCase cases[] = {
      {"modern_step_repeat.gbr",
       {"Warning: Ignoring SR (Step and Repeat) parameter at line 7",
        "error: SR parameter not supported in current version of this software. "
        "stopped at line 14"}},
      {"modern_transform.gbr", {"error: syntax error, unexpected 'L'. stopped at line 12"}},
      {"modern_block_aperture.gbr", {"error: syntax error, unexpected 'A'. stopped at line 8"}},
  };
  for (const DefaultCase& c : cases) {
    TempDir dir;
    const RunResult run = runPlotrast("-p 10 -o out.tiff " + kData + "/" + c.fixture, dir.path());
    EXPECT_EQ(run.status, 1) << c.fixture;
    for (const std::string& report : c.reports)
      EXPECT_NE(run.out.find(report), std::string::npos) << c.fixture << "\n" << run.out;
  }
}

// Without --modern a hole clears what lies below it, as it always did.
TEST(ModernGeometryDefault, HolesStillClearTheRegionBelow) {
  // The same fixture and pixel are checked in both modes, so the test cannot pass by looking at a
  // spot the donut never touches.
  const TiffImage plain = renderFixture("modern_holes.gbr", "-p 10");
  const TiffImage modern = renderFixture("modern_holes.gbr", "--modern -p 10");
  ASSERT_TRUE(plain.ok && modern.ok);
  // Just above the region's lower edge, in the donut's hole.
  EXPECT_FALSE(plain.dark(4, 20));
  // Row 20 is the last row of the region in the expected picture; in the row below it, where only
  // the donuts remain, columns 3 to 6 are the first donut's hole. Column 4 therefore shows whether
  // the hole lets the region through.
  EXPECT_TRUE(modern.dark(4, 20));
}

// Centre-sampled flashes are composed the same way.
TEST(ModernGeometryExactSize, HolesAreTransparentToo) {
  const TiffImage plain = renderFixture("modern_holes.gbr", "--exact-size -p 20");
  const TiffImage modern = renderFixture("modern_holes.gbr", "--modern --exact-size -p 20");
  ASSERT_TRUE(plain.ok && modern.ok);
  // Rows are counted from the top, so another image height would move the pixels checked below to
  // a different part of the drawing.
  ASSERT_EQ(modern.height, 46u);
  // Just above the region's lower edge, in the donut's hole.
  EXPECT_FALSE(plain.dark(9, 39));
  // At 20 dpi a pixel is half as wide as in the test above, so the spot near column 4, row 20 is
  // now near column 9, row 39.
  EXPECT_TRUE(modern.dark(9, 39));
}

}  // namespace
