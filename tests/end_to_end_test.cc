// Whole runs of the binary on small Gerber files, with the TIFF read back.
#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

namespace {

const std::string kData = TEST_DATA_DIR;

// Renders fixture `name` at 100 dpi with extra options, from the fixture directory.
Rendered render(const std::string& name, const std::string& options = "") {
  return renderWith("-p 100 " + options + " " + name);
}

TEST(EndToEnd, RegionIsClosedImplicitlyAndFilledExactly) {
  // Vertices (0,0), (100,0), (0,100): row r from the top spans columns 0..r.
  const Rendered r = render("e2e_triangle_region.gbr");
  ASSERT_EQ(r.run.status, 0) << r.run.out << r.run.err;
  ASSERT_TRUE(r.image.ok);
  EXPECT_EQ(r.image.width, 101u);
  EXPECT_EQ(r.image.height, 101u);
  EXPECT_EQ(r.image.darkCount(), 5151u);
  for (std::uint32_t row = 0; row < r.image.height; row += 25) {
    EXPECT_TRUE(r.image.dark(row, row)) << row;
    if (row + 1 < r.image.width) {
      EXPECT_FALSE(r.image.dark(row + 1, row)) << row;
    }
  }
}

TEST(EndToEnd, RegionWithThreeContoursDrawsThreeSquares) {
  // Squares of 11 x 11 pixels at (0, 0), (200, 0) and (100, 200), one region.
  const Rendered r = render("e2e_region_contours.gbr");
  ASSERT_EQ(r.run.status, 0) << r.run.out << r.run.err;
  ASSERT_TRUE(r.image.ok);
  EXPECT_EQ(r.image.width, 211u);
  EXPECT_EQ(r.image.height, 211u);
  EXPECT_EQ(r.image.darkCount(), 3u * 11 * 11);
  EXPECT_TRUE(r.image.dark(5, 205));
  EXPECT_TRUE(r.image.dark(205, 205));
  EXPECT_TRUE(r.image.dark(105, 5));
  EXPECT_FALSE(r.image.dark(105, 105)) << "between the contours";
}

TEST(EndToEnd, CutInsOfARegionAddAndRemoveNothingOnEveryStrip) {
  // A region stepped at row 30, with zero-width cut-ins rising from both bottom edges:
  // rows 0 to 29 span columns 0 to 100, rows 30 to 60 columns 50 to 100, as the outline
  // without the cut-ins draws them. Strips of 16 rows put the two mended rows in strips
  // drawn at once.
  for (const char* options : {"--jobs=1", "--strip-rows=16 --jobs=4"}) {
    SCOPED_TRACE(options);
    const Rendered r = render("e2e_cut_in_region.gbr", options);
    ASSERT_EQ(r.run.status, 0) << r.run.out << r.run.err;
    ASSERT_TRUE(r.image.ok);
    ASSERT_EQ(r.image.width, 101u);
    ASSERT_EQ(r.image.height, 61u);
    EXPECT_EQ(r.image.darkCount(), 30u * 101 + 31u * 51);
    EXPECT_TRUE(r.image.dark(100, 60)) << "the bottom row reaches the right edge";
    EXPECT_FALSE(r.image.dark(49, 30))
        << "the step row starts at column 50, as without the cut-ins";
  }
}

TEST(EndToEnd, TracesWithRoundAndRectangularApertures) {
  const Rendered r = render("e2e_traces.gbr");
  ASSERT_EQ(r.run.status, 0) << r.run.out << r.run.err;
  ASSERT_TRUE(r.image.ok);
  // Columns from the rectangle flash at x = 0 (half width 15) to the one at x = 100.
  EXPECT_EQ(r.image.width, 131u);
  const std::uint32_t row0 = r.image.height - 6;  // image row of file y = 0
  EXPECT_TRUE(r.image.dark(65, row0)) << "round trace centre line";
  EXPECT_FALSE(r.image.dark(65, row0 - 10)) << "10 pixels above a trace 11 wide";
  EXPECT_TRUE(r.image.dark(15, row0)) << "start cap";
  EXPECT_TRUE(r.image.dark(115 + 4, row0)) << "end cap reaches past the end point";
  EXPECT_TRUE(r.image.dark(65, row0 - 75)) << "rectangle trace centre line";
  EXPECT_FALSE(r.image.dark(65, row0 - 40)) << "between the traces";
}

TEST(EndToEnd, ClearFlashCutsAHoleInADarkOne) {
  const Rendered r = render("e2e_clear_hole.gbr");
  ASSERT_EQ(r.run.status, 0) << r.run.out << r.run.err;
  ASSERT_TRUE(r.image.ok);
  EXPECT_EQ(r.image.width, 51u);
  EXPECT_EQ(r.image.height, 51u);
  EXPECT_FALSE(r.image.dark(25, 25));
  EXPECT_TRUE(r.image.dark(0, 0));
  EXPECT_TRUE(r.image.dark(50, 50));
  // The hole of 20 pixels clears 336 of the square's 51 x 51 pixels.
  EXPECT_EQ(r.image.darkCount(), 2265u);
}

TEST(EndToEnd, FlashInsideABlockDrawsOnlyTheFlash) {
  const Rendered r = render("e2e_flash_in_block.gbr");
  ASSERT_EQ(r.run.status, 0) << r.run.out << r.run.err;
  ASSERT_TRUE(r.image.ok);
  EXPECT_EQ(r.image.width, 11u);  // a circle of 10 pixels: no trace to either move
}

TEST(EndToEnd, NegativeImagePolarityDarkensTheBackground) {
  const Rendered r = render("e2e_negative.gbr", "--boarder-pixels=2");
  ASSERT_EQ(r.run.status, 0) << r.run.out << r.run.err;
  ASSERT_TRUE(r.image.ok);
  EXPECT_EQ(r.image.width, 15u);
  EXPECT_EQ(r.image.darkCount(), 15u * 15u - 11u * 11u);
  EXPECT_TRUE(r.image.dark(0, 0));
  EXPECT_FALSE(r.image.dark(7, 7));
}

TEST(EndToEnd, ImagePolarityIsTheFirstInputs) {
  // The border's pixel (0, 0) is background, dark only in a negative image.
  const struct {
    const char* files;
    bool isNegative;
  } cases[] = {
      {"e2e_negative.gbr e2e_clear_hole.gbr", true},
      {"e2e_clear_hole.gbr e2e_negative.gbr", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files);
    const Rendered r = render(c.files, "--boarder-pixels=2");
    ASSERT_EQ(r.run.status, 0) << r.run.out << r.run.err;
    ASSERT_TRUE(r.image.ok);
    EXPECT_EQ(r.image.dark(0, 0), c.isNegative);
  }
}

TEST(EndToEnd, IncludedFileIsDrawnInPlace) {
  const Rendered r = render("e2e_include.gbr");
  ASSERT_EQ(r.run.status, 0) << r.run.out << r.run.err;
  ASSERT_TRUE(r.image.ok);
  EXPECT_EQ(r.image.width, 61u);
  EXPECT_EQ(r.image.height, 11u);
}

TEST(EndToEnd, WarningsNameTheirLinesAndTheRunGoesOn) {
  TempDir dir;
  const RunResult r = runPlotrast("-o '" + dir.file("w.tiff") + "' e2e_warnings.gbr", kData);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "plotrast: e2e_warnings.gbr \n"
            "(e2e_warnings.gbr) Warning: FS parameter missing, defaulting to FSLAX23Y23 at line 4\n"
            "(e2e_warnings.gbr) Warning: Aperture D11 has not been defined at line 5\n"
            "-> " +
                dir.file("w.tiff") + "\n");
  EXPECT_TRUE(readTiff(dir.file("w.tiff")).ok);
}

TEST(EndToEnd, ErrorStopsTheRunWithStatusOneAndNoImage) {
  TempDir dir;
  const RunResult r = runPlotrast("-o '" + dir.file("e.tiff") + "' e2e_error.gbr", kData);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "plotrast: e2e_error.gbr \n"
            "(e2e_error.gbr) error: the referring macro aperture name 'Q' is undefined. "
            "stopped at line 6\n");
  EXPECT_FALSE(readTiff(dir.file("e.tiff")).ok);
}

TEST(EndToEnd, ExampleBoardLayersRender) {
  // The board spans about 1.9 x 1.2 inches.
  // At 300 dpi the fiducial's cross hair is 1.2 pixels thick: its horizontal bar rounds
  // to a single row, draws nothing and leaves the image's width to the rings.
  const struct {
    const char* layer;
    const char* dpi;
    std::uint32_t width;
    std::uint32_t height;
    std::uint64_t dark;
    const char* area;
  } cases[] = {{"board-top.gbr", "600", 1086, 757, 126789, "2.3"},
               {"board-top.gbr", "300", 540, 379, 33482, "2.4"},
               {"board-mask.gbr", "600", 922, 589, 23054, "0.4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layer) + " at " + c.dpi + " dpi");
    TempDir dir;
    const std::string out = dir.file("board.tiff");
    const RunResult r =
        runPlotrast(std::string("-q -a -p ") + c.dpi + " -o '" + out + "' " + c.layer,
                    std::string(TEST_DATA_DIR) + "/../../examples");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, std::string("  dark area (sq.cm):         ") + c.area + "\n");
    const TiffImage image = readTiff(out);
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.darkCount(), c.dark);
  }
}

}  // namespace
