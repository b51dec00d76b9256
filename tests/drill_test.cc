// Drill files in --modern: each construct draws the pixels of the Gerber file that flashes
// and traces the same circles, every option applies to both alike, and the messages
// follow the reader's forms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "numeric.h"
#include "read/drill_detection.h"
#include "test_util.h"

namespace {

const std::string kData = TEST_DATA_DIR;

/// Renders `text` as in.drl with `options` at 1000 dpi, in a directory of its own.
Rendered render(const std::string& text, const std::string& options = "--modern",
                const std::string& name = "in.drl") {
  TempDir dir;
  dir.write(name, text);
  Rendered r;
  // The options are pasted into the command line as they stand, so one string can hold several, as
  // "--mirror=x --rotate=90" does, and an empty string runs the default mode. A value here that
  // repeats -p would compete with the fixed 1000 dpi.
  r.run = runPlotrast("-p 1000 " + options + " -o out.tiff " + name, dir.path());
  // The image is read whatever the exit status was, because the message tests also render input
  // that stops the program. Callers that compare pixels check the status first.
  r.image = readTiff(dir.file("out.tiff"));
  return r;
}

/// A Gerber file in inches, format 2.4, with round apertures D11 to D13 of 0.03, 0.05
/// and 0.1 inch and the multi-quadrant mode, followed by `body`.
std::string inchGerber(const std::string& body) {
  // Leading zeros are left out and coordinates are absolute, with four decimals: X5000 is 0.5
  // inch, or 500 pixels at the 1000 dpi of render(). G75 lets the arcs of a body carry signed
  // centre offsets. The closing M02 is added below, so a body must not bring its own.
  return "%FSLAX24Y24*%\n%MOIN*%\n%ADD11C,0.0300*%\n%ADD12C,0.0500*%\n%ADD13C,0.1000*%\nG75*\n" +
         body + "M02*\n";
}

/// The same in millimetres, format 3.3, with D11 and D12 of 0.8 and 1.2 mm.
std::string metricGerber(const std::string& body) {
  // Three decimals here, so X10000 is 10 mm. D13 is not defined in this header, unlike in the inch
  // one.
  return "%FSLAX33Y33*%\n%MOMM*%\n%ADD11C,0.800*%\n%ADD12C,1.200*%\nG75*\n" + body + "M02*\n";
}

/// Inch holes at (0.5, 0.25) and (1.0, 0.25) with D11 and at (1.0, 0.75) with D12.
const std::string kInchHoles = inchGerber("D11*\nX5000Y2500D03*\nX10000D03*\nD12*\nY7500D03*\n");
/// Metric holes at (10, 5) and (20, 5) with D11 and at (20, 15) with D12.
const std::string kMetricHoles =
    metricGerber("D11*\nX10000Y5000D03*\nX20000D03*\nD12*\nY15000D03*\n");

// One drawing in two languages. The name becomes the last part of the test's name, so it must be
// unique within the suite and hold only letters, digits and underscores.
struct EquivalentCase {
  const char* name;
  std::string drill;
  std::string gerber;  ///< the same drawing written as Gerber
};

// GoogleTest finds this by argument type when it prints a parameter. Without it, failures and
// listings would show the raw bytes of the struct. It has to stay in the namespace of the type it
// prints.
void PrintTo(const EquivalentCase& c, std::ostream* os) {
  *os << c.name;
}

class DrillConstruct : public ::testing::TestWithParam<EquivalentCase> {};

// Both texts go through the same program at the same resolution, and the two images must match
// byte for byte, not just closely. The Gerber side is the reference, so its exit status is checked
// first: a mistake in the reference then shows up as such and not as a drill failure.
TEST_P(DrillConstruct, DrawsAsTheGerberFileOfTheSameCircles) {
  const Rendered drill = render(GetParam().drill);
  const Rendered gerber = render(GetParam().gerber, "--modern", "in.gbr");
  ASSERT_EQ(gerber.run.status, 0) << gerber.run.out;
  ASSERT_EQ(drill.run.status, 0) << drill.run.out;
  // A warning does not change the exit status, so a construct that was skipped or a format that
  // was assumed could still draw the right picture by luck. These cases must be understood without
  // any warning.
  EXPECT_EQ(drill.run.out.find("Warning"), std::string::npos) << drill.run.out;
  ASSERT_TRUE(drill.image.ok);
  EXPECT_EQ(drill.image.width, gerber.image.width);
  EXPECT_EQ(drill.image.height, gerber.image.height);
  // Two blank images would also compare equal, so the reference has to contain something dark.
  EXPECT_GT(gerber.image.darkCount(), 0u);
  EXPECT_EQ(drill.image.data, gerber.image.data);
}

const std::string kInchTools = "M48\nINCH,TZ\nT1C0.030\nT2C0.050\n%\n";

INSTANTIATE_TEST_SUITE_P(
    Drill, DrillConstruct,
    ::testing::Values(
        EquivalentCase{"HeaderTrailingZeros",
                       kInchTools + "T1\nX5000Y2500\nX10000\nT2\nY7500\nM30\n", kInchHoles},
        EquivalentCase{"LeadingZeros",
                       "M48\nINCH,LZ\nT1C0.030\nT2C0.050\n%\nT01\nX005Y0025\nX01\nT02\nY0075\n",
                       kInchHoles},
        EquivalentCase{"DigitPattern",
                       "M48\nINCH,LZ,000.000\nT1C0.030\nT2C0.050\n%\nT1\nX0005Y00025\nX001\nT2\n"
                       "Y00075\n",
                       kInchHoles},
        EquivalentCase{"DecimalPointsAndSigns",
                       "M48\nMETRIC\nT1C0.8\nT2C1.2\n%\nT1\nX10.Y+5.000\nX20.0\nT2\nY15.\n",
                       kMetricHoles},
        EquivalentCase{"MetricTrailingZeros",
                       "M48\nMETRIC,TZ\nT01C0.800\nT02C1.200\n%\nT01\nX10000Y5000\nX20000\nT02\n"
                       "Y15000\n",
                       kMetricHoles},
        EquivalentCase{"XncWithAttributesAndComments",
                       "M48\n; #@! TF.GenerationSoftware,Kicad,Pcbnew,7.0.1\n"
                       "; #@! TF.FileFunction,Plated,1,2,PTH\n;FORMAT={-:-/ absolute / metric / "
                       "decimal}\nFMAT,2\nMETRIC\n; #@! TA.AperFunction,Plated,PTH,ComponentDrill\n"
                       "T1C0.800\nT2C1.200\n%\nG90\nG05\nT1\nX10.0Y5.0\nX20.0Y5.0\nT2\nX20.0Y15.0\n"
                       "T0\nM30\n",
                       kMetricHoles},
        EquivalentCase{"FileFormatComment",
                       ";FILE_FORMAT=2:5\nM48\nINCH,LZ\n;TYPE=PLATED\nT1F00S00C0.0300\n"
                       "T2F00S00C0.0500\n%\nT01\nX0050000Y0025000\nX01\nT02\nY0075\nM30\n",
                       kInchHoles},
        EquivalentCase{"FormatCommentNamingTheZerosLeftOut",
                       "; Format  : 2.4 / Absolute / Inch / Leading\nM48\nT03C0.030\nT02C0.050\n"
                       "%\nT03\nX5000Y2500\nX10000\nT02\nY7500\nM30\n",
                       kInchHoles},
        EquivalentCase{"KicadSuppressTrailingZerosComment",
                       "M48\n; FORMAT={2:4/ absolute / inch / suppress trailing zeros}\nINCH\n"
                       "T1C0.030\nT2C0.050\n%\nT1\nX005Y0025\nX01\nT2\nY0075\nM30\n",
                       kInchHoles},
        EquivalentCase{"NoHeaderToolsInTheBodyWithFeedsAndSpeeds",
                       "%\nM72\nINCH,TZ\nT1C0.030F200S100\nX5000Y2500\nX10000\nT2C0.050F200S65\n"
                       "Y7500\nM30\n",
                       kInchHoles},
        EquivalentCase{"HeaderEndingAtM95",
                       "M48\nINCH,TZ\nT1C0.030\nT2C0.050\nM95\nT1\nX5000Y2500\nX10000\nT2\n"
                       "Y7500\n",
                       kInchHoles},
        EquivalentCase{"UnitsChangeInTheBody",
                       kInchTools + "T1\nX5000Y2500\nM71\nX25400Y6350\nM72\nT2\nX10000Y7500\n",
                       inchGerber("D11*\nX5000Y2500D03*\nG71*\nX254000Y63500D03*\nG70*\nD12*\n"
                                  "X10000Y7500D03*\n")},
        EquivalentCase{"LowerCaseBlanksAndCrLf",
                       "m48\r\ninch,tz\r\nt1c0.030\r\nt2c0.050\r\n%\r\nt1\r\nx5000 y2500\r\n"
                       "\r\nx10000\r\nt2\r\ny7500\r\nm30\r\n",
                       kInchHoles},
        EquivalentCase{"IncrementalCoordinates",
                       kInchTools + "G91\nT1\nX5000Y2500\nX5000\nT2\nY5000\nG90\nM30\n",
                       kInchHoles},
        EquivalentCase{"IncrementalByIciInTheHeader",
                       "M48\nINCH,TZ\nICI,ON\nVER,1\nDETECT,ON\nATC,ON\nT1C0.030\nT2C0.050\n%\n"
                       "M06\nT1\nX5000Y2500\nX5000\nT2\nY5000\nM30\n",
                       kInchHoles},
        EquivalentCase{"RepeatedHits", kInchTools + "T1\nX2000Y2500\nR3X1000Y0\nM30\n",
                       inchGerber("D11*\nX2000Y2500D03*\nX3000D03*\nX4000D03*\nX5000D03*\n")},
        EquivalentCase{"NothingAfterTheEnd",
                       kInchTools + "T1\nX5000Y2500\nX10000\nT2\nY7500\nM00\nX0Y0\n", kInchHoles},
        EquivalentCase{"SlotsAndToolZero",
                       kInchTools + "T1\nX5000Y2500G85X10000Y2500\nT2\nX2000Y2000G85Y7000\nT0\n",
                       inchGerber("D11*\nX5000Y2500D02*\nX10000D01*\nD12*\nX2000Y2000D02*\n"
                                  "Y7000D01*\n")},
        EquivalentCase{"RoutedLinesAndRetracts",
                       kInchTools +
                           "T2\nG00X1000Y1000\nM15\nG01X5000\nY5000\nM16\nG00X8000Y1000\nM15\n"
                           "G01X9000Y2000\nM17\nG05\nX2000Y8000\n",
                       inchGerber("D12*\nX1000Y1000D02*\nX5000D01*\nY5000D01*\nX8000Y1000D02*\n"
                                  "X9000Y2000D01*\nX2000Y8000D03*\n")},
        EquivalentCase{"RoutedArcsByCentreOffsets",
                       kInchTools +
                           "T1\nG00X2000Y2000\nM15\nG02X4000Y4000I2000J0\nG03X6000Y2000I0J-2000\n"
                           "M16\nG40\n",
                       inchGerber("D11*\nX2000Y2000D02*\nG02*\nX4000Y4000I2000J0D01*\nG03*\n"
                                  "X6000Y2000I0J-2000D01*\n")},
        EquivalentCase{"RoutedArcsByRadius",
                       kInchTools +
                           "T1\nG00X2000Y2000\nM15\nG03X6000Y2000A2000\nG02X10000Y2000A2000\n"
                           "M16\nG00X2000Y8000\nM15\nG02X4000Y10000A-2000\nM16\n",
                       inchGerber("D11*\nX2000Y2000D02*\nG03*\nX6000Y2000I2000J0D01*\nG02*\n"
                                  "X10000Y2000I2000J0D01*\nX2000Y8000D02*\n"
                                  "X4000Y10000I0J2000D01*\n")},
        EquivalentCase{"RoutedOutlineSlotsAndAPlunge", fixtureText("drill/routs.drl"),
                       fixtureText("drill/routs.gbr")},
        EquivalentCase{"ToolsBeforeTheFirstUnitTakeIt",
                       "M48\nT01C.8\nT02C1.2\n%\nG90\nM71\nMETRIC,TZ\nT01\nX10000Y5000\nX20000\n"
                       "T02\nY15000\nM30\n",
                       kMetricHoles}),
    [](const auto& info) { return std::string(info.param.name); });

/// The centre and size of a 4-connected group of dark pixels.
struct DarkGroup {
  // Mean pixel column, counted from the left edge. While darkGroups() is still filling the group
  // it holds the plain sum.
  double x;
  // Mean pixel row, counted downwards from the top edge, so it runs against the y axis of the
  // drawing.
  double y;
  // Area of the group, from which the pad test works out a hole's diameter.
  std::uint64_t pixels;
};

// Scans the image row by row; each dark pixel not yet seen starts a new group, which is then
// flooded through its dark neighbours. Pixels that touch only at a corner belong to different
// groups. The flood keeps its own stack instead of recursing, since a single pad at 2400 dpi has
// thousands of pixels. Groups come out in the order of their first pixel, not sorted by position
// or size.
std::vector<DarkGroup> darkGroups(const TiffImage& image) {
  std::vector<DarkGroup> groups;
  // One flag per pixel at y * width + x. The width is widened first so that the product is not
  // computed in 32 bits.
  std::vector<bool> seen(std::size_t{image.width} * image.height, false);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      if (seen[std::size_t{y} * image.width + x] || !image.dark(x, y)) continue;
      DarkGroup group{0.0, 0.0, 0};
      stack.assign(1, {x, y});
      seen[std::size_t{y} * image.width + x] = true;
      while (!stack.empty()) {
        // This must be a copy: the pop on the next line destroys the element that a reference
        // would point to.
        const auto [px, py] = stack.back();
        stack.pop_back();
        group.x += px;
        group.y += py;
        ++group.pixels;
        const std::pair<std::uint32_t, std::uint32_t> next[] = {
            {px - 1, py}, {px + 1, py}, {px, py - 1}, {px, py + 1}};
        for (const auto& [nx, ny] : next) {
          // This also catches the left and top edges: px - 1 at column 0 wraps to 4294967295,
          // which is beyond any width. The test has to come before the index is formed.
          if (nx >= image.width || ny >= image.height) continue;
          const std::size_t at = std::size_t{ny} * image.width + nx;
          if (seen[at] || !image.dark(nx, ny)) continue;
          // Marked when pushed, not when popped. Otherwise a pixel with two neighbours already in
          // the group could be stacked twice and count twice in the area and the mean.
          seen[at] = true;
          stack.push_back({nx, ny});
        }
      }
      // The divisor is at least 1, as the pixel that started the group has been counted.
      group.x /= static_cast<double>(group.pixels);
      group.y /= static_cast<double>(group.pixels);
      groups.push_back(group);
    }
  }
  return groups;
}

// The pads of drill/pads.gbr, in inches, and the window of the fixtures.
const double kPadX[] = {0.2, 0.6, 1.0};
// Combined with the three x values this gives the six pad positions. The row at 0.2 has the
// smaller holes, the row at 0.6 the larger ones.
const double kPadY[] = {0.2, 0.6};
// Lower left and upper right corner in inches. The upper edge, 0.8, is repeated as a number in
// groupAt() and in the pad test, where it turns y into a pixel row; change them together.
const char kPadsWindow[] = "--window-inch=0,0,1.2,0.8";

/// The dark group nearest to (x, y) inches in an image of kPadsWindow at 2400 dpi.
const DarkGroup* groupAt(const std::vector<DarkGroup>& groups, double x, double y) {
  // Inches become pixels at 2400 to the inch, with y flipped because rows run downwards: (0.2,
  // 0.6) is column 480 and row (0.8 - 0.6) * 2400 = 480.
  const double column = x * 2400;
  const double row = (0.8 - y) * 2400;
  // Stays null only when there are no groups, so callers assert the number of groups before they
  // use the result. The pointer refers into the caller's vector and is valid only as long as that
  // is unchanged.
  const DarkGroup* nearest = nullptr;
  for (const DarkGroup& g : groups)
    if (!nearest ||
        std::hypot(g.x - column, g.y - row) < std::hypot(nearest->x - column, nearest->y - row))
      nearest = &g;
  return nearest;
}

// The drill files of many CAD tools, each with the holes of the six pads in its own
// dialect: every hole's centre lies within one pixel of its pad's centre at 2400 dpi.
TEST(DrillOnPads, EveryHoleLiesWithinOnePixelOfItsPadAt2400Dpi) {
  // The copper layer is rendered once and serves as the reference for all drill files. The fixed
  // window gives both layers the same origin, so pixel positions can be compared directly.
  const Rendered copper =
      renderWith(std::string("-p 2400 --modern ") + kPadsWindow + " drill/pads.gbr");
  ASSERT_EQ(copper.run.status, 0) << copper.run.out;
  const std::vector<DarkGroup> pads = darkGroups(copper.image);
  ASSERT_EQ(pads.size(), 7u);  // and the trace
  for (const char* drill :
       {"kicad.drl", "kicad_suppress_leading.drl", "altium.txt", "eagle.drl", "geda.cnc",
        "orcad.tap", "mentor.drl", "veribest.ncd", "incremental_repeat.drl"}) {
    // Adds the file name to each failure inside the loop, which would otherwise not tell the
    // dialects apart.
    SCOPED_TRACE(drill);
    const Rendered holes =
        renderWith(std::string("-p 2400 --modern ") + kPadsWindow + " drill/" + drill);
    ASSERT_EQ(holes.run.status, 0) << holes.run.out;
    EXPECT_EQ(holes.run.out.find("error"), std::string::npos) << holes.run.out;
    const std::vector<DarkGroup> found = darkGroups(holes.image);
    // Exactly six: a missed hole, a stray one or two that run together all change the count. It
    // also guarantees that groupAt() below finds something.
    ASSERT_EQ(found.size(), 6u);
    for (double x : kPadX) {
      for (double y : kPadY) {
        const DarkGroup* pad = groupAt(pads, x, y);
        const DarkGroup* hole = groupAt(found, x, y);
        // First the pad is tied to its nominal position, which rules out that the nearest group
        // was the trace. Only then does the distance from hole to pad mean anything.
        EXPECT_LT(std::hypot(pad->x - x * 2400, pad->y - (0.8 - y) * 2400), 1.0) << x << "," << y;
        EXPECT_LT(std::hypot(hole->x - pad->x, hole->y - pad->y), 1.0) << x << "," << y;
        // Holes of about 0.8 mm on the first row and 1 mm on the second.
        const double millimetres =
            2 * std::sqrt(static_cast<double>(hole->pixels) / kPi) / 2400 * 25.4;
        // The diameter is that of a disc with the same area: 0.8 mm is about 75.6 pixels across,
        // or some 4490 pixels in all. The tolerance of 0.05 mm is nearly five pixels. The limit of
        // 0.4 just separates the rows at 0.2 and 0.6.
        EXPECT_NEAR(millimetres, y < 0.4 ? 0.8 : 1.0, 0.05) << x << "," << y;
      }
    }
  }
}

// Every option acts on a drill layer as on the Gerber file of the same circles.
TEST(DrillOptions, ApplyAsToGerber) {
  // Covers hits of two tools, a routed line and a routed arc, so that each option meets every kind
  // of shape. The arc from (3000,6000) to (5000,8000) with radius 2000 is a quarter circle about
  // (5000,6000), which the Gerber text writes as I2000J0.
  const std::string drill = kInchTools +
                            "T1\nX5000Y2500\nX10000\nT2\nY7500\nG00X1000Y1000\nM15\nG01X3000Y6000\n"
                            "G02X5000Y8000A2000\nM16\n";
  const std::string gerber = inchGerber(
      "D11*\nX5000Y2500D03*\nX10000D03*\nD12*\nY7500D03*\nX1000Y1000D02*\n"
      "X3000Y6000D01*\nG02*\nX5000Y8000I2000J0D01*\n");
  // Each option is given to both renders, and these are compared with each other, not with a
  // render lacking the option.
  for (const char* options :
       {"--grow-pixels=2.5", "--grow-mm=-0.1", "--exact-size", "--mirror=x --rotate=90",
        "--scale-x=1.5 --scale-y=0.5", "-n", "--window-inch=0,0,0.8,0.6", "--y-dpi=700",
        "--exact-size --grow-pixels=1"}) {
    SCOPED_TRACE(options);
    const Rendered d = render(drill, std::string("--modern ") + options);
    const Rendered g = render(gerber, std::string("--modern ") + options, "in.gbr");
    ASSERT_EQ(d.run.status, 0) << d.run.out;
    ASSERT_TRUE(d.image.ok && g.image.ok);
    EXPECT_EQ(d.image.width, g.image.width);
    EXPECT_EQ(d.image.height, g.image.height);
    EXPECT_EQ(d.image.data, g.image.data);
  }
}

TEST(DrillPilot, DrawsTheHitsOfLargerToolsAtItsSizeAndKeepsSlotsAndRouts) {
  // T1 at 0.8 mm is below the pilot size and keeps its width. T2 at 1.2 mm is above it, so its hit
  // at (20,15) and the two repeats at x = 15 and x = 10 shrink to 1.0 mm, while its G85 slot and
  // its routed line stay 1.2 mm wide.
  const std::string drill =
      "M48\nMETRIC\nT1C0.8\nT2C1.2\n%\nT1\nX10.0Y5.0\nX20.0Y5.0\nT2\nX20.0Y15.0\n"
      "R2X-5.0Y0\nX2.0Y2.0G85X2.0Y12.0\nG00X30.0Y2.0\nM15\nG01X30.0Y12.0\nM16\n";
  // D14 stands for the hits drawn at pilot size, D12 for the slot and the rout at full size.
  const std::string holesAndPaths =
      "D11*\nX10000Y5000D03*\nX20000D03*\nD14*\nY15000D03*\nX15000D03*\nX10000D03*\n"
      "D12*\nX2000Y2000D02*\nY12000D01*\nX30000Y2000D02*\nY12000D01*\n";
  // The header is written out because metricGerber() has no 1.0 mm aperture.
  const std::string gerber =
      "%FSLAX33Y33*%\n%MOMM*%\n%ADD11C,0.800*%\n%ADD12C,1.200*%\n"
      "%ADD14C,1.000*%\n" +
      holesAndPaths + "M02*\n";
  const Rendered pilot = render(drill, "--modern --pilot-mm=1.0");
  const Rendered same = render(gerber, "--modern", "in.gbr");
  ASSERT_EQ(pilot.run.status, 0) << pilot.run.out;
  EXPECT_EQ(pilot.image.data, same.image.data);
  // A pilot as large as the largest tool changes nothing.
  EXPECT_EQ(render(drill, "--modern --pilot-mm=1.2").image.data,
            render(drill, "--modern").image.data);
  // Zero, a negative number and text that is no number are refused with the same message. It is
  // looked for on the error stream, whereas the reader's messages are expected in the standard
  // output.
  for (const char* bad : {"--pilot-mm=0", "--pilot-mm=-1", "--pilot-mm=x"}) {
    const Rendered refused = render(drill, std::string("--modern ") + bad);
    EXPECT_EQ(refused.run.status, 1) << bad;
    EXPECT_NE(refused.run.err.find("plotrast: error: pilot-mm setting must be > 0"),
              std::string::npos)
        << refused.run.err;
  }
}

struct MessageCase {
  const char* name;
  std::string drill;
  // Warnings alone normally leave this at 0, but a file with nothing to draw ends with 1 although
  // it prints only a warning.
  int status;
  std::vector<std::string> lines;  ///< printed, in this order
};

void PrintTo(const MessageCase& c, std::ostream* os) {
  *os << c.name;
}

class DrillMessage : public ::testing::TestWithParam<MessageCase> {};

// Checks that the expected messages appear in the given order. Other output between them is
// allowed, so a repeated or extra message does not fail here.
TEST_P(DrillMessage, IsPrintedInTheReadersForm) {
  const Rendered r = render(GetParam().drill);
  EXPECT_EQ(r.run.status, GetParam().status) << r.run.out;
  std::size_t at = 0;
  for (const std::string& line : GetParam().lines) {
    const std::size_t found = r.run.out.find("(in.drl) " + line + "\n", at);
    EXPECT_NE(found, std::string::npos) << line << "\nin:\n" << r.run.out;
    // The next search starts where this message begins. If a message is missing the position
    // stays, so the remaining ones are still looked for and reported.
    if (found != std::string::npos) at = found;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Drill, DrillMessage,
    ::testing::Values(
        MessageCase{"UndefinedTool",
                    kInchTools + "T7\nX5000Y2500\nX6000\nT1\nX7000\nT7\nX8000\n",
                    0,
                    {"Warning: tool T7 is not defined: its holes are drawn 0.2mm wide at line 7"}},
        MessageCase{"HitWithoutATool",
                    kInchTools + "X5000Y2500\n",
                    0,
                    {"Warning: holes without a tool are drawn 0.2mm wide at line 6"}},
        MessageCase{"NoNumberFormat",
                    "M48\nT1C0.030\n%\nT1\nX5000Y2500\nX12000Y250\n",
                    0,
                    {"Warning: no number format stated: coordinates read as INCH,TZ,00.0000 "
                     "(their last 4 digits are decimals) at line 5"}},
        MessageCase{"MetricWithoutZeroForm",
                    "M48\nMETRIC\nT1C0.8\n%\nT1\nX10000Y5000\n",
                    0,
                    {"Warning: no number format stated: coordinates read as METRIC,TZ,000.000 "
                     "(their last 3 digits are decimals) at line 6"}},
        MessageCase{
            "ArcRadiusTooShort",
            kInchTools + "T1\nG00X0Y0\nM15\nG02X10000Y0A4000\n",
            1,
            {"error: arc radius 0.4\" cannot join end points 1\" apart. stopped at line 9"}},
        MessageCase{"CoordinateOutOfRange",
                    kInchTools + "T1\nX5000Y2500\nX99999999999\n",
                    1,
                    {"error: coordinate out of range: 1e+07\" from the origin. stopped at line 8"}},
        MessageCase{"ToolWithoutValidDiameter",
                    "M48\nINCH,TZ\nT1C-0.5\n%\n",
                    1,
                    {"error: tool T1 has no valid diameter. stopped at line 3"}},
        MessageCase{"NoHole", kInchTools + "T1\nM30\n", 1, {"Warning: nothing to draw at line 7"}},
        MessageCase{"RepeatsBeyondAnyBoard",
                    kInchTools + "T1\nX0Y0\nR5X1Y0\nR999996X1Y0\n",
                    1,
                    {"error: repeats add more than 1000000 holes. stopped at line 9"}},
        MessageCase{"UnknownCommandsOncePerKind",
                    kInchTools + "T1\nG93X0Y0\nOSTOP\nM47,Change the bit\nX5000Y2500\nQ12\n"
                                 "OSTOP\nM99\nM99\nG41\nX6000\nG41\n",
                    0,
                    {"Warning: unknown command 'OSTOP' skipped at line 8",
                     "Warning: unknown command 'Q' skipped at line 11",
                     "Warning: unknown command 'M99' skipped at line 13",
                     "Warning: cutter compensation G41 is not applied: the path of the tool's "
                     "centre is drawn at line 15"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DrillMessage, UnknownCommandsAreWarnedAboutOnce) {
  const Rendered r = render(kInchTools + "T1\nOSTOP\nX5000Y2500\nOSTOP\nG41\nG41\n");
  EXPECT_EQ(r.run.out.find("OSTOP' skipped at line 9"), std::string::npos) << r.run.out;
  EXPECT_EQ(r.run.out.find("drawn at line 11"), std::string::npos) << r.run.out;
}

// The drill files that --modern stopped at read as drill layers; the default mode keeps
// its error.
struct DetectionCase {
  const char* name;
  std::string input;
  // The text between "error: " and the end of the line, including where the reader stopped.
  std::string defaultError;
};

void PrintTo(const DetectionCase& c, std::ostream* os) {
  *os << c.name;
}

class DrillDetection : public ::testing::TestWithParam<DetectionCase> {};

// The input is named in.gbr, so the name does not announce a drill file and the content has to.
TEST_P(DrillDetection, ReadsADrillLayerInModernModeOnly) {
  const Rendered modern = render(GetParam().input, "--modern", "in.gbr");
  EXPECT_EQ(modern.run.status, 0) << modern.run.out;
  // Only errors are excluded. Warnings are acceptable, since some inputs select a tool they never
  // define or state no units.
  EXPECT_EQ(modern.run.out.find("error"), std::string::npos) << modern.run.out;
  EXPECT_GT(modern.image.darkCount(), 0u);
  const Rendered plain = render(GetParam().input, "", "in.gbr");
  EXPECT_EQ(plain.run.status, 1);
  EXPECT_NE(plain.run.out.find("(in.gbr) error: " + GetParam().defaultError + "\n"),
            std::string::npos)
      << plain.run.out;
}

// The drill code that gives the file away is not always on the first line: it may follow comments,
// a lone percent sign or a G90, and one case has no header at all.
INSTANTIATE_TEST_SUITE_P(
    Drill, DrillDetection,
    ::testing::Values(
        DetectionCase{"WithHeader",
                      "M48\n; DRILL file {KiCad 7.0.1}\nFMAT,2\nMETRIC\nT1C0.300\n%\nG90\nG05\nT1\n"
                      "X1.0Y1.0\nM30\n",
                      "Unknown M48 code. stopped at line 1"},
        DetectionCase{"WithCommentsAndTools",
                      ";FILE_FORMAT=2:5\nINCH,LZ\n;TYPE=PLATED\nT1F00S00C0.0394\n%\nT01\n"
                      "X001Y001\nM30\n",
                      "syntax error, unexpected 'F'. stopped at line 1"},
        DetectionCase{"UnitsFirst", "G90\nM72\nM48\nT0C0.006\n%\nT0\nX1Y1\nM30\n",
                      "Unknown M72 code. stopped at line 2"},
        DetectionCase{"AfterAPercentLine", "%\nM48\nM72\nT01C0.0236\n%\nT01\nX1Y1\nM30\n",
                      "Unknown M48 code. stopped at line 2"},
        DetectionCase{"CoordinatesOnly", "T1\nX10000Y10000\nX12000Y10000\n",
                      "syntax error, unexpected 'T'. stopped at line 1"},
        DetectionCase{"CommentsThenAHeaderLine",
                      "; Holesize 1 = 0.8 mm\n;\nMETRIC,LZ\nT1C0.8\nX01Y01\n",
                      "syntax error, unexpected 'H'. stopped at line 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A drill code at the start is not enough: M48 followed by %MOIN, or by a coordinate ending in
// D03*, counts as Gerber. Comments alone, empty input and G90 before M48 are also left undecided
// in favour of Gerber; the last of these matters for the pipe test below.
TEST(DrillDetection, TellsDrillStartsFromGerberStarts) {
  const struct {
    const char* start;
    bool isDrill;
  } cases[] = {{"M48\nMETRIC\n", true},
               {"; comment\n\n;another\n%\nT1C0.8\n", true},
               {"T01C0.8\n", true},
               {"X1.0Y2.0\n", true},
               {"m71\nt1c0.8\n", true},
               {"INCH,TZ\n", true},
               {"%FSLAX24Y24*%\n", false},
               {"G04 comment*\n", false},
               {"%\nM48\nT1C0.8\nX1Y1D03*\n", false},
               {"M48\n%MOIN\n", false},
               {"; only comments\n", false},
               {"", false},
               {"G90\nM48\n", false},
               {"Tx\n", false}};
  for (const auto& c : cases) EXPECT_EQ(startsDrillFile(c.start), c.isDrill) << c.start;
}

// The text is passed as standard input and no input file is named. The image must equal the one
// drawn from a file with the same content.
TEST(DrillInput, IsReadFromAPipeAsFromAFile) {
  TempDir dir;
  const std::string drill = kInchTools + "T1\nX5000Y2500\nX10000\nT2\nY7500\n";
  const RunResult piped = runPlotrast("-p 1000 --modern -o piped.tiff", dir.path(), drill);
  ASSERT_EQ(piped.status, 0) << piped.out;
  // Written only after the piped run, which therefore had no such file in its directory.
  dir.write("in.drl", drill);
  ASSERT_EQ(runPlotrast("-p 1000 --modern -o file.tiff in.drl", dir.path()).status, 0);
  EXPECT_EQ(readTiff(dir.file("piped.tiff")).data, readTiff(dir.file("file.tiff")).data);
  // A drill file found by the Gerber reader is read again from a pipe's copy.
  const RunResult late = runPlotrast("-p 1000 --modern -o late.tiff", dir.path(), "G90\n" + drill);
  // The leading G90 keeps startsDrillFile() from recognising the text, so the Gerber reader begins
  // with it and finds out later, when part of the pipe is already consumed. Coordinates are
  // absolute anyway, so the picture must be the same as without the G90.
  ASSERT_EQ(late.status, 0) << late.out;
  EXPECT_EQ(readTiff(dir.file("late.tiff")).data, readTiff(dir.file("file.tiff")).data);
}

}  // namespace
