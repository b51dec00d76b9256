// The width and spacing check's rule on small images: the opening against its definition,
// and the findings of synthetic features.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "output/bitmap.h"
#include "raster/bit_plane.h"
#include "raster/check_disc.h"
#include "raster/check_finding.h"
#include "raster/check_strips.h"
#include "raster/disc_opening.h"
#include "raster/word_changes.h"

namespace {

/// A picture of `width` x `height` pixels with random rectangles and blobs of dark.
std::vector<std::vector<bool>> randomPicture(std::uint32_t width, int height, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::vector<bool>> picture(height, std::vector<bool>(width, false));
  // About one feature per 4 columns.
  for (int k = 0; k < std::max(12, static_cast<int>(width / 4)); ++k) {
    const int x0 = static_cast<int>(random() % width), y0 = static_cast<int>(random() % height);
    // Some wide enough for words of one value throughout, inside and between them.
    const int w = 1 + static_cast<int>(random() % (k % 3 == 0 ? 400 : 40));
    const int h = 1 + static_cast<int>(random() % 30);
    for (int y = y0; y < std::min(height, y0 + h); ++y)
      for (int x = x0; x < std::min<int>(width, x0 + w); ++x) picture[y][x] = (k % 4) != 3;
  }
  // Edges at every offset from every word boundary, where the work on the words splits:
  // from each boundary a stair of runs whose ends move a pixel a row.
  for (std::uint32_t x0 = 64; x0 + 200 < width; x0 += 64)
    for (int y = 0; y < height; ++y) {
      const int from = static_cast<int>(x0) + y % 24 - 12;
      for (int x = from; x < from + 20 + y % 7; ++x) picture[y][x] = !picture[y][x];
    }
  return picture;
}

/// The opening by its definition: a pixel of the class is kept when some anchor whose disc
/// holds it has a disc of nothing but the class. Beyond the picture lies `outside`. Counts
/// along the rows keep it quick enough for wide pictures and large discs.
std::vector<std::vector<bool>> openedByDefinition(const std::vector<std::vector<bool>>& picture,
                                                  bool light, bool outside, const CheckDisc& disc) {
  const int height = static_cast<int>(picture.size());
  const int width = static_cast<int>(picture[0].size());
  // Every anchor within a span of the picture, and every pixel of its disc.
  const int reach = 2 * disc.span;
  const int rows = height + 2 * reach, columns = width + 2 * reach;
  // before[y][x]: the pixels of the class left of x in row y, both from -reach.
  std::vector<std::vector<int>> before(rows, std::vector<int>(columns + 1, 0));
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) {
      const int px = x - reach, py = y - reach;
      const bool dark = px < 0 || py < 0 || px >= width || py >= height ? outside : picture[py][px];
      before[y][x + 1] = before[y][x] + (dark != light ? 1 : 0);
    }
  // Each fitting anchor adds one along each row of its disc, from the chord's left end
  // and takes it away after its right end.
  std::vector<std::vector<int>> covers(rows, std::vector<int>(columns + 1, 0));
  for (int ay = disc.span; ay + disc.span < rows; ++ay)
    for (int ax = disc.span; ax + disc.span < columns; ++ax) {
      bool fits = true;
      for (const CheckDisc::Chord& c : disc.chords) {
        const auto& row = before[ay + c.dy];
        fits = fits && row[ax + c.right + 1] - row[ax + c.left] == c.right - c.left + 1;
      }
      if (!fits) continue;
      for (const CheckDisc::Chord& c : disc.chords) {
        ++covers[ay + c.dy][ax + c.left];
        --covers[ay + c.dy][ax + c.right + 1];
      }
    }
  std::vector<std::vector<bool>> opened(height, std::vector<bool>(width, false));
  for (int y = 0; y < height; ++y) {
    int count = 0;
    for (int x = 0; x < columns; ++x) {
      count += covers[y + reach][x];
      if (x >= reach && x < reach + width) opened[y][x - reach] = count > 0;
    }
  }
  return opened;
}

TEST(CheckRule, DiscSpansTheCeilingOfItsDiameterOnBothAxes) {
  for (double diameter : {0.5, 1.0, 1.5, 2.0, 2.5, 4.0, 9.05, 9.449, 10.0, 10.5, 70.3}) {
    SCOPED_TRACE(diameter);
    const CheckDisc disc(diameter);
    const int span = static_cast<int>(std::ceil(diameter));
    EXPECT_EQ(disc.lastRow() - disc.firstRow() + 1, span);
    int left = 0, right = 0;
    for (const CheckDisc::Chord& c : disc.chords) {
      left = std::min(left, c.left);
      right = std::max(right, c.right);
    }
    EXPECT_EQ(right - left + 1, span);
  }
}

TEST(CheckRule, OpeningIsTheUnionOfTheDiscsThatFit) {
  const int height = 60;
  // The widest picture spans two of the stretches of columns that the opening works on
  // at a time.
  for (std::uint32_t width : {200u, 700u, 20000u})
    for (double diameter : {1.0, 2.0, 3.0, 4.7, 9.449, 10.0, 70.3}) {
      for (bool light : {false, true}) {
        for (bool outside : {false, true}) {
          SCOPED_TRACE(::testing::Message()
                       << width << " wide, " << diameter << (light ? " light" : " dark")
                       << (outside ? " outside dark" : ""));
          const CheckDisc disc(diameter);
          const auto picture = randomPicture(width, height, static_cast<unsigned>(diameter * 10));
          const int reach = 2 * disc.span + 4;
          BitPlane image(width, reach);
          const int margin = disc.span;
          image.resize(-margin, height + 2 * margin, outside);
          image.fillOutside(image.firstRow(), image.lastRow());
          for (int y = 0; y < height; ++y) {
            std::uint64_t* row = image.row(y);
            for (std::uint32_t x = 0; x < width; ++x) {
              const std::uint64_t bit = std::uint64_t{1} << (63 - x % 64);
              row[x / 64] = picture[y][x] ? row[x / 64] | bit : row[x / 64] & ~bit;
            }
          }
          BitPlane opened(width, reach);
          opened.resize(0, height, outside != light);
          DiscOpening opening(disc, width, reach);
          WordChanges changes;
          changes.compute(image);
          opening.open(image, changes.sets(), light, 0, height - 1, opened);
          const auto expected = openedByDefinition(picture, light, outside, disc);
          int wrong = 0;
          for (int y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
              wrong += opened.test(x, y) != expected[y][x] ? 1 : 0;
          EXPECT_EQ(wrong, 0);
        }
      }
    }
}

TEST(CheckRule, SquareSearchFindsTheSetPixelsWithinReach) {
  // Reaches within a word, of a word, and over several.
  for (int r : {1, 5, 63, 64, 65, 130}) {
    SCOPED_TRACE(::testing::Message() << "reach " << r);
    const std::uint32_t width = 700;
    const int height = 2 * r + 6;
    BitPlane plane(width, r + 64);
    plane.resize(0, height, false);
    plane.fillOutside(0, height - 1);
    std::mt19937 random(static_cast<unsigned>(r));
    // Sparse enough that many pixels have none within reach.
    for (int k = 0; k < 4 + 200 / r; ++k) {
      const std::uint32_t x = random() % width;
      const auto y = static_cast<int>(random() % height);
      plane.row(y)[x / 64] |= std::uint64_t{1} << (63 - x % 64);
    }
    int wrong = 0;
    for (int y = r; y < height - r; ++y)
      for (std::uint32_t w = 0; w < (width + 63) / 64; ++w) {
        const std::uint64_t near = plane.setWithin(y, w, r);
        for (int b = 0; b < 64; ++b) {
          const std::int64_t x = 64 * std::int64_t{w} + b;
          bool expected = false;
          for (int dy = -r; dy <= r && !expected; ++dy)
            for (std::int64_t dx = -r; dx <= r && !expected; ++dx)
              expected = x + dx >= 0 && x + dx < width && plane.test(x + dx, y + dy);
          wrong += ((near >> (63 - b)) & 1) != (expected ? 1u : 0u) ? 1 : 0;
        }
      }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace

namespace {

/// The findings of both checks over `picture`, drawn from it in bands of `bandRows`.
std::vector<Finding> checkPicture(const std::vector<std::vector<bool>>& picture, unsigned jobs,
                                  std::uint32_t bandRows) {
  const auto width = static_cast<std::uint32_t>(picture[0].size());
  const auto height = static_cast<std::uint32_t>(picture.size());
  const CheckedImage image{
      width, height, false, [&](std::uint32_t first, std::uint32_t count, StripBuffer& rows) {
        for (std::uint32_t r = 0; r < count; ++r) {
          unsigned char* row = rows.bitmap.data() + std::size_t{r} * rows.bytesPerScanline;
          std::fill(row, row + rows.bytesPerScanline, 0);
          for (std::uint32_t x = 0; x < width; ++x)
            if (picture[first + r][x]) row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
      }};
  return checkImage(image, CheckSizes{7.5, 6}, jobs, nullptr, bandRows);
}

TEST(CheckRule, FindingsAreTheSameForEveryBandHeightAndJobCount) {
  // Random blocks, thin lines across many bands and diagonal slivers, and short necks
  // between blocks, which only their two stretches of edge make findings.
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    auto picture = randomPicture(300, 240, seed);
    std::mt19937 random(seed);
    const auto fill = [&](int x0, int y0, int w, int h, bool dark) {
      for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) picture[y][x] = dark;
    };
    for (int k = 0; k < 4; ++k) {
      const int x = 20 + 60 * k, y = 30 + 45 * k;
      fill(x - 8, y - 8, 56, 36, false);
      fill(x - 4, y - 4, 20, 20 + k, true);
      fill(x + 20, y - 4, 20, 20 + k, true);
      fill(x + 16, y + 3 + k, 4, 3 + k % 2, true);
    }
    for (int k = 0; k < 8; ++k) {
      const int x = static_cast<int>(random() % 280), w = 1 + static_cast<int>(random() % 6);
      for (int y = 0; y < 240; ++y)
        for (int dx = 0; dx < w; ++dx) picture[y][(x + dx + y / (k + 2)) % 300] = k % 2 == 0;
    }
    const std::vector<Finding> whole = checkPicture(picture, 1, 240);
    EXPECT_GT(whole.size(), 10u);
    for (std::uint32_t rows : {1u, 5u, 13u, 40u})
      for (unsigned jobs : {1u, 4u}) {
        SCOPED_TRACE(::testing::Message() << rows << " rows a band, " << jobs << " jobs");
        const std::vector<Finding> banded = checkPicture(picture, jobs, rows);
        ASSERT_EQ(banded.size(), whole.size());
        for (std::size_t i = 0; i < whole.size(); ++i) {
          EXPECT_EQ(banded[i].kind, whole[i].kind) << i;
          EXPECT_EQ(banded[i].inLight, whole[i].inLight) << i;
          EXPECT_EQ(banded[i].value, whole[i].value) << i;
          EXPECT_EQ(banded[i].box.minx, whole[i].box.minx) << i;
          EXPECT_EQ(banded[i].box.miny, whole[i].box.miny) << i;
          EXPECT_EQ(banded[i].box.maxx, whole[i].box.maxx) << i;
          EXPECT_EQ(banded[i].box.maxy, whole[i].box.maxy) << i;
        }
      }
  }
}

}  // namespace
