// The image options end to end: the fixed window, the printed window, mirror and
// rotation, compression and BigTIFF, the rows' own resolution and the safe replacement
// of the output file, each run through the binary and read back with libtiff.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;

const std::string kData = TEST_DATA_DIR;
// 254 dpi: ten pixels per millimetre, so the fixtures' millimetres are easy to find.
const std::string kWindow = "-q -p 254 --window-mm=0,0,10,10 ";

/// The fixtures named in `names` (separated by spaces) as full paths.
std::string fixtures(const std::string& names) {
  std::istringstream in(names);
  std::string name, paths;
  while (in >> name) paths += " '" + kData + "/" + name + "'";
  return paths;
}

/// Runs plotrast in `dir` on the fixtures `inputs` and reads back out.tif.
TiffImage render(const TempDir& dir, const std::string& options, const std::string& inputs) {
  const RunResult r = runPlotrast(options + " -o out.tif" + fixtures(inputs), dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  return readTiff(dir.file("out.tif"));
}

class ImageOptions : public testing::Test {
 protected:
  TiffImage run(const std::string& options, const std::string& inputs) {
    return render(dir, options, inputs);
  }
  TempDir dir;
};

// top: a 2 x 1 mm pad at (5, 5) and a 1 mm trace along y = 2 from x = -2 to 12 mm;
// paste: the same pad and one at (8, 7.5); empty: no feature at all.
TEST_F(ImageOptions, LayersWithOneWindowLineUpPixelForPixel) {
  const TiffImage top = run(kWindow, "window_top.gbr");
  const TiffImage paste = run(kWindow, "window_paste.gbr");
  const TiffImage empty = run(kWindow, "window_empty.gbr");
  for (const TiffImage* img : {&top, &paste, &empty}) {
    ASSERT_TRUE(img->ok);
    EXPECT_EQ(img->width, 100u);
    EXPECT_EQ(img->height, 100u);
  }
  // The pad's pixels, centred on pixel (50, 50), are the same in both layers.
  const std::vector<std::string> topRows = top.picture(), pasteRows = paste.picture();
  int padPixels = 0;
  for (int y = 40; y < 60; ++y) {
    EXPECT_EQ(topRows[y].substr(35, 30), pasteRows[y].substr(35, 30)) << "row " << y;
    for (int x = 35; x < 65; ++x) padPixels += top.dark(x, y);
  }
  EXPECT_NEAR(padPixels, 20 * 10, 2 * 20 + 2 * 10);
  EXPECT_TRUE(top.dark(50, 50));
  EXPECT_TRUE(paste.dark(80, 25));
  EXPECT_FALSE(top.dark(80, 25));
  // The trace is clipped at both sides, never wrapped: its rows around row 80 are dark
  // across, and nothing else is dark outside the pad.
  int traceRows = 0;
  for (int y = 0; y < 100; ++y) {
    if (y >= 40 && y < 60) continue;
    if (topRows[y] == std::string(100, '#')) {
      ++traceRows;
    } else {
      EXPECT_EQ(topRows[y], std::string(100, '.')) << y;
    }
  }
  EXPECT_EQ(topRows[80], std::string(100, '#'));
  EXPECT_NEAR(traceRows, 10, 1);
  EXPECT_EQ(top.darkCount(), static_cast<std::uint64_t>(padPixels) + 100 * traceRows);
  EXPECT_EQ(empty.darkCount(), 0u);
}

// A window edge through a feature: the polygons that start above the window join with
// their scans caught up, on the calling thread and on the workers alike.
TEST_F(ImageOptions, WindowCutsFeaturesAlikeOnEveryJobCount) {
  const std::string cut = "-q -p 254 --window-mm=0,0,10,5 --strip-rows=7";
  const TiffImage one = run(cut + " --jobs=1", "window_top.gbr");
  const std::string bytes = slurp(dir.file("out.tif"));
  ASSERT_TRUE(one.ok);
  EXPECT_EQ(one.height, 50u);
  // The lower half of the pad, 2 mm wide, on the top rows.
  const std::vector<std::string> rows = one.picture();
  EXPECT_EQ(rows[0], std::string(40, '.') + std::string(21, '#') + std::string(39, '.'));
  EXPECT_EQ(rows[4], rows[0]);
  EXPECT_EQ(rows[10], std::string(100, '.'));
  run(cut + " --jobs=4", "window_top.gbr");
  EXPECT_EQ(slurp(dir.file("out.tif")), bytes);
}

TEST_F(ImageOptions, WindowAddsTheBorderAndFollowsTheRowResolution) {
  const struct {
    const char* name;
    std::string options;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t padColumn;
    std::uint32_t padRow;
  } cases[] = {
      {"inches", "-q -p 254 --window-inch=0,0,1,0.5", 254, 127, 50, 77},
      {"border in pixels", kWindow + "--boarder-pixels=3", 106, 106, 53, 53},
      {"border in millimetres per axis", kWindow + "--y-dpi=127 -b 1", 120, 60, 60, 30},
      {"partly covered pixel counts", "-q -p 254 --window-mm=0,0,10.01,9.99", 101, 100, 50, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TiffImage img = run(c.options, "window_paste.gbr");
    ASSERT_TRUE(img.ok);
    EXPECT_EQ(img.width, c.width);
    EXPECT_EQ(img.height, c.height);
    EXPECT_TRUE(img.dark(c.padColumn, c.padRow));
  }
}

TEST_F(ImageOptions, BadWindowsAndValuesAreRefused) {
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"--window-mm=0,0,10", "window '0,0,10' is not four numbers XMIN,YMIN,XMAX,YMAX"},
      {"--window-mm=0,0,10,10,5", "window '0,0,10,10,5' is not four numbers XMIN,YMIN,XMAX,YMAX"},
      {"--window-mm=0,0,x,10", "window '0,0,x,10' is not four numbers XMIN,YMIN,XMAX,YMAX"},
      {"--window-mm=0,0,10,nan", "window '0,0,10,nan' is not four numbers XMIN,YMIN,XMAX,YMAX"},
      {"--window-inch=1,0,1,10", "window '1,0,1,10' needs XMIN < XMAX and YMIN < YMAX"},
      {"--window-mm=0,5,10,2", "window '0,5,10,2' needs XMIN < XMAX and YMIN < YMAX"},
      {"--window-mm=0,0,1e12,1", "image too large"},
      {"--mirror=z", "mirror must be x, y or xy"},
      {"--rotate=45", "rotate must be 90, 180 or 270"},
      {"--rotate=0", "rotate must be 90, 180 or 270"},
      {"--compression=lzw", "compression must be rle, g3, g4, packbits or none"},
      {"--y-dpi=0.5", "y-dpi setting must be >= 1"},
  };
  for (const auto& c : cases) {
    const RunResult r =
        runPlotrast(c.args + " -o out.tif" + fixtures("window_top.gbr"), dir.path());
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.err, "plotrast: error: " + c.message + "\n") << c.args;
    EXPECT_FALSE(fs::exists(dir.file("out.tif"))) << c.args;
  }
}

// The printed window covers every input, and rendering with it gives the cropped image.
TEST_F(ImageOptions, PrintedWindowCoversTheStackAndReproducesTheCrop) {
  const RunResult stack = runPlotrast(
      "-q -p 254 --print-window" + fixtures("window_top.gbr window_paste.gbr"), dir.path());
  EXPECT_EQ(stack.status, 0);
  EXPECT_EQ(stack.out.rfind("--window-mm=", 0), 0u) << stack.out;
  EXPECT_TRUE(dir.names().empty());
  const std::string window = stack.out.substr(0, stack.out.size() - 1);
  const TiffImage top = run("-q -p 254 " + window, "window_top.gbr");
  const TiffImage paste = run("-q -p 254 " + window, "window_paste.gbr");
  const TiffImage both = run("-q -p 254", "window_top.gbr window_paste.gbr");
  EXPECT_EQ(top.width, both.width);
  EXPECT_EQ(top.height, both.height);
  EXPECT_EQ(paste.width, both.width);
  EXPECT_EQ(paste.height, both.height);

  for (const std::string dpi : {"-p 254", "-p 2400 --y-dpi=1200", "-p 1000 --scale-x=1.3"}) {
    const RunResult one =
        runPlotrast("-q " + dpi + " --print-window" + fixtures("window_paste.gbr"), dir.path());
    const std::string w = one.out.substr(0, one.out.size() - 1);
    run("-q " + dpi, "window_paste.gbr");
    const std::string cropped = slurp(dir.file("out.tif"));
    run("-q " + dpi + " " + w, "window_paste.gbr");
    EXPECT_EQ(slurp(dir.file("out.tif")), cropped) << dpi << " " << w;
  }
  const RunResult none = runPlotrast("--print-window" + fixtures("window_empty.gbr"), dir.path());
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "plotrast: error: no image\n");
}

/// `rows` mirrored about the vertical (x) or horizontal (y) centre line.
std::vector<std::string> mirrored(std::vector<std::string> rows, bool x, bool y) {
  if (x)
    for (std::string& row : rows) row = std::string(row.rbegin(), row.rend());
  if (y) rows = std::vector<std::string>(rows.rbegin(), rows.rend());
  return rows;
}

/// `rows` turned counter-clockwise by 90 degrees `quarterTurns` times.
std::vector<std::string> turned(std::vector<std::string> rows, int quarterTurns) {
  for (int t = 0; t < quarterTurns; ++t) {
    const std::size_t width = rows[0].size();
    std::vector<std::string> next(width, std::string(rows.size(), '.'));
    // The right edge becomes the top.
    for (std::size_t v = 0; v < width; ++v)
      for (std::size_t u = 0; u < rows.size(); ++u) next[v][u] = rows[u][width - 1 - v];
    rows = next;
  }
  return rows;
}

TEST_F(ImageOptions, MirrorAndRotationMoveEveryPixel) {
  const std::string options = "-q -p 254 --y-dpi=200 --boarder-pixels=3 --strip-rows=16";
  const std::vector<std::string> original = run(options, "window_paste.gbr").picture();
  ASSERT_GT(original.size(), 16u);  // several strips
  for (const std::string mirror : {"", "x", "y", "xy"}) {
    for (const int rotation : {0, 90, 180, 270}) {
      SCOPED_TRACE("mirror '" + mirror + "' rotate " + std::to_string(rotation));
      std::string args = options;
      if (!mirror.empty()) args += " --mirror=" + mirror;
      if (rotation != 0) args += " --rotate=" + std::to_string(rotation);
      const TiffImage img = run(args, "window_paste.gbr");
      ASSERT_TRUE(img.ok);
      const bool quarter = rotation % 180 != 0;
      EXPECT_FLOAT_EQ(img.xResolution, quarter ? 200.0f : 254.0f);
      EXPECT_FLOAT_EQ(img.yResolution, quarter ? 254.0f : 200.0f);
      EXPECT_EQ(img.rowsPerStrip, 16u);
      EXPECT_EQ(img.picture(), turned(mirrored(original, mirror.find('x') != std::string::npos,
                                               mirror.find('y') != std::string::npos),
                                      rotation / 90));
    }
  }
}

TEST_F(ImageOptions, EveryCompressionReadsBackAsTheDefault) {
  const std::string options = "-q -p 600 -n";
  const TiffImage rle = run(options, "window_top.gbr window_paste.gbr");
  const std::string rleBytes = slurp(dir.file("out.tif"));
  EXPECT_EQ(rle.compression, COMPRESSION_CCITTRLE);
  run(options + " --compression=rle", "window_top.gbr window_paste.gbr");
  EXPECT_EQ(slurp(dir.file("out.tif")), rleBytes);
  const struct {
    std::string option;
    std::uint16_t compression;
    const char* magic;
  } cases[] = {{"--compression=g3", COMPRESSION_CCITTFAX3, "II*"},
               {"--compression=g4", COMPRESSION_CCITTFAX4, "II*"},
               {"--compression=packbits", COMPRESSION_PACKBITS, "II*"},
               {"--compression=none", COMPRESSION_NONE, "II*"},
               {"--bigtiff", COMPRESSION_CCITTRLE, "II+"},
               {"--bigtiff --compression=g4", COMPRESSION_CCITTFAX4, "II+"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const TiffImage img = run(options + " " + c.option, "window_top.gbr window_paste.gbr");
    ASSERT_TRUE(img.ok);
    EXPECT_EQ(slurp(dir.file("out.tif")).substr(0, 3), c.magic);
    EXPECT_EQ(img.compression, c.compression);
    EXPECT_EQ(img.width, rle.width);
    EXPECT_EQ(img.height, rle.height);
    EXPECT_EQ(img.picture(), rle.picture());
  }
}

TEST_F(ImageOptions, TiffinfoShowsTheCompressionAndBothResolutions) {
  if (std::system("command -v tiffinfo >/dev/null") != 0) GTEST_SKIP() << "no tiffinfo";
  run("-q -p 2400 --y-dpi=1200 --compression=g4", "window_paste.gbr");
  const std::string info = dir.file("info");
  ASSERT_EQ(std::system(("tiffinfo '" + dir.file("out.tif") + "' >'" + info + "' 2>&1").c_str()),
            0);
  const std::string text = slurp(info);
  EXPECT_NE(text.find("Compression Scheme: CCITT Group 4"), std::string::npos) << text;
  EXPECT_NE(text.find("Resolution: 2400, 1200 pixels/inch"), std::string::npos) << text;
}

TEST_F(ImageOptions, RowResolutionIsPrintedOnlyWhenGiven) {
  const RunResult same = runPlotrast("-v -t -p 254 window_square.gbr", kData);  // writes nothing
  EXPECT_NE(same.out.find("  dots per inch:             254\n"), std::string::npos) << same.out;
  const RunResult apart = runPlotrast("-v -t -p 254 --y-dpi=127 window_square.gbr", kData);
  EXPECT_NE(apart.out.find("  size (mm):                 10.100 x 10.200\n"), std::string::npos)
      << apart.out;
  EXPECT_NE(apart.out.find("  dots per inch:             254 x 127\n"), std::string::npos)
      << apart.out;
  // A 10 mm square is 1 square centimetre at either resolution.
  for (const std::string dpi : {"-p 254", "-p 254 --y-dpi=127", "-p 127 --y-dpi=254"}) {
    const RunResult r =
        runPlotrast("-q -a " + dpi + " -o a.tif" + fixtures("window_square.gbr"), dir.path());
    EXPECT_EQ(r.out, "  dark area (sq.cm):         1.0\n") << dpi;
  }
}

// A run that fails once the output is open leaves the earlier file as it was and no
// temporary file beside it.
TEST_F(ImageOptions, FailedRunLeavesTheEarlierOutputUntouched) {
  dir.write("out.tif", "earlier image");
  const std::string output = dir.file("out.tif");
  const struct {
    const char* name;
    std::string wrapper;
    std::string options;
  } cases[] = {
      {"disk full", "prlimit --fsize=20000", "-p 2400 --compression=none"},
      {"strip buffer", "prlimit --as=400000000", "-p 254000 --strip-rows=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (kSanitizerShadowMemory && c.wrapper.find("--as=") != std::string::npos) continue;
    const RunResult r = runPlotrastUnder(
        c.wrapper, "-q " + c.options + " -o out.tif" + fixtures("window_top.gbr"), dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("plotrast: error: "), std::string::npos) << r.err;
    EXPECT_EQ(slurp(output), "earlier image");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.tif"});
  }
}

}  // namespace
