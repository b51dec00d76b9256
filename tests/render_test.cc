#include "raster/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <utility>

#include "output/bitmap.h"
#include "output/tiff_file.h"
#include "test_util.h"

namespace {

using Lists = std::vector<DrawingList>;
using Picture = std::vector<std::string>;

/// The axis-aligned rectangle covering columns x1 .. x2 and rows y1 .. y2.
DrawRecord rect(int x1, int y1, int x2, int y2, int number, bool dark = true) {
  Polygon p;
  p.addVertex(std::vector<T_Vertex>{{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}});
  p.number = number;
  p.isPolarityDark = dark;
  return outlineRecord(std::move(p));
}

Picture blank(int width, int height, char c = '.') {
  return Picture(height, std::string(width, c));
}

Picture paint(Picture pic, int x1, int y1, int x2, int y2, char c = '#') {
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) pic[y][x] = c;
  return pic;
}

/// The bytes of `img` written again into `path` through TiffFile, strip by strip, each
/// strip holding exactly its own rows.
std::string writtenStripByStrip(const TiffImage& img, const std::string& path) {
  TiffSettings settings;
  settings.imageWidth = img.width;
  settings.imageHeight = img.height;
  settings.rowsPerStrip = img.rowsPerStrip;
  settings.xDpi = img.xResolution;
  settings.yDpi = img.yResolution;
  TiffFile tif(path, settings);
  for (unsigned k = 0; k < img.strips; ++k) {
    const std::uint32_t first = k * img.rowsPerStrip;
    const std::uint32_t rows = std::min(img.rowsPerStrip, img.height - first);
    tif.writeStrip(k, img.data.data() + std::size_t{first} * img.bytesPerRow,
                   std::size_t{rows} * img.bytesPerRow);
  }
  tif.close();
  return slurp(path);
}

/// Renders hand-built polygon lists into a TIFF in a temp directory and reads it back.
class RenderImage : public testing::Test {
 protected:
  /// Renders `lists` and returns what it printed.
  std::string render(Lists lists, bool firstIsPolarityDark = true) {
    testing::internal::CaptureStdout();
    renderLists(lists, firstIsPolarityDark, options, output);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  TiffImage image() const { return readTiff(output); }

  TempDir dir;
  std::string output = dir.file("out.tif");
  Options options;
};

TEST_F(RenderImage, BorderSurroundsTheContent) {
  const struct {
    const char* name;
    double border;
    int width;
    int height;
    int firstColumn;
    int firstRow;
  } cases[] = {
      {"NoBorder", 0.0, 100, 50, 0, 0},
      {"WholeBorder", 2.0, 104, 54, 2, 2},
      // The fraction widens the image by one more column and row on the far sides.
      {"FractionalBorder", 2.5, 105, 55, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    options.optBoarder = c.border;
    // Away from the origin, so the image offset is really applied.
    render({{rect(30, -7, 129, 42, 0)}});
    const TiffImage img = image();
    ASSERT_TRUE(img.ok);
    EXPECT_EQ(img.width, static_cast<std::uint32_t>(c.width));
    EXPECT_EQ(img.height, static_cast<std::uint32_t>(c.height));
    EXPECT_EQ(img.picture(), paint(blank(c.width, c.height), c.firstColumn, c.firstRow,
                                   c.firstColumn + 99, c.firstRow + 49));
  }
}

TEST_F(RenderImage, PolarityComesFromTheFirstInputAndTheNegativeOption) {
  const struct {
    const char* name;
    bool firstIsPolarityDark;
    bool invert;
    bool negativeImage;
  } cases[] = {
      {"Normal", true, false, false},
      {"Negative", true, true, true},
      {"FirstInputClear", false, false, true},
      {"FirstInputClearNegated", false, true, false},
  };
  options.optBoarder = 1.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    options.optInvertPolarity = c.invert;
    render({{rect(0, 0, 5, 2, 0)}}, c.firstIsPolarityDark);
    const TiffImage img = image();
    ASSERT_TRUE(img.ok);
    const char background = c.negativeImage ? '#' : '.';
    const char feature = c.negativeImage ? '.' : '#';
    EXPECT_EQ(img.picture(), paint(blank(8, 5, background), 1, 1, 6, 3, feature));
    // Negation changes pixels only.
    EXPECT_EQ(img.compression, COMPRESSION_CCITTRLE);
    EXPECT_EQ(img.photometric, PHOTOMETRIC_MINISWHITE);
  }
}

TEST_F(RenderImage, OverlapsFollowTheDrawingOrder) {
  const struct {
    const char* name;
    Lists lists;
    Picture expected;
  } cases[] = {
      {"ClearAfterDarkLeavesHole",
       {{rect(0, 0, 9, 9, 0), rect(3, 3, 6, 6, 1, false)}},
       paint(paint(blank(10, 10), 0, 0, 9, 9), 3, 3, 6, 6, '.')},
      {"InputsOverlayAsUnion",
       {{rect(0, 0, 5, 5, 0)}, {rect(3, 4, 9, 9, 0)}},
       paint(paint(blank(10, 10), 0, 0, 5, 5), 3, 4, 9, 9)},
      // Numbers, not inputs, order the drawing: the clear #0 of the second input goes first.
      {"LowerNumberDrawnFirstAcrossInputs",
       {{rect(0, 0, 9, 9, 1)}, {rect(3, 0, 6, 9, 0, false)}},
       paint(blank(10, 10), 0, 0, 9, 9)},
      {"EqualNumbersOnOneRowEarlierInputFirst",
       {{rect(0, 0, 9, 9, 0)}, {rect(3, 0, 6, 9, 0, false)}},
       paint(paint(blank(10, 10), 0, 0, 9, 9), 3, 0, 6, 9, '.')},
      {"EqualNumbersEarlierActivationFirst",
       {{rect(3, 3, 6, 6, 0, false)}, {rect(0, 0, 9, 9, 0)}},
       paint(paint(blank(10, 10), 0, 0, 9, 9), 3, 3, 6, 6, '.')},
      {"RetiredPolygonsLeaveTheOthersDrawn",
       {{rect(0, 0, 9, 2, 0), rect(0, 0, 1, 9, 1), rect(8, 5, 9, 9, 2)}},
       paint(paint(paint(blank(10, 10), 0, 0, 9, 2), 0, 0, 1, 9), 8, 5, 9, 9)},
      {"InterleavedInputsAllActivated",
       {{rect(0, 0, 1, 1, 0), rect(0, 6, 1, 7, 1)}, {rect(4, 3, 5, 4, 0)}},
       paint(paint(paint(blank(6, 8), 0, 0, 1, 1), 0, 6, 1, 7), 4, 3, 5, 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    render(c.lists);
    EXPECT_EQ(image().picture(), c.expected);
  }
}

TEST_F(RenderImage, PrescannedRowsAreDrawnAtTheCopyOffset) {
  // Rows: a repeated value (one pixel), an unpaired last value (ignored), two spans.
  auto table = ShapeRef<ScanTable>::make();
  table->rowStart = {0, 2, 5, 9};
  table->xs = {2, 2, 1, 4, 7, 0, 1, 5, 7};
  DrawRecord p = tableRecord(table, 10, 4, 17, 6);
  p.xOffset = 10;
  p.yOffset = 4;
  p.number = 0;
  render({{p}});
  EXPECT_EQ(image().picture(), (Picture{"..#.....", ".####...", "##...###"}));
}

TEST_F(RenderImage, SpansBeyondThePolygonBoundsAreClipped) {
  DrawRecord p = rect(0, 0, 20, 1, 0);
  p.minx = 5;
  p.maxx = 15;
  render({{p}});
  EXPECT_EQ(image().picture(), blank(11, 2, '#'));
}

TEST_F(RenderImage, TallImageIsWrittenInStripsWithProgress) {
  options.optVerbose = 1;
  const std::string out = render({{rect(0, 0, 4, 511, 0), rect(3, 512, 9, 999, 1)}});
  const TiffImage img = image();
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(img.rowsPerStrip, 512u);
  EXPECT_EQ(img.strips, 2u);
  EXPECT_EQ(img.picture(), paint(paint(blank(10, 1000), 0, 0, 4, 511), 3, 512, 9, 999));
  EXPECT_NE(out.find("  TIFF rows per strip        512\nRendering 51%  \rRendering 100%  \r\n"),
            std::string::npos)
      << out;
}

TEST_F(RenderImage, StripRowsSettingChoosesTheStripHeight) {
  const struct {
    const char* name;
    int setting;
    std::uint32_t rowsPerStrip;
    std::uint32_t strips;
  } cases[] = {
      {"ZeroMeansOneStrip", 0, 50, 1},
      {"NegativeMeansOneStrip", -3, 50, 1},
      {"AboveTheHeightMeansOneStrip", 5000, 50, 1},
      {"ExactHeight", 50, 50, 1},
      {"ShortLastStrip", 20, 20, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    options.rowsPerStrip = c.setting;
    for (int jobs : {1, 2}) {
      options.optJobs = jobs;
      render({{rect(0, 0, 2, 24, 0), rect(1, 25, 4, 49, 1)}});
      const TiffImage img = image();
      ASSERT_TRUE(img.ok);
      EXPECT_EQ(img.rowsPerStrip, c.rowsPerStrip);
      EXPECT_EQ(img.strips, c.strips);
      EXPECT_EQ(img.picture(), paint(paint(blank(5, 50), 0, 0, 2, 24), 1, 25, 4, 49));
      // A short last strip holds its own rows only: the pixels read back cannot tell.
      EXPECT_TRUE(slurp(output) == writtenStripByStrip(img, dir.file("ref.tif")))
          << "jobs " << jobs;
    }
  }
}

TEST_F(RenderImage, VerboseOutputDescribesTheImage) {
  options.optVerbose = 2;
  options.optBoarder = 2.5;
  options.optGrowSize = 3.0;
  const std::string out = render({{rect(32, -8, 131, 41, 0)}, {rect(40, 0, 50, 10, 0)}});
  const std::string expected =
      "polygon count:               2\n"
      "grow option:                 3.0 pixels , 0.032 mm\n"
      "Image data\n"
      "  origin (mm):               0.318 x -0.106\n"
      "  size (mm):                 1.111 x 0.582\n"
      "  size (pixels):             105 x 55\n"
      "  memory uncompressed (MB):  0\n"
      "  dots per inch:             2400\n"
      "  TIFF rows per strip        55\n"
      "Rendering 100%  \r"
      "\n";
  EXPECT_EQ(out.substr(0, expected.size()), expected);
  const std::string rest = out.substr(std::min(expected.size(), out.size()));
  EXPECT_TRUE(std::regex_match(rest, std::regex("  time \\(sec\\): {16}[0-9]+\\.[0-9]{2}\n")))
      << rest;
}

TEST_F(RenderImage, AreaIsPrintedInSquareCentimetres) {
  const struct {
    const char* name;
    double dpi;
    bool invert;
    int rowsPerStrip;
    Lists lists;
    std::uint64_t darkPixels;
    const char* printed;
  } cases[] = {
      {"a square inch",
       2400,
       false,
       512,
       {{rect(0, 0, 2399, 2399, 0)}},
       2400u * 2400u,
       "  dark area (sq.cm):         6.5\n"},
      // 8 x 50 pixels of 0.254 cm, 52 of them light; the last strip holds 10 of its 20
      // rows, and the background of the other 10 is no part of the image.
      {"a negative image's short last strip",
       10,
       true,
       20,
       {{rect(0, 0, 0, 49, 0), rect(7, 0, 7, 1, 1)}},
       348,
       "  dark area (sq.cm):         22.5\n"},
  };
  options.optShowArea = true;
  options.optQuiet = true;
  for (const auto& c : cases) {
    for (int jobs : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + ", jobs " + std::to_string(jobs));
      options.imageDPI = c.dpi;
      options.optInvertPolarity = c.invert;
      options.rowsPerStrip = c.rowsPerStrip;
      options.optJobs = jobs;
      EXPECT_EQ(render(c.lists), c.printed);
      EXPECT_EQ(image().darkCount(), c.darkPixels);
    }
  }
}

TEST_F(RenderImage, TestOnlyPrintsTheImageDataAndWritesNothing) {
  options.optTestOnly = true;
  options.optVerbose = 1;
  // Too big to render; the memory line must not wrap at 32 bits.
  Polygon huge;
  huge.addVertex(std::vector<T_Vertex>{{-1000000000, -1000000000}, {1000000000, 1000000000}});
  const std::string out = render({{outlineRecord(std::move(huge))}});
  EXPECT_EQ(out,
            "Image data\n"
            "  origin (mm):               -10583333.333 x -10583333.333\n"
            "  size (mm):                 21166666.677 x 21166666.677\n"
            "  size (pixels):             2000000001 x 2000000001\n"
            "  memory uncompressed (MB):  476837160348\n"
            "  dots per inch:             2400\n"
            "  TIFF rows per strip        512\n");
  EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(RenderImage, ImageBeyondTheSizeLimitIsAFatalError) {
  const struct {
    const char* name;
    int minx;
    int maxx;
    double border;
  } cases[] = {
      {"WideContent", -1500000000, 1500000000, 0.0},
      {"HugeBorder", 0, 10, 1e300},
      {"InfiniteBorder", 0, 10, INFINITY},
      {"BorderNotANumber", 0, 10, NAN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    options.optBoarder = c.border;
    Lists lists = {{rect(c.minx, 0, c.maxx, 3, 0)}};
    EXPECT_EQ(fatalErrorOf([&] { renderLists(lists, true, options, output); }),
              FatalReport{"image too large"});
  }
}

TEST_F(RenderImage, UncreatableOutputIsReportedOnStandardOutput) {
  for (const std::string& name : {dir.file("missing/out.tif"), std::string("/dev/full")}) {
    SCOPED_TRACE(name);
    Lists lists = {{rect(0, 0, 3, 3, 0)}};
    EXPECT_EQ(fatalErrorOf([&] { renderLists(lists, true, options, name); }),
              (FatalReport{"error creating output file '" + name, FatalError::OUTPUT_NOT_CREATED}));
  }
}

// The lists are joined in pieces cut at rows, on several threads: every record must come
// once, in the order a stable sort by first row of the lists one after the other gives,
// whatever the pieces. Rows repeat within and across lists so that cuts fall in runs of
// equal rows.
TEST(GatherPolygons, JoinsByFirstRowAndAtEqualRowsByListAndOrder) {
  const struct {
    const char* name;
    std::vector<std::size_t> sizes;  // records per list
    int rows;                        // first rows drawn from 0 .. rows - 1
  } cases[] = {
      {"eight lists over many rows", {3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000}, 5000},
      {"long runs of one row", {4000, 2500, 4000}, 7},
      {"an empty list and a short one", {5000, 0, 3, 5000}, 300},
      {"every record on one row", {1000, 1000}, 1},
  };
  for (const auto& c : cases) {
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      Lists lists;
      std::vector<std::pair<int, int>> expected;  // first row and number, in order
      std::uint32_t seed = 12345;
      for (std::size_t i = 0; i < c.sizes.size(); ++i) {
        std::vector<int> firstRows;
        for (std::size_t k = 0; k < c.sizes[i]; ++k) {
          seed = seed * 1664525u + 1013904223u;
          firstRows.push_back(static_cast<int>(seed >> 8) % c.rows);
        }
        std::sort(firstRows.begin(), firstRows.end());
        DrawingList& list = lists.emplace_back();
        for (std::size_t k = 0; k < firstRows.size(); ++k) {
          DrawRecord& r = list.emplace_back();
          r.miny = r.maxy = firstRows[k];
          r.number = static_cast<int>(i * 100000 + k);  // names the list and the place
          expected.emplace_back(r.miny, r.number);
        }
      }
      std::stable_sort(expected.begin(), expected.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      const DrawingList joined = gatherPolygons(lists, threads);
      std::vector<std::pair<int, int>> got;
      for (const DrawRecord& r : joined) got.emplace_back(r.miny, r.number);
      EXPECT_EQ(got, expected);
    }
  }
}

/// A shape that counts its deletions, which may come on several threads.
class CountedShape : public Shape {
 public:
  explicit CountedShape(std::atomic<int>& deleted) : deleted(deleted) {}
  ~CountedShape() override { ++deleted; }

 private:
  std::atomic<int>& deleted;
};

// The outlines of a joined list are freed one input per thread: every shape must go exactly
// once, with more inputs than threads and than the 256 that a record's mark tells apart, and a
// shape still held elsewhere, or shared by records of several inputs, must stay until its
// last holder drops it.
TEST(ReleaseLists, FreesEveryShapeOnceWhateverTheInputsAndThreads) {
  const struct {
    const char* name;
    std::size_t inputs;
    std::size_t recordsPerInput;
  } cases[] = {
      {"one input", 1, 40000},
      {"eight inputs", 8, 5000},
      {"more inputs than marks", 300, 60},
  };
  for (const auto& c : cases) {
    for (unsigned threads : {1u, 3u, 8u}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      std::atomic<int> deleted{0};
      int made = 0;
      const ShapeRef<const Shape> shared = ShapeRef<const CountedShape>::make(deleted);
      ++made;
      ShapeRef<const Shape> held;
      Lists joined;  // two images, as a run of several boards joins them
      for (int image = 0; image < 2; ++image) {
        Lists lists;
        for (std::size_t i = 0; i < c.inputs; ++i) {
          DrawingList& list = lists.emplace_back();
          for (std::size_t k = 0; k < c.recordsPerInput; ++k) {
            DrawRecord& r = list.emplace_back();
            r.miny = r.maxy = static_cast<int>(k);
            r.kind = k % 3 == 2 ? DrawKind::SubPixel : DrawKind::Edges;
            if (k % 3 == 0) {
              r.shape = shared;
            } else {
              r.shape = ShapeRef<const CountedShape>::make(deleted);
              ++made;
              if (i + 1 == c.inputs && k == 1) held = r.shape;
            }
          }
        }
        joined.push_back(gatherPolygons(lists, threads));
      }
      releaseLists(joined, threads);
      EXPECT_TRUE(joined.front().empty() && joined.back().empty());
      EXPECT_EQ(deleted, made - 2);  // all but the shared shape and the one held
      held = {};
      EXPECT_EQ(deleted, made - 1);
    }
  }
}

}  // namespace
