// Flashes of apertures whose primitives are all dark: one merged shape per flash, drawing
// exactly the pixels of its parts.
#include "scan/flash_shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>

#include "aperture_test_util.h"
#include "read/gerber.h"

namespace {

using aperture_test::paint;
using aperture_test::Pixels;

/// Each merged part placed as the flash placed the shape, in drawing order, appended to
/// `parts`.
void placeParts(const DrawRecord& shape, DrawingList& parts) {
  for (const DrawRecord& part : *shape.table().composedOf) {
    DrawRecord& p = parts.emplace_back(part);
    p.xOffset += shape.xOffset;
    p.yOffset += shape.yOffset;
  }
}

/// The records as the reader leaves them, but with their offsets out of the bounds again,
/// which is how paint() places them.
DrawingList unfolded(const Gerber& g) {
  DrawingList polygons;
  for (const DrawRecord& p : g.polygons) {
    DrawRecord& q = polygons.emplace_back(p);
    q.minx -= q.xOffset;
    q.maxx -= q.xOffset;
    q.miny -= q.yOffset;
    q.maxy -= q.yOffset;
  }
  return polygons;
}

TEST(MergedFlash, DrawsExactlyThePixelsOfItsParts) {
  const struct {
    const char* name;
    const char* macro;  // read at 1 dpi, so inches are pixels
    int parts;
  } cases[] = {
      {"overlapping discs", "1,1,20,-10,0*1,1,20,0,0*1,1,10,15,0*", 3},
      {"spans that touch on every row", "21,1,10,10,0,0,0*21,1,10,10,10,0,0*", 2},
      {"disjoint shapes on the same rows",
       "21,1,6,30,0,0,0*1,1,8,20,0*4,1,3,30,-5,40,-5,35,9,30,-5,0*", 3},
      {"one shape inside another", "1,1,40,0,0*21,1,4,4,0,0,0*", 2},
      {"rings and cross-hair of a moire", "6,0,0,60,6,4,4,2,80,0*", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string("%FSLAX33Y33*%\n%MOIN*%\n%AMM*") + c.macro +
                             "%\n%ADD10M*%\nD10*\nX0Y0D03*\nX200000Y50000D03*\nM02*\n";
    auto g = readGerber(text, 1.0);
    ASSERT_FALSE(g->isError) << g->errorMessage.str();
    ASSERT_EQ(g->polygons.size(), 2u);
    std::set<int> numbers;
    for (const DrawRecord& shape : g->polygons) {
      ASSERT_TRUE(shape.isPrescanned());
      ASSERT_NE(shape.table().composedOf, nullptr);
      EXPECT_EQ(shape.polygonCount(), c.parts);
      numbers.insert(shape.number);
    }
    // Each flash takes the numbers of its parts.
    EXPECT_EQ(numbers, (std::set<int>{0, c.parts}));
    const DrawingList merged = unfolded(*g);
    DrawingList parts;
    for (const DrawRecord& shape : merged) placeParts(shape, parts);
    EXPECT_EQ(paint(merged), paint(parts));
  }
}

TEST(MergedFlash, OnlyAperturesOfSeveralDarkPolygonsAreMerged) {
  const struct {
    const char* name;
    const char* definitions;
    std::size_t polygons;
  } cases[] = {
      {"one primitive", "%AMM*1,1,20,0,0*%\n%ADD10M*%\n", 1},
      {"a clear primitive", "%AMM*1,1,20,0,0*1,0,8,0,0*1,1,4,0,0*%\n%ADD10M*%\n", 3},
      {"a standard circle with a hole", "%ADD10C,20X8*%\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = readGerber(
        std::string("%FSLAX33Y33*%\n%MOIN*%\n") + c.definitions + "D10*\nX0Y0D03*\nM02*\n", 1.0);
    ASSERT_FALSE(g->isError) << g->errorMessage.str();
    EXPECT_EQ(g->polygons.size(), c.polygons);
    for (const DrawRecord& p : g->polygons) EXPECT_EQ(p.polygonCount(), 1);
  }
}

// A primitive whose outline rounds to a single row (every vertex on it) draws nothing: at
// 300 dpi a bar 0.004 inch thick is 1.2 pixels and does. It takes no number and widens
// neither a merged shape's box nor the image, merged or not.
TEST(MergedFlash, LeavesOutAPrimitiveOnASingleRow) {
  const struct {
    const char* name;
    const char* macro;
    int polygons;  // counted as the polygon count counts them
    int width;
    int height;
  } cases[] = {
      {"the bar of a moire's cross hair, merged", "6,0,0,0.100,0.010,0.015,2,0.004,0.120,0*", 3, 30,
       36},
      {"a clear bar across a disc, not merged", "1,1,0.05,0,0*21,0,0.2,0.004,0,0,0*", 1, 16, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = readGerber(std::string("%FSLAX24Y24*%\n%MOIN*%\n%AMF*") + c.macro +
                            "%\n%ADD10F*%\nD10*\nX0Y0D03*\nM02*\n",
                        300.0);
    ASSERT_FALSE(g->isError) << g->errorMessage.str();
    int polygons = 0;
    int minx = INT_MAX, miny = INT_MAX, maxx = INT_MIN, maxy = INT_MIN;
    for (const DrawRecord& p : g->polygons) {
      polygons += p.polygonCount();
      minx = std::min(minx, p.minx);
      miny = std::min(miny, p.miny);
      maxx = std::max(maxx, p.maxx);
      maxy = std::max(maxy, p.maxy);
    }
    EXPECT_EQ(polygons, c.polygons);
    EXPECT_EQ(maxx - minx + 1, c.width);
    EXPECT_EQ(maxy - miny + 1, c.height);
  }
}

TEST(MergedFlash, ClearFlashMergesToo) {
  auto g = readGerber(
      "%FSLAX33Y33*%\n%MOIN*%\n%AMM*1,1,20,0,0*1,1,20,15,0*%\n%ADD10M*%\n"
      "D10*\n%LPC*%\nX0Y0D03*\nM02*\n",
      1.0);
  ASSERT_EQ(g->polygons.size(), 1u);
  EXPECT_FALSE(g->polygons.front().isPolarityDark);
  EXPECT_EQ(g->polygons.front().polygonCount(), 2);
}

// The clear box of the second file is drawn after the second disc of the first file's
// flash and before its third, so the flash must be drawn part by part there.
TEST(MergedFlash, IsDrawnPartByPartWhereAnotherFileClearsBetweenItsParts) {
  TempDir dir;
  const RunResult r = runPlotrast(
      "-vv -p 1000 -o '" + dir.file("m.tif") + "' flash_merged_three.gbr flash_merged_cover.gbr",
      TEST_DATA_DIR);
  ASSERT_EQ(r.status, 0) << r.err;
  // The three discs, the dot and the box, merged or not.
  EXPECT_NE(r.out.find("polygon count:               5\n"), std::string::npos) << r.out;
  const TiffImage image = readTiff(dir.file("m.tif"));
  ASSERT_TRUE(image.ok);
  // Columns from x = -30 (the dot), rows from y = -30 (the dot, image y downwards).
  const auto dark = [&](int x, int y) {
    return image.dark(static_cast<std::uint32_t>(x + 30), static_cast<std::uint32_t>(y + 30));
  };
  EXPECT_FALSE(dark(-18, 0)) << "the first disc, under the box";
  EXPECT_TRUE(dark(0, 0)) << "the second disc, drawn after the box";
  EXPECT_TRUE(dark(15, 0)) << "the third disc, drawn after the box";
  EXPECT_FALSE(dark(-22, 0)) << "the box alone";
}

// Only a clear record of another file that takes one of the flash's numbers can come
// between its discs; a flash no such record reaches is drawn whole. The second file's
// box follows as many dots as its number says; at an equal number the flash's disc is
// drawn after the box.
TEST(MergedFlash, IsDrawnPartByPartOnlyWhereAClearRecordTakesOneOfItsNumbers) {
  const struct {
    int boxNumber;
    bool firstDark;
    bool secondDark;
    bool thirdDark;
  } cases[] = {
      {0, true, true, true},     // at the first disc's number: every disc after the box
      {1, false, true, true},    // at the second's
      {2, false, false, true},   // at the third's, the last of the flash
      {3, false, false, false},  // past the flash: it is drawn whole, before the box
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("box number " + std::to_string(c.boxNumber));
    TempDir dir;
    std::string dots;
    for (int k = 0; k < c.boxNumber; ++k) dots += "X-0300Y0300D03*\n";
    // Without a dot before it the box takes number 0; one after it keeps the image's box.
    const std::string dotAfter = c.boxNumber == 0 ? "%LPD*%\nX-0300Y0300D03*\n" : "";
    const std::string cover = dir.write(
        "cover.gbr", "%FSLAX24Y24*%\n%MOIN*%\n%ADD11C,0.002*%\nD11*\n" + dots +
                         "%LPC*%\nG36*\nX-0250Y-0150D02*\nX0300Y-0150D01*\nX0300Y0150D01*\n"
                         "X-0250Y0150D01*\nX-0250Y-0150D01*\nG37*\n" +
                         dotAfter + "M02*\n");
    const RunResult r = runPlotrast(
        "-q -p 1000 -o '" + dir.file("m.tif") + "' flash_merged_three.gbr '" + cover + "'",
        TEST_DATA_DIR);
    ASSERT_EQ(r.status, 0) << r.err;
    const TiffImage image = readTiff(dir.file("m.tif"));
    ASSERT_TRUE(image.ok);
    const auto dark = [&](int x, int y) {
      return image.dark(static_cast<std::uint32_t>(x + 30), static_cast<std::uint32_t>(y + 30));
    };
    EXPECT_EQ(dark(-18, 0), c.firstDark) << "the first disc";
    EXPECT_EQ(dark(0, 0), c.secondDark) << "the second disc";
    EXPECT_EQ(dark(15, 0), c.thirdDark) << "the third disc";
    EXPECT_FALSE(dark(-22, 0)) << "the box alone";
  }
}

}  // namespace
