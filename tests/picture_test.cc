// Pictures end to end: the image written as a PNG, and the preview beside it, each run
// through the binary and read back with libtiff and libpng.

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "numeric.h"
#include "output/coverage.h"
#include "output/preview_scale.h"
#include "test_util.h"

namespace {

const std::string kBoard = std::string(TEST_DATA_DIR) + "/../../examples/board-top.gbr";
const std::string kExamples = std::string(TEST_DATA_DIR) + "/../../examples";

/// The orientations and options that move or change pixels.
const char* const kImageOptions[] = {"",
                                     "-n",
                                     "--mirror=x",
                                     "--mirror=y",
                                     "--rotate=90",
                                     "--rotate=180",
                                     "--rotate=270 --mirror=xy",
                                     "--y-dpi=450 --strip-rows=7",
                                     "--exact-size -b 1.5 --grow-pixels=2",
                                     "--window-mm=5,5,30,20"};

/// True when the PNG holds the TIFF's pixels, dark as black.
::testing::AssertionResult samePixels(const TiffImage& tiff, const PngImage& png) {
  if (!tiff.ok || !png.ok) return ::testing::AssertionFailure() << "an image did not read back";
  if (tiff.width != png.width || tiff.height != png.height || png.bitDepth != 1)
    return ::testing::AssertionFailure() << "TIFF " << tiff.width << " x " << tiff.height
                                         << ", PNG " << png.width << " x " << png.height;
  for (std::uint32_t y = 0; y < tiff.height; ++y)
    for (std::uint32_t x = 0; x < tiff.width; ++x)
      if (tiff.dark(x, y) != png.dark(x, y))
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") differs";
  return ::testing::AssertionSuccess();
}

/// The preview of `image` computed the plain way: blocks of the written image counted.
std::vector<std::uint8_t> plainPreview(const TiffImage& image, std::uint32_t longest) {
  const PreviewScale s = previewScaleFor(image.width, image.height, longest);
  std::vector<std::uint64_t> dark(std::size_t{s.width} * s.height), all(dark.size());
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::size_t cell = std::size_t{y / s.factor} * s.width + x / s.factor;
      dark[cell] += image.dark(x, y);
      ++all[cell];
    }
  }
  std::vector<std::uint8_t> grey;
  for (std::size_t i = 0; i < dark.size(); ++i)
    grey.push_back(static_cast<std::uint8_t>(255 - darknessOf(dark[i], all[i])));
  return grey;
}

class Pictures : public testing::Test {
 protected:
  RunResult run(const std::string& args) { return runPlotrast(args, dir.path()); }
  TempDir dir;
};

// Every orientation and option gives the PNG the TIFF's pixels, on one thread and on
// several, with the resolution in pHYs turned with the image, and the TIFF's preview;
// the PNG's bytes do not depend on the threads.
TEST_F(Pictures, PngHoldsTheTiffsPixelsWithEveryOption) {
  for (const char* options : kImageOptions) {
    SCOPED_TRACE(options);
    const std::string common = std::string("-q -p 300 ") + options + " '" + kBoard + "'";
    ASSERT_EQ(run(common + " --preview=t.png --preview-size=100 -o t.tif").status, 0);
    const TiffImage tiff = readTiff(dir.file("t.tif"));
    const std::string preview = slurp(dir.file("t.png"));
    std::string first;
    for (const char* jobs : {"--jobs=1", "--jobs=3", "--jobs=8"}) {
      SCOPED_TRACE(jobs);
      const RunResult r =
          run(common + " --format=png --preview=v.png --preview-size=100 " + jobs + " -o p.png");
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      const PngImage png = readPng(dir.file("p.png"));
      EXPECT_TRUE(samePixels(tiff, png));
      EXPECT_EQ(png.unit, PNG_RESOLUTION_METER);
      EXPECT_EQ(png.xPixelsPerUnit, dotsPerMetre(tiff.xResolution));
      EXPECT_EQ(png.yPixelsPerUnit, dotsPerMetre(tiff.yResolution));
      EXPECT_EQ(slurp(dir.file("v.png")), preview);
      if (first.empty())
        first = slurp(dir.file("p.png"));
      else
        EXPECT_EQ(slurp(dir.file("p.png")), first);
    }
  }
}

// Without -o the PNG is named as the TIFF would be, .png for .tiff; options that only
// TIFF has are refused with it, before anything is written.
TEST_F(Pictures, PngIsNamedAfterTheFirstInputAndRefusesTiffOptions) {
  const std::string board = dir.write("board.gbr", slurp(kBoard));
  const RunResult r = run("--format=png -p 100 board.gbr");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "plotrast: board.gbr -> board.gbr.png\n");
  EXPECT_TRUE(readPng(dir.file("board.gbr.png")).ok);
  const struct {
    const char* args;
    const char* error;
  } refused[] = {
      {"--format=png --compression=g4", "--compression applies to TIFF, not PNG"},
      {"--compression=rle --format=png", "--compression applies to TIFF, not PNG"},
      {"--format=png --bigtiff", "--bigtiff applies to TIFF, not PNG"},
      {"--format=jpeg", "format must be tiff or png"},
      {"--preview-size=0 --preview=p.png",
       "preview-size setting must be a whole number from 1 to 10000"},
      {"--preview-size=12x --preview=p.png",
       "preview-size setting must be a whole number from 1 to 10000"},
      {"--preview-size=10001 --preview=p.png",
       "preview-size setting must be a whole number from 1 to 10000"},
      {"--preview=board.gbr", "output file 'board.gbr' is also an input"},
      {"--preview=out.tif -o out.tif", "preview file 'out.tif' is also the output"},
      {"-t --preview=board.gbr", "output file 'board.gbr' is also an input"},
  };
  for (const auto& c : refused) {
    const std::vector<std::string> before = dir.names();
    const RunResult bad = run(std::string(c.args) + " -p 100 board.gbr");
    EXPECT_EQ(bad.status, 1) << c.args;
    EXPECT_EQ(bad.err, std::string("plotrast: error: ") + c.error + "\n") << c.args;
    EXPECT_EQ(dir.names(), before) << c.args;
  }
}

// The preview is the picture of the image as written, after negative, mirror and
// rotation, on one thread and on several, at every shrink (none, below and above a word
// of pixels); its resolution is the image's divided by the factor.
TEST_F(Pictures, PreviewIsThePictureOfTheWrittenImage) {
  const struct {
    const char* options;
    std::uint32_t longest;
  } cases[] = {{"", 1200},         {"-n --jobs=1", 1200},
               {"--mirror=x", 50}, {"--mirror=y --jobs=3", 500},
               {"--rotate=90", 7}, {"--rotate=270 --mirror=xy", 333},
               {"--jobs=1", 100},  {"--y-dpi=450 --strip-rows=5", 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const RunResult r = run(std::string("-q -p 300 ") + c.options +
                            " --preview=v.png --preview-size=" + std::to_string(c.longest) +
                            " -o t.tif '" + kBoard + "'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const TiffImage image = readTiff(dir.file("t.tif"));
    const PngImage preview = readPng(dir.file("v.png"));
    ASSERT_TRUE(image.ok && preview.ok);
    EXPECT_EQ(preview.bitDepth, 8);
    EXPECT_EQ(preview.colourType, PNG_COLOR_TYPE_GRAY);
    const PreviewScale s = previewScaleFor(image.width, image.height, c.longest);
    EXPECT_EQ(preview.width, s.width);
    EXPECT_EQ(preview.height, s.height);
    EXPECT_EQ(preview.data, plainPreview(image, c.longest));
    EXPECT_EQ(preview.xPixelsPerUnit, dotsPerMetre(image.xResolution / s.factor));
    EXPECT_EQ(preview.yPixelsPerUnit, dotsPerMetre(image.yResolution / s.factor));
  }
}

// With -t the image is drawn for its preview alone: the preview is that of the run that
// writes the image, and nothing else is written.
TEST_F(Pictures, TestRunWritesThePreviewAlone) {
  const std::string args =
      "-q -p 300 --rotate=90 --preview=v.png --preview-size=200 '" + kBoard + "'";
  ASSERT_EQ(run(args + " -o t.tif").status, 0);
  const std::string written = slurp(dir.file("v.png"));
  TempDir alone;
  const RunResult r = runPlotrast("-t -a " + args, alone.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(alone.names(), std::vector<std::string>{"v.png"});
  EXPECT_EQ(slurp(alone.file("v.png")), written);
  EXPECT_NE(r.out.find("dark area (sq.cm):"), std::string::npos) << r.out;
}

// Rows of more than a million pixels, as the TIFF writes them: a thin 1.2 million pixel
// long trace at 20000 dpi, as PNG and with its preview.
TEST_F(Pictures, RowsBeyondAMillionPixelsAreWritten) {
  dir.write("long.gbr",
            "%FSLAX25Y25*%\n%MOIN*%\n%ADD10C,0.00010*%\nD10*\nX0Y0D02*\nX6000000Y0D01*\n"
            "X6000000Y100D01*\nM02*\n");
  const RunResult r = run("-q -p 20000 --format=png --preview=v.png -o p.png long.gbr");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const PngImage png = readPng(dir.file("p.png"));
  ASSERT_TRUE(png.ok);
  EXPECT_GT(png.width, 1000000u);
  // The trace along the bottom row and up the last column.
  EXPECT_TRUE(png.dark(0, png.height - 2));
  EXPECT_TRUE(png.dark(png.width / 2, png.height - 2));
  EXPECT_FALSE(png.dark(png.width / 2, 1));
  EXPECT_TRUE(png.dark(png.width - 2, 1));
  const PngImage preview = readPng(dir.file("v.png"));
  const PreviewScale s = previewScaleFor(png.width, png.height, 1200);
  EXPECT_EQ(preview.width, s.width);
  EXPECT_EQ(preview.height, 1u);
}

// A PNG or a preview that cannot be written fails the run and leaves no file.
TEST_F(Pictures, FailedWritesLeaveNoFile) {
  const std::string board = "'" + kBoard + "'";
  for (const char* options : {"--format=png -o p.png", "--format=png --rotate=90 -o p.png",
                              "--preview=v.png -o t.tif", "-t --preview=v.png"}) {
    TempDir full;
    const RunResult r = runPlotrastUnder(
        "prlimit --fsize=2000", std::string("-q -p 600 ") + options + " " + board, full.path());
    EXPECT_EQ(r.status, 1) << options << r.out << r.err;
    EXPECT_NE(r.err.find("cannot write output file"), std::string::npos) << options << r.err;
    EXPECT_EQ(full.names(), std::vector<std::string>{}) << options;
  }
}

/// A Gerber file of the current format whose file function is `function` (none when
/// empty), drawing the rectangle x1 .. x2, y1 .. y2 mm as a region.
std::string rectangleLayer(const std::string& function, int x1, int y1, int x2, int y2) {
  const auto at = [](int x, int y, const char* d) {
    return "X" + std::to_string(x * 10000) + "Y" + std::to_string(y * 10000) + d + "*\n";
  };
  return (function.empty() ? "" : "%TF.FileFunction," + function + "*%\n") +
         "%FSLAX34Y34*%\n%MOMM*%\nG36*\n" + at(x1, y1, "D02") + "G01" + at(x2, y1, "D01") +
         at(x2, y2, "D01") + at(x1, y2, "D01") + at(x1, y1, "D01") + "G37*\nM02*\n";
}

/// The colour of the view's pixel at (x, y) mm, where a pixel is a tenth of a millimetre
/// and the picture covers 0 .. 10 mm both ways.
std::string viewColour(const PngImage& view, double x, double y) {
  const auto column = static_cast<std::uint32_t>(x * 10),
             row = static_cast<std::uint32_t>((10 - y) * 10);
  return std::to_string(view.sample(column, row, 0)) + "," +
         std::to_string(view.sample(column, row, 1)) + "," +
         std::to_string(view.sample(column, row, 2));
}

// With --separate, --preview is the colour view of the board from the top: each layer in
// the colour of its function, the mask over the board but its openings, the drill holes
// black over everything, a layer of no function in the first colour of the cycle. Seen
// from the top, it is not mirrored by --mirror-side or --mirror, nor changed by -n or the
// jobs; with -t it is written alone.
TEST_F(Pictures, BoardViewShowsEachLayerInTheColourOfItsFunction) {
  dir.write("top.gbr", rectangleLayer("Copper,L1,Top", 1, 1, 4, 9));
  dir.write("bottom.gbr", rectangleLayer("Copper,L2,Bot", 6, 1, 9, 9));
  dir.write("mask.gbr", rectangleLayer("Soldermask,Top", 2, 2, 3, 3));
  dir.write("silk.gbr", rectangleLayer("Legend,Top", 1, 8, 4, 9));
  dir.write("other.gbr", rectangleLayer("", 4, 4, 6, 6));
  dir.write("edge.gbr",
            "%TF.FileFunction,Profile,NP*%\n%FSLAX34Y34*%\n%MOMM*%\n%ADD10C,0.3*%\nD10*\n"
            "X5000Y5000D02*\nG01X95000Y5000D01*\nM02*\n");
  dir.write("holes.drl", "M48\nMETRIC\nT1C1.000\n%\nT1\nX7.5Y5.0\nM30\n");
  const std::string inputs = " top.gbr bottom.gbr mask.gbr silk.gbr other.gbr edge.gbr holes.drl";
  const std::string run = "-q --modern --separate -p 254 --window-mm=0,0,10,10 --into=. ";
  ASSERT_EQ(this->run(run + "--preview=view.png" + inputs).status, 0);
  const PngImage view = readPng(dir.file("view.png"));
  ASSERT_TRUE(view.ok);
  EXPECT_EQ(view.colourType, PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(view.bitDepth, 8);
  EXPECT_EQ(view.xPixelsPerUnit, 10000u);
  const struct {
    double x, y;
    const char* colour;
    const char* what;
  } points[] = {{2.5, 2.5, "230,160,60", "top copper in the mask's opening"},
                {0.5, 7.0, "29,88,51", "the mask over the bare board"},
                {7.5, 7.0, "72,104,51", "bottom copper under the mask"},
                {2.5, 8.5, "245,245,245", "silkscreen over the top copper"},
                {5.0, 5.0, "163,61,50", "a layer of no function over the mask"},
                {5.0, 0.5, "240,220,40", "the outline"},
                {7.5, 5.0, "0,0,0", "a drill hole in the bottom copper"}};
  for (const auto& p : points) EXPECT_EQ(viewColour(view, p.x, p.y), p.colour) << p.what;

  const std::string first = slurp(dir.file("view.png"));
  for (const char* options : {"--mirror-side=bottom", "--mirror=x --jobs=1", "-n --jobs=3"}) {
    ASSERT_EQ(this->run(run + options + " --preview=again.png" + inputs).status, 0) << options;
    EXPECT_EQ(slurp(dir.file("again.png")), first) << options;
  }
  TempDir alone;
  for (const char* name :
       {"top.gbr", "bottom.gbr", "mask.gbr", "silk.gbr", "other.gbr", "edge.gbr", "holes.drl"})
    alone.write(name, slurp(dir.file(name)));
  const std::vector<std::string> inputFiles = alone.names();
  const RunResult r = runPlotrast("-t " + run + "--preview=view.png" + inputs, alone.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> written = inputFiles;
  written.push_back("view.png");
  std::sort(written.begin(), written.end());
  EXPECT_EQ(alone.names(), written);
  EXPECT_EQ(slurp(alone.file("view.png")), first);
}

// The README shows the view that the demo draws of the example board: the program still
// draws it so.
TEST_F(Pictures, ExampleBoardViewIsTheProgramsOwn) {
  const RunResult r = run("-q --modern --into=. --preview=view.png '" + kExamples +
                          "/board.gbrjob' '" + kExamples + "/board-drill.drl'");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(slurp(dir.file("view.png")), slurp(kExamples + "/board-view.png"))
      << "examples/board-view.png is not what ./scripts/demo draws";
}

}  // namespace
