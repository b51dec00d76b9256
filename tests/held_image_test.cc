// The image held for a quarter turn: the run codec, the tiles in memory and in the scratch
// file, and the rows turned from them.
#include "output/held_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "output/image_transform.h"
#include "output/run_codec.h"
#include "output/turned_image.h"
#include "test_util.h"

namespace {

/// Bytes of long runs of 0x00 and 0xFF between short stretches of other values.
std::vector<unsigned char> runsAndLiterals(std::size_t n, unsigned seed) {
  std::srand(seed);
  std::vector<unsigned char> bytes;
  while (bytes.size() < n) {
    const int kind = std::rand() % 3;
    const std::size_t length = 1 + static_cast<std::size_t>(std::rand() % (kind == 2 ? 9 : 300));
    for (std::size_t i = 0; i < length && bytes.size() < n; ++i)
      bytes.push_back(kind == 0   ? 0x00
                      : kind == 1 ? 0xFF
                                  : static_cast<unsigned char>(std::rand()));
  }
  return bytes;
}

TEST(RunCodec, DecodesWhatWasAppendedInPiecesAndJoinedStreams) {
  for (const std::size_t n :
       {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{20000}}) {
    SCOPED_TRACE(n);
    const std::vector<unsigned char> bytes = runsAndLiterals(n, static_cast<unsigned>(n));
    RunEncoder encoder;
    // Pieces of every size from 1 up: runs go on across them.
    for (std::size_t from = 0, size = 1; from < n; from += size, ++size)
      encoder.append(bytes.data() + from, std::min(size, n - from));
    std::vector<unsigned char> stream = encoder.finish();
    std::vector<unsigned char> decoded(n);
    ASSERT_TRUE(decodeRuns(stream.data(), stream.size(), decoded.data(), n));
    EXPECT_EQ(decoded, bytes);
    // A stream decodes only to its own length, and not when cut short.
    std::vector<unsigned char> longer(n + 1);
    EXPECT_FALSE(decodeRuns(stream.data(), stream.size(), longer.data(), n + 1));
    EXPECT_FALSE(decodeRuns(stream.data(), stream.size() - 1, decoded.data(), n));
    // Two streams one after the other decode to both.
    encoder.append(bytes.data(), n);
    const std::vector<unsigned char> second = encoder.finish();
    stream.insert(stream.end(), second.begin(), second.end());
    std::vector<unsigned char> both(2 * n);
    ASSERT_TRUE(decodeRuns(stream.data(), stream.size(), both.data(), 2 * n));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), both.begin() + static_cast<long>(n)));
  }
  // A long run of one value, appended in pieces, is one token and known as such.
  RunEncoder encoder;
  const std::vector<unsigned char> ones(100000, 0xFF);
  for (int i = 0; i < 10; ++i) encoder.append(ones.data(), 10000);
  const std::vector<unsigned char> stream = encoder.finish();
  EXPECT_LT(stream.size(), 5u);
  unsigned char value = 0;
  EXPECT_TRUE(isSingleRun(stream.data(), stream.size(), 100000, value));
  EXPECT_EQ(value, 0xFF);
  EXPECT_FALSE(isSingleRun(stream.data(), stream.size(), 99999, value));
}

/// Random rows whose padding bits hold the background, as the painter leaves them.
std::vector<unsigned char> drawnImage(std::uint32_t width, std::uint32_t height,
                                      unsigned char background) {
  const std::size_t bytesPerRow = (width + 7) / 8;
  std::vector<unsigned char> image = runsAndLiterals(bytesPerRow * height, width + height);
  const unsigned pad = static_cast<unsigned>(bytesPerRow * 8 - width);
  const unsigned char padMask = static_cast<unsigned char>((1u << pad) - 1);
  for (std::uint32_t y = 0; y < height; ++y) {
    unsigned char& last = image[(y + 1) * bytesPerRow - 1];
    last = static_cast<unsigned char>((last & ~padMask) | (background & padMask));
  }
  return image;
}

bool bit(const std::vector<unsigned char>& rows, std::size_t bytesPerRow, std::size_t x,
         std::size_t y) {
  return (rows[y * bytesPerRow + x / 8] >> (7 - x % 8)) & 1;
}

// Sizes off the byte grid, of one and of several bands and pieces, output strips of 512,
// 7 and 5000 rows; held in memory and, with no budget, all in the scratch file: every
// turned row is the drawn column, reversed with a flip, padded with the background.
TEST(HeldImage, TurnsTheTilesItHeldInMemoryOrOnDisk) {
  const struct {
    std::uint32_t width, height, outputRowsPerStrip;
  } sizes[] = {{21, 13, 512}, {1100, 1037, 512}, {1100, 1037, 7}, {700, 2000, 5000}};
  for (const auto& size : sizes) {
    for (const unsigned char background : {0x00, 0xFF}) {
      for (const bool flipY : {false, true}) {
        for (const std::uint64_t budget : {std::uint64_t{1} << 30, std::uint64_t{0}}) {
          SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + ", " +
                       std::to_string(size.outputRowsPerStrip) + " rows out" +
                       (flipY ? ", flipped" : "") + (budget ? ", in memory" : ", on disk"));
          TempDir dir;
          const TileGrid grid = TileGrid::of(size.width, size.height, size.outputRowsPerStrip);
          HeldImage held(std::size_t{grid.bands()} * grid.pieces(), budget, dir.path(),
                         dir.file("out.tif"));
          const std::size_t bytesPerRow = (size.width + 7) / 8;
          const std::vector<unsigned char> image = drawnImage(size.width, size.height, background);
          // Bands are coded in any order, each in pieces of rows drawn downward; flipped,
          // band b is the b-th from the bottom.
          BandHolder holder(grid, flipY);
          for (std::uint32_t b = grid.bands(); b-- > 0;) {
            const std::uint32_t lines = grid.rowsOf(b);
            const std::size_t top = flipY ? size.height - std::size_t{b} * grid.bandRows - lines
                                          : std::size_t{b} * grid.bandRows;
            const unsigned char* rows = image.data() + top * bytesPerRow;
            holder.append(rows, bytesPerRow, lines / 3);
            holder.append(rows + lines / 3 * bytesPerRow, bytesPerRow, lines - lines / 3);
            holder.finish(b, held);
          }
          EXPECT_EQ(held.bytesInMemory() > 0, budget > 0);
          EXPECT_EQ(held.bytesOnDisk() > 0, budget == 0);

          PieceTurner turner(grid, background);
          const std::size_t outBytes = turner.bytesPerRow();
          unsigned strips = 0;
          for (std::uint32_t p = 0; p < grid.pieces(); ++p) {
            EXPECT_EQ(grid.firstStripOf(p), strips);
            strips += grid.stripsOf(p);
            const std::uint32_t columns = grid.columnsOf(p);
            const unsigned char* turned = turner.turn(p, held);
            const std::vector<unsigned char> out(turned, turned + columns * outBytes);
            for (std::uint32_t v = 0; v < columns; ++v) {
              const std::size_t x = std::size_t{p} * grid.pieceColumns + v;
              for (std::size_t u = 0; u < outBytes * 8; ++u) {
                const bool expected =
                    u < size.height ? bit(image, bytesPerRow, x, flipY ? size.height - 1 - u : u)
                                    : background != 0;
                ASSERT_EQ(bit(out, outBytes, u, v), expected) << u << ", " << x;
              }
            }
          }
          EXPECT_EQ(strips, (size.width + size.outputRowsPerStrip - 1) / size.outputRowsPerStrip);
        }
      }
    }
  }
}

}  // namespace
