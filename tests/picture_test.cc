// Pictures end to end: the image written as a PNG, and the preview beside it, each run
// through the binary and read back with libtiff and libpng.

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <string>
#include <vector>

#include "numeric.h"
#include "output/coverage.h"
#include "output/preview_scale.h"
#include "test_util.h"

namespace {

const std::string kBoard = std::string(TEST_DATA_DIR) + "/../../examples/board-top.gbr";
const std::string kDrill = std::string(TEST_DATA_DIR) + "/../../examples/board-drill.drl";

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

}  // namespace
