#include "output/coverage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "output/preview_scale.h"

namespace {

TEST(PreviewScale, ShrinksByTheSmallestWholeFactorAndNeverEnlarges) {
  const struct {
    std::uint32_t width, height, longest;
    PreviewScale expected;
  } cases[] = {{1, 1, 1200, {1, 1, 1}},
               {1200, 10, 1200, {1, 1200, 10}},
               {1201, 5, 1200, {2, 601, 3}},
               {5, 2401, 1200, {3, 2, 801}},
               {48000, 38400, 1200, {40, 1200, 960}},
               {200000, 160000, 1200, {167, 1198, 959}},
               {10, 10, 1, {10, 1, 1}},
               {2147483647u, 1, 1200, {1789570, 1200, 1}}};
  for (const auto& c : cases) {
    const PreviewScale s = previewScaleFor(c.width, c.height, c.longest);
    EXPECT_EQ(s.factor, c.expected.factor) << c.width << " x " << c.height;
    EXPECT_EQ(s.width, c.expected.width) << c.width << " x " << c.height;
    EXPECT_EQ(s.height, c.expected.height) << c.width << " x " << c.height;
  }
}

TEST(Darkness, IsTheSquareRootOfTheDarkShare) {
  const struct {
    std::uint64_t dark, pixels;
    int darkness;
  } cases[] = {{0, 9, 0},   {9, 9, 255}, {1, 16, 64}, {4, 16, 128},       {1, 1600, 6},
               {1, 4, 128}, {0, 1, 0},   {1, 1, 255}, {1, 1ull << 40, 0}, {3, 4, 221}};
  for (const auto& c : cases)
    EXPECT_EQ(darknessOf(c.dark, c.pixels), c.darkness) << c.dark << " of " << c.pixels;
}

/// An image drawn as a StripBuffer holds it, with rows of every kind the counting meets:
/// blank, full, runs across word and cell edges, scattered pixels; the padding bits set.
struct DrawnImage {
  std::uint32_t width, height;
  std::size_t rowBytes;
  std::vector<unsigned char> bits;

  DrawnImage(std::uint32_t width, std::uint32_t height, unsigned seed)
      : width(width), height(height), rowBytes((width + 7) / 8), bits(rowBytes * height) {
    std::mt19937 random(seed);
    for (std::uint32_t y = 0; y < height; ++y) {
      const unsigned kind = random() % 4;
      for (std::uint32_t x = 0; x < rowBytes * 8; ++x) {
        bool dark = x >= width;
        if (kind == 1) dark = true;
        if (kind == 2) dark = dark || (x + y) % 97 < 41;
        if (kind == 3) dark = dark || random() % 5 == 0;
        if (dark) bits[y * rowBytes + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
      }
    }
  }
  bool dark(std::uint32_t x, std::uint32_t y) const {
    return (bits[y * rowBytes + x / 8] & (0x80 >> (x % 8))) != 0;
  }
};

/// The picture computed the plain way: the image transformed pixel by pixel, as the
/// output writes it, then every block of its pixels counted.
std::vector<std::uint8_t> plainPicture(const DrawnImage& img, const ImageTransform& t,
                                       std::uint32_t longest, bool countsClear) {
  const bool swap = t.swapsAxes();
  const std::uint32_t w = swap ? img.height : img.width;
  const std::uint32_t h = swap ? img.width : img.height;
  const PreviewScale s = previewScaleFor(w, h, longest);
  std::vector<std::uint64_t> dark(std::size_t{s.width} * s.height), all(dark.size());
  for (std::uint32_t v = 0; v < h; ++v) {
    for (std::uint32_t u = 0; u < w; ++u) {
      std::uint32_t c = swap ? v : u, r = swap ? u : v;
      if (t.reversesColumns()) c = img.width - 1 - c;
      if (t.reversesRows()) r = img.height - 1 - r;
      const std::size_t cell = std::size_t{v / s.factor} * s.width + u / s.factor;
      dark[cell] += img.dark(c, r) != countsClear;
      ++all[cell];
    }
  }
  std::vector<std::uint8_t> picture;
  for (std::size_t i = 0; i < dark.size(); ++i) picture.push_back(darknessOf(dark[i], all[i]));
  return picture;
}

/// The picture gathered from strips of `stripRows` rows, each added in bands of
/// `bandRows`, the bands in the order `order` gives and on `threads` threads at once.
std::vector<std::uint8_t> gatheredPicture(const DrawnImage& img, const PictureCells& cells,
                                          std::uint32_t stripRows, std::uint32_t bandRows,
                                          unsigned seed, unsigned threads = 1) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> bands;
  for (std::uint32_t top = 0; top < img.height; top += stripRows) {
    const std::uint32_t lines = std::min(stripRows, img.height - top);
    for (std::uint32_t done = 0; done < lines; done += bandRows)
      bands.emplace_back(top + done, std::min(bandRows, lines - done));
  }
  std::shuffle(bands.begin(), bands.end(), std::mt19937(seed));
  CoverageMap map(cells);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (std::size_t i = t; i < bands.size(); i += threads)
        map.add(bands[i].first, img.bits.data() + bands[i].first * img.rowBytes, bands[i].second,
                img.rowBytes);
    });
  }
  for (std::thread& w : workers) w.join();
  return map.picture();
}

// Every orientation, factors below and above a word, sides that are and are not
// multiples of the factor, strips shorter and taller than a cell, counted dark or clear,
// rows added in any order: the picture gathered is the plain one of the written image.
TEST(Coverage, GatheredFromStripsIsThePictureOfTheWrittenImage) {
  const struct {
    std::uint32_t width, height, longest, stripRows, bandRows;
  } sizes[] = {{1, 1, 1200, 1, 1},
               {64, 9, 1200, 4, 3},
               {200, 130, 7, 16, 5},
               {1000, 301, 10, 512, 100},
               {1000, 301, 10, 1, 1},
               {257, 2000, 20, 33, 33},
               {130, 45, 3, 45, 2},
               {65, 66, 1, 10, 10},
               // Rows of many words, counted word column by word column where the
               // processor can (factors about a word, rows not a whole number of words),
               // and run by run where words meet many cells.
               {1500, 70, 24, 20, 7},
               {2003, 90, 31, 64, 64},
               {1030, 130, 16, 9, 4},
               {4100, 40, 185, 40, 3},
               {1408, 50, 64, 50, 50},
               {1500, 90, 100, 30, 7},
               {2100, 60, 300, 60, 60}};
  const ImageTransform transforms[] = {{false, false, 0},   {true, false, 0},   {false, true, 0},
                                       {true, true, 0},     {false, false, 90}, {false, false, 180},
                                       {false, false, 270}, {true, false, 90},  {false, true, 270}};
  unsigned seed = 1;
  for (const auto& s : sizes) {
    const DrawnImage img(s.width, s.height, seed++);
    for (const ImageTransform& t : transforms) {
      for (const bool clear : {false, true}) {
        const PictureCells cells(s.width, s.height, t, s.longest, clear);
        ASSERT_EQ(gatheredPicture(img, cells, s.stripRows, s.bandRows, seed),
                  plainPicture(img, t, s.longest, clear))
            << s.width << " x " << s.height << " to " << s.longest << ", strips of " << s.stripRows
            << ", mirror " << t.mirrorX << t.mirrorY << ", rotation " << t.rotation
            << (clear ? ", clear" : "");
      }
    }
  }
}

// Rows added by several threads at once, cell rows shared between their bands.
TEST(Coverage, RowsAddedOnSeveralThreadsAtOnceGiveThePicture) {
  const DrawnImage img(3000, 4000, 99);
  const ImageTransform none;
  const PictureCells cells(3000, 4000, none, 120);
  EXPECT_EQ(gatheredPicture(img, cells, 512, 37, 5, 8), plainPicture(img, none, 120, false));
}

}  // namespace
