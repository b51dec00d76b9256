#include "output/image_transform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "output/image_output.h"
#include "test_util.h"

namespace {

/// Writes the rows of `image` (`width` pixels each, bytesPerRow bytes) through an
/// ImageOutput with `transform`, in strips of `rowsPerStrip` rows, and reads it back.
TiffImage transformed(const TempDir& dir, const std::vector<std::uint8_t>& image,
                      std::uint32_t width, std::uint32_t height, const ImageTransform& transform,
                      unsigned char background) {
  const std::uint32_t rowsPerStrip = 5;
  const std::size_t bytesPerRow = (width + 7) / 8;
  TiffSettings rendered;
  rendered.imageWidth = width;
  rendered.imageHeight = height;
  rendered.rowsPerStrip = rowsPerStrip;
  rendered.compression = COMPRESSION_NONE;  // padding bits read back as written
  ImageOutput output(dir.file("out.tif"), rendered, transform, 6, background);
  for (std::uint32_t k = 0; k * rowsPerStrip < height; ++k) {
    const std::uint32_t lines = std::min(rowsPerStrip, height - k * rowsPerStrip);
    output.writeStrip(k, image.data() + std::size_t{k} * rowsPerStrip * bytesPerRow,
                      lines * bytesPerRow);
  }
  output.close();
  return readTiff(dir.file("out.tif"));
}

/// Random rows whose padding bits hold the background, as the renderer leaves them.
std::vector<std::uint8_t> randomImage(std::uint32_t width, std::uint32_t height,
                                      unsigned char background) {
  const std::size_t bytesPerRow = (width + 7) / 8;
  std::vector<std::uint8_t> image(bytesPerRow * height);
  std::srand(7);
  for (std::uint8_t& b : image) b = static_cast<std::uint8_t>(std::rand());
  const unsigned pad = static_cast<unsigned>(bytesPerRow * 8 - width);
  const unsigned char padMask = static_cast<unsigned char>((1u << pad) - 1);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t& last = image[(y + 1) * bytesPerRow - 1];
    last = static_cast<std::uint8_t>((last & ~padMask) | (background & padMask));
  }
  return image;
}

// Widths and heights off the byte grid, strips of 5 rows in and 6 out, rows of one and of
// several column bands in the scratch file: a quarter turn and back, and a mirror twice,
// give back every byte, padding bits included.
TEST(ImageTransform, TurnsAndMirrorsUndoThemselves) {
  const struct {
    const char* name;
    const char* mirror;
    const char* there;
    const char* back;
  } cases[] = {{"quarter turn and back", nullptr, "90", "270"},
               {"half turns", nullptr, "180", "180"},
               {"mirror x twice", "x", nullptr, nullptr},
               {"mirror xy twice", "xy", nullptr, nullptr},
               {"mirrored turn", "y", "90", "90"}};
  const struct {
    std::uint32_t width;
    std::uint32_t height;
  } sizes[] = {{21, 13}, {1100, 13}};
  for (const auto& size : sizes) {
    for (const unsigned char background : {0x00, 0xFF}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (background ? " on dark" : " on light") + ", " +
                     std::to_string(size.width) + " wide");
        TempDir dir;
        const std::uint32_t width = size.width, height = size.height;
        const std::vector<std::uint8_t> image = randomImage(width, height, background);
        ImageTransform there, back;
        if (c.mirror) {
          ASSERT_TRUE(mirrorByName(c.mirror, there) && mirrorByName(c.mirror, back));
        }
        if (c.there) {
          ASSERT_TRUE(rotationByName(c.there, there) && rotationByName(c.back, back));
        }
        const TiffImage once = transformed(dir, image, width, height, there, background);
        ASSERT_TRUE(once.ok);
        const bool quarter = there.swapsAxes();
        EXPECT_EQ(once.width, quarter ? height : width);
        EXPECT_EQ(once.height, quarter ? width : height);
        EXPECT_EQ(once.rowsPerStrip, quarter ? 6u : 5u);
        if (there.rotation == 90 && !there.mirrorY) {
          // Counter-clockwise: output (u, v) is input (width - 1 - v, u).
          const auto in = [&](std::uint32_t x, std::uint32_t y) {
            return (image[y * ((width + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
          };
          for (std::uint32_t v = 0; v < once.height; ++v)
            for (std::uint32_t u = 0; u < once.width; ++u)
              ASSERT_EQ(once.dark(u, v), in(width - 1 - v, u) == 1) << u << ", " << v;
        }
        const TiffImage twice =
            transformed(dir, once.data, once.width, once.height, back, background);
        EXPECT_EQ(twice.data, image);
      }
    }
  }
}

TEST(ImageTransform, NamesAreExact) {
  ImageTransform t;
  EXPECT_TRUE(mirrorByName("xy", t));
  EXPECT_TRUE(t.mirrorX && t.mirrorY);
  EXPECT_TRUE(rotationByName("270", t));
  EXPECT_EQ(t.rotation, 270);
  for (const char* bad : {"", "X", "yx", "xx", "90 "}) EXPECT_FALSE(mirrorByName(bad, t)) << bad;
  for (const char* bad : {"", "0", "360", "-90", "90.0", "+90"})
    EXPECT_FALSE(rotationByName(bad, t)) << bad;
}

}  // namespace
