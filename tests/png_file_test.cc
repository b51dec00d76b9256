#include "output/png_file.h"

#include <gtest/gtest.h>
#include <png.h>

#include <memory>
#include <string>
#include <vector>

#include "output/joined_png_file.h"
#include "output/strip_deflater.h"
#include "test_util.h"

namespace {

/// Row y of the 1-bit test image as a StripBuffer holds it (a set bit is dark), padding
/// bits set so that they must not become pixels: a diagonal dot and a run whose length
/// varies with the row.
std::vector<unsigned char> patternRows(std::uint32_t width, std::uint32_t height) {
  const std::size_t rowBytes = (std::size_t{width} + 7) / 8;
  std::vector<unsigned char> rows(rowBytes * height, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    unsigned char* row = rows.data() + y * rowBytes;
    const auto set = [&](std::uint32_t x) {
      row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    };
    set(y % width);
    for (std::uint32_t x = 0; x < (y * 7) % width; ++x) set((x + width / 2) % width);
    for (std::uint32_t x = width; x < rowBytes * 8; ++x) set(x);
  }
  return rows;
}

bool patternDark(const std::vector<unsigned char>& rows, std::uint32_t width, std::uint32_t x,
                 std::uint32_t y) {
  return (rows[y * ((width + 7) / 8) + x / 8] & (0x80 >> (x % 8))) != 0;
}

void expectPattern(const PngImage& img, const std::vector<unsigned char>& rows, std::uint32_t width,
                   std::uint32_t height) {
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(img.width, width);
  EXPECT_EQ(img.height, height);
  EXPECT_EQ(img.bitDepth, 1);
  EXPECT_EQ(img.colourType, PNG_COLOR_TYPE_GRAY);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      ASSERT_EQ(img.dark(x, y), patternDark(rows, width, x, y)) << x << ", " << y;
}

PngSettings bilevel(std::uint32_t width, std::uint32_t height, double xDpi = 2400.0,
                    double yDpi = 2400.0) {
  PngSettings s;
  s.width = width;
  s.height = height;
  s.xDpi = xDpi;
  s.yDpi = yDpi;
  return s;
}

/// Writes `rows` through a JoinedPngFile as a sink: strips of `stripRows` rows, each
/// encoded by a worker's encoder in bands of `bandRows` rows.
void writeJoined(const std::string& path, const std::vector<unsigned char>& rows,
                 const PngSettings& settings, std::uint32_t stripRows, std::uint32_t bandRows) {
  const std::size_t rowBytes = settings.rowBytes();
  JoinedPngFile png(path, settings);
  const std::unique_ptr<RowEncoder> encoder = png.newEncoder();
  unsigned k = 0;
  for (std::uint32_t top = 0; top < settings.height; top += stripRows, ++k) {
    const std::uint32_t lines = std::min(stripRows, settings.height - top);
    std::vector<std::vector<unsigned char>> bands;
    for (std::uint32_t done = 0; done < lines; done += bandRows) {
      bands.emplace_back();
      encoder->encode(rows.data() + (top + done) * rowBytes, rowBytes,
                      std::min(bandRows, lines - done), bands.back());
    }
    std::vector<unsigned char> strip;
    for (const std::vector<unsigned char>& band : bands)
      strip.insert(strip.end(), band.begin(), band.end());
    png.write(k, strip.data(), strip.size());
  }
  png.close();
}

class PngFileTest : public testing::Test {
 protected:
  TempDir dir;
  std::string path = dir.file("out.png");
};

// libpng's writer: the three kinds of pixels read back with their header and resolution;
// a 1-bit image stores dark as black.
TEST_F(PngFileTest, EveryKindReadsBackWithItsPixelsAndResolution) {
  const struct {
    PngPixels pixels;
    int bitDepth;
    int colourType;
  } cases[] = {{PngPixels::Bilevel, 1, PNG_COLOR_TYPE_GRAY},
               {PngPixels::Grey, 8, PNG_COLOR_TYPE_GRAY},
               {PngPixels::Rgb, 8, PNG_COLOR_TYPE_RGB}};
  const std::uint32_t width = 21, height = 40;
  for (const auto& c : cases) {
    PngSettings settings = bilevel(width, height, 2400.0, 1200.0);
    settings.pixels = c.pixels;
    std::vector<unsigned char> rows = patternRows(width, height);
    if (c.pixels != PngPixels::Bilevel) {
      rows.resize(settings.rowBytes() * height);
      for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<unsigned char>(i * 37);
    }
    {
      PngFile png(path, settings);
      png.writeRows(rows.data(), 15, settings.rowBytes());
      png.writeRows(rows.data() + 15 * settings.rowBytes(), height - 15, settings.rowBytes());
      png.close();
    }
    const PngImage img = readPng(path);
    ASSERT_TRUE(img.ok);
    EXPECT_EQ(img.bitDepth, c.bitDepth);
    EXPECT_EQ(img.colourType, c.colourType);
    EXPECT_TRUE(img.hasPhysical);
    EXPECT_EQ(img.unit, PNG_RESOLUTION_METER);
    // 2400 dpi is 94488 pixels per metre, read back as 2399.995 dpi.
    EXPECT_EQ(img.xPixelsPerUnit, 94488u);
    EXPECT_EQ(img.yPixelsPerUnit, 47244u);
    if (c.pixels == PngPixels::Bilevel)
      expectPattern(img, rows, width, height);
    else
      EXPECT_EQ(img.data, rows);
  }
}

// Strips deflated apart in bands and joined read back as the image, whatever the strip
// and band heights.
TEST_F(PngFileTest, JoinedStripsReadBackAsTheImageWhateverTheBands) {
  const std::uint32_t width = 70, height = 1000;
  const std::vector<unsigned char> rows = patternRows(width, height);
  const PngSettings settings = bilevel(width, height, 1000.0, 300.0);
  const struct {
    std::uint32_t stripRows;
    std::uint32_t bandRows;
  } cases[] = {{1, 1}, {7, 3}, {512, 512}, {512, 100}, {1000, 1}, {4000, 999}};
  for (const auto& c : cases) {
    writeJoined(path, rows, settings, c.stripRows, c.bandRows);
    const PngImage img = readPng(path);
    expectPattern(img, rows, width, height);
    EXPECT_EQ(img.xPixelsPerUnit, 39370u);
    EXPECT_EQ(img.yPixelsPerUnit, 11811u);
  }
}

// Strips deflated by the file itself give the file of strips deflated by a worker's
// encoder in one band.
TEST_F(PngFileTest, StripsDeflatedByTheFileGiveTheSameFile) {
  const std::uint32_t width = 33, height = 300;
  const std::vector<unsigned char> rows = patternRows(width, height);
  writeJoined(path, rows, bilevel(width, height), 128, 128);
  const std::string elsewhere = slurp(path);
  {
    JoinedPngFile png(path, bilevel(width, height));
    for (std::uint32_t top = 0; top < height; top += 128)
      png.writeStrip(rows.data() + top * 5, std::min(128u, height - top), 5);
    png.close();
  }
  EXPECT_EQ(slurp(path), elsewhere);
}

// Encoded bytes that are not segments are refused, not written as if they were.
TEST_F(PngFileTest, BytesThatAreNotSegmentsAreRefused) {
  const std::vector<unsigned char> rows = patternRows(16, 4);
  JoinedPngFile png(path, bilevel(16, 4));
  std::vector<unsigned char> encoded;
  png.newEncoder()->encode(rows.data(), 2, 4, encoded);
  encoded.pop_back();
  EXPECT_EQ(fatalErrorOf([&] { png.write(0, encoded.data(), encoded.size()); }),
            (FatalReport{"cannot write output file '" + path + "'", FatalError::RUN_ERROR}));
}

// Rows past libpng's default limit of a million pixels, in both writers.
TEST_F(PngFileTest, RowsWiderThanAMillionPixelsAreWritten) {
  const std::uint32_t width = 1200003, height = 3;
  const std::vector<unsigned char> rows = patternRows(width, height);
  const PngSettings settings = bilevel(width, height);
  for (const bool joined : {false, true}) {
    if (joined) {
      writeJoined(path, rows, settings, 2, 2);
    } else {
      PngFile png(path, settings);
      png.writeRows(rows.data(), height, settings.rowBytes());
      png.close();
    }
    expectPattern(readPng(path), rows, width, height);
  }
}

// A write that fails, a stream short of rows and an output that cannot be created are
// reported, and leave no file under the output's name.
TEST_F(PngFileTest, FailuresAreReportedAndLeaveNoFile) {
  const std::uint32_t width = 16, height = 4;
  const std::vector<unsigned char> rows = patternRows(width, height);
  EXPECT_EQ(fatalErrorOf([&] {
              JoinedPngFile png(path, bilevel(width, height));
              png.writeStrip(rows.data(), height - 1, 2);
              png.close();
            }),
            (FatalReport{"cannot write output file '" + path + "'", FatalError::RUN_ERROR}));
  EXPECT_EQ(dir.names(), std::vector<std::string>{});
  const std::string missing = dir.file("no/such/dir.png");
  for (const bool joined : {false, true})
    EXPECT_EQ(
        fatalErrorOf([&] {
          if (joined)
            JoinedPngFile(missing, bilevel(width, height));
          else
            PngFile(missing, bilevel(width, height));
        }),
        (FatalReport{"error creating output file '" + missing, FatalError::OUTPUT_NOT_CREATED}));
  for (const bool joined : {false, true}) {
    EXPECT_EQ(fatalErrorOf([&] {
                if (joined) {
                  JoinedPngFile png("/dev/full", bilevel(width, height));
                  png.writeStrip(rows.data(), height, 2);
                  png.close();
                } else {
                  PngFile png("/dev/full", bilevel(width, height));
                  png.writeRows(rows.data(), height, 2);
                  png.close();
                }
              }),
              (FatalReport{"cannot write output file '/dev/full'", FatalError::RUN_ERROR}));
  }
}

}  // namespace
