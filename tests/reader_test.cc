#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "read/gerber.h"
#include "test_util.h"

namespace {

// A file with one 0.010 inch circle selected as D10, in 2.3 inch format.
const std::string kHeader = "%FSLAX23Y23*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\n";

const DrawRecord& defaultShape(const Gerber& g) {
  return g.ad_apertures.front().polygons.front();
}

TEST(ReaderDefaults, StandardTemplatesShareTheFiveVariables) {
  auto g = readGerber("*");
  ASSERT_EQ(g->macro_apertures.size(), 4u);
  const std::vector<std::pair<std::string, PRIMITIVE>> expected = {{"C", STANDARD_CIRCLE},
                                                                   {"R", STANDARD_RECTANGLE},
                                                                   {"O", STANDARD_ORBROUND},
                                                                   {"P", STANDARD_POLYGON}};
  const std::vector<NodeT*>& first = g->macro_apertures.front().parameter;
  ASSERT_EQ(first.size(), 5u);
  size_t i = 0;
  for (const Aperture& templ : g->macro_apertures) {
    SCOPED_TRACE(templ.nameMacro);
    EXPECT_EQ(templ.nameMacro, expected[i].first);
    EXPECT_EQ(templ.primitive, expected[i].second);
    EXPECT_EQ(templ.DCode, -1);
    EXPECT_EQ(templ.composite, nullptr);
    EXPECT_EQ(templ.parameter, first);
    ++i;
  }
  // $1 .. $5 read the AD block's modifiers in order.
  g->variables = {1.0, 2.0, 3.0, 4.0, 5.0};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(first[k]->evaluate(), k + 1.0);
}

struct DefaultApertureCase {
  const char* name;
  const char* units;      // the units in force when M02 runs the defaults again
  const char* reference;  // a circle of 1.5 pixels at 2400 dots per inch in those units
};

void PrintTo(const DefaultApertureCase& c, std::ostream* os) {
  *os << c.name;
}

class ReaderDefaultAperture : public ::testing::TestWithParam<DefaultApertureCase> {};

// The default aperture is a 1.5 pixel circle whatever the units in force when the defaults
// run (at the start in inches, at an M02 possibly in millimetres). The grow brings the
// radius to 6.1 pixels, where a modifier off by the unit factor changes the rendered size.
TEST_P(ReaderDefaultAperture, IsACircleOfOneAndAHalfPixels) {
  const DefaultApertureCase& c = GetParam();
  auto g = readGerber(std::string(c.units) + "M02*\n%ADD10C," + c.reference + "*%\n", 2400.0, 10.7);
  ASSERT_FALSE(g->isError) << g->errorMessage.str();
  ASSERT_EQ(g->ad_apertures.size(), 2u);
  EXPECT_EQ(g->ad_apertures.front().DCode, -1);
  EXPECT_EQ(g->ad_apertures.front().primitive, STANDARD_CIRCLE);
  EXPECT_EQ(g->apertureSelect, &g->ad_apertures.front());
  EXPECT_TRUE(g->variables.empty());

  const DrawRecord& reference = g->ad_apertures.back().polygons.front();
  const DrawRecord& shape = defaultShape(*g);
  EXPECT_EQ(shape.maxx - shape.minx, reference.maxx - reference.minx);
  EXPECT_EQ(shape.maxy - shape.miny, reference.maxy - reference.miny);
}

INSTANTIATE_TEST_SUITE_P(Units, ReaderDefaultAperture,
                         ::testing::Values(DefaultApertureCase{"Inches", "", "0.000625"},
                                           DefaultApertureCase{"Millimetres", "%MOMM*%\n",
                                                               "0.015875"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderDefaults, ResetDrawingStateButKeepFormatUnitsAndOutput) {
  auto g = readGerber("*", 2400.0, 0.0, 2.0, 3.0);
  g->drawingMode = Gerber::CIRCLE_CLOCKWISE;
  g->scaleFactor[0] = -2.0;
  g->scaleFactor[1] = 7.0;
  g->imageOffsetPixels[0] = 5.0;
  g->repeat.X = g->repeat.Y = 4;
  g->repeat.I = 1.0;
  g->X = g->Y = g->oldX = g->oldY = 9.0;
  g->coordPrevious[0] = 9.0;
  g->isLampOn = g->isPolygonFill = g->isCircular360 = g->layerPolarityClear = true;
  g->isMirrorAaxis = g->isAxisSwapped = g->isWarnNoApertureSelect = true;
  g->lastDrawnApertureSelect = g->apertureSelect;
  g->coordsInts[0] = 3;
  g->coordsDecimals[0] = 5;
  g->isCoordsAbsolute = false;
  g->IsInches = false;
  g->I = 4.0;
  g->lastDrawnX = 6.0;
  g->polygons.emplace_back();
  g->temporaryNameMacro = "R";
  g->macro_apertures.emplace_back();

  g->loadDefaults();

  EXPECT_EQ(g->drawingMode, Gerber::LINEAR_1X);
  EXPECT_EQ(g->scaleFactor[0], 2.0);
  EXPECT_EQ(g->scaleFactor[1], 3.0);
  EXPECT_EQ(g->imageOffsetPixels[0], 0.0);
  EXPECT_EQ(g->repeat.X, 1);
  EXPECT_EQ(g->repeat.Y, 1);
  EXPECT_EQ(g->repeat.I, 0.0);
  EXPECT_EQ(g->X + g->Y + g->oldX + g->oldY + g->coordPrevious[0], 0.0);
  EXPECT_FALSE(g->isLampOn || g->isPolygonFill || g->isCircular360 || g->layerPolarityClear);
  EXPECT_FALSE(g->isMirrorAaxis || g->isAxisSwapped || g->isWarnNoApertureSelect);
  EXPECT_EQ(g->lastDrawnApertureSelect, nullptr);
  EXPECT_EQ(g->macro_apertures.size(), 4u);
  EXPECT_EQ(g->ad_apertures.size(), 1u);
  EXPECT_EQ(g->temporaryNameMacro, "C");

  EXPECT_EQ(g->coordsInts[0], 3);
  EXPECT_EQ(g->coordsDecimals[0], 5);
  EXPECT_FALSE(g->isCoordsAbsolute);
  EXPECT_FALSE(g->IsInches);
  EXPECT_EQ(g->I, 4.0);
  EXPECT_EQ(g->lastDrawnX, 6.0);
  EXPECT_EQ(g->polygons.size(), 1u);
  EXPECT_EQ(g->warningCount, 1);  // "nothing to draw" of the empty input
}

TEST(ReaderWarnings, StoreTwentyNineThenOneSuppressionLine) {
  auto g = readGerber("*");
  ASSERT_EQ(g->messages.size(), 1u);  // "nothing to draw"
  for (int i = 2; i <= 35; ++i) {
    g->currentLine = 100 + i;
    g->warning("number %d", i);
  }
  EXPECT_EQ(g->warningCount, 35);
  ASSERT_EQ(g->messages.size(), 30u);
  EXPECT_EQ(g->messages[1], "Warning: number 2 at line 102");
  EXPECT_EQ(g->messages[28], "Warning: number 29 at line 129");
  EXPECT_EQ(g->messages[29], "Too many warnings, suppressing.");
}

TEST(ReaderWarnings, FormatsValuesAndTruncatesLongTexts) {
  auto g = readGerber("*");
  g->currentLine = 7;
  g->warning("Adjusting arc center mismatch by %0.4f%s", 0.00589, "\"");
  g->warning("%s", std::string(400, 'x').c_str());
  ASSERT_EQ(g->messages.size(), 3u);
  EXPECT_EQ(g->messages[1], "Warning: Adjusting arc center mismatch by 0.0059\" at line 7");
  EXPECT_EQ(g->messages[2], "Warning: " + std::string(255, 'x') + " at line 7");
}

TEST(ReaderFile, NothingToDrawWithoutAnOutline) {
  const struct {
    const char* name;
    const char* text;
    const char* warning;
  } cases[] = {
      {"only an asterisk", "*", "Warning: nothing to draw at line 1"},
      // The region's polygon is created at G36 and dropped for having no vertex.
      {"only an empty region", "%FSLAX24Y24*%\nG36*\nX0Y0D02*\nG37*\n",
       "Warning: nothing to draw at line 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = readGerber(c.text);
    EXPECT_FALSE(g->isError);
    EXPECT_TRUE(g->polygons.empty());
    EXPECT_EQ(g->messages, std::vector<std::string>{c.warning});
  }
}

TEST(ReaderFile, ErrorRecordsTextAndLineAndKeepsDrawnPolygonsUnfolded) {
  auto g = readGerber("X1000Y1000D02*\nG10*\nX2000Y1000D01*\nX3000Y1000D01*\n");
  ASSERT_TRUE(g->isError);
  EXPECT_EQ(g->errorMessage.str(),
            "error: drawing mode unsupported in current version, please contact author. "
            "stopped at line 3");
  // The start cap was flashed before the mode was refused; it is neither folded nor
  // numbered, and nothing after the error was drawn.
  ASSERT_EQ(g->polygons.size(), 1u);
  const DrawRecord& cap = g->polygons.front();
  EXPECT_EQ(cap.xOffset, 2400);
  EXPECT_EQ(cap.minx, defaultShape(*g).minx);
}

TEST(ReaderFile, EmptyRegionIsDroppedAndTheRestNumberedWithoutGap) {
  auto g = readGerber(kHeader + "X0Y0D03*\nG36*\nG37*\nX1000Y0D03*\nG36*\nG37*\nX2000Y0D03*\n");
  ASSERT_FALSE(g->isError) << g->errorMessage.str();
  ASSERT_EQ(g->polygons.size(), 3u);
  const DrawRecord& shape = g->ad_apertures.back().polygons.front();
  int k = 0;
  for (const DrawRecord& p : g->polygons) {
    EXPECT_EQ(p.number, k);
    // Offsets are folded into the bounds: the box is in image pixels.
    EXPECT_EQ(p.minx, shape.minx + 2400 * k);
    EXPECT_EQ(p.maxx, shape.maxx + 2400 * k);
    EXPECT_EQ(p.miny, shape.miny + p.yOffset);
    ++k;
  }
  EXPECT_TRUE(g->messages.empty());
}

TEST(ReaderFile, SortsByFirstRowKeepingCreationOrderOnTies) {
  // Y10 lies 24 pixels above Y0, so its flashes start on an earlier row.
  auto g = readGerber(kHeader + "X0Y0D03*\nX1000Y10D03*\nX2000Y10D03*\n");
  ASSERT_FALSE(g->isError) << g->errorMessage.str();
  std::vector<int> numbers;
  std::vector<int> rows;
  for (const DrawRecord& p : g->polygons) {
    numbers.push_back(p.number);
    rows.push_back(p.miny);
  }
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 0}));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], rows[1]);
  EXPECT_EQ(rows[2], rows[0] + 24);
}

TEST(ReaderFile, M02KeepsFormatAndPolygonsButForgetsApertures) {
  auto g = readGerber(kHeader + "X0Y0D03*\nM02*\nD10*\nX1000Y0D03*\n");
  ASSERT_FALSE(g->isError) << g->errorMessage.str();
  EXPECT_EQ(g->polygons.size(), 2u);
  ASSERT_EQ(g->messages.size(), 1u);
  EXPECT_EQ(g->messages[0], "Warning: Aperture D10 has not been defined at line 7");
  // The second flash used the default aperture and the format survived the reset.
  const auto defaultFlashes = std::count_if(
      g->polygons.begin(), g->polygons.end(),
      [&](const DrawRecord& p) { return p.shape == defaultShape(*g).shape && p.xOffset == 2400; });
  EXPECT_EQ(defaultFlashes, 1);
}

TEST(ReaderFile, FlashBeyondTheCoordinateRangeSaturatesItsBounds) {
  // Whole-unit coordinates of ten digits place the flash far past the int range of
  // pixels: the offset saturates, and folding it into the bounds must too.
  auto g = readGerber("%FSLAX60Y60*%\n%MOIN*%\n%ADD10C,1*%\nD10*\nX0Y2147483647D03*\n");
  ASSERT_FALSE(g->isError) << g->errorMessage.str();
  ASSERT_EQ(g->polygons.size(), 1u);
  EXPECT_EQ(g->polygons.front().miny, INT_MIN);
  EXPECT_LE(g->polygons.front().miny, g->polygons.front().maxy);
}

}  // namespace
