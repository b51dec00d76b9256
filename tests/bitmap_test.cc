#include "bitmap.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "test_util.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PLOTRAST_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PLOTRAST_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace {

using Bytes = std::vector<unsigned char>;

/// A strip of `rows` rows of an image `width` pixels wide, every byte `background`.
StripBuffer makeStrip(std::uint32_t width, std::uint32_t rows, unsigned char background) {
  StripBuffer strip;
  strip.allocate(width, rows);
  strip.fillRows(0, rows, background);
  return strip;
}

Bytes row(const StripBuffer& strip, int y) {
  const auto begin = strip.bitmap.begin() + y * strip.bytesPerScanline;
  return Bytes(begin, begin + strip.bytesPerScanline);
}

/// Points the descriptor that has `path` open at /dev/full, so the next write to the
/// file fails.
void makeWritesFail(const std::string& path) {
  const std::filesystem::path target = std::filesystem::canonical(path);
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec) == target) {
      ASSERT_GE(dup2(full, std::stoi(entry.path().filename().string())), 0);
      return;
    }
  }
  FAIL() << path << " is not open";
}

/// Rows decoded from each strip of `path`.
std::vector<std::uint32_t> stripRows(const std::string& path) {
  std::vector<std::uint32_t> rows;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return rows;
  const tmsize_t rowBytes = TIFFScanlineSize(tif);
  std::vector<unsigned char> buffer(TIFFStripSize(tif));
  for (std::uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
    const tmsize_t got = TIFFReadEncodedStrip(tif, s, buffer.data(), -1);
    rows.push_back(got < 0 ? 0 : static_cast<std::uint32_t>(got / rowBytes));
  }
  TIFFClose(tif);
  return rows;
}

TEST(BitmapNbitsTable, HoldsTheSetBitCountOfEveryByte) {
  EXPECT_EQ(nbitsTable[0x00], 0);
  EXPECT_EQ(nbitsTable[0xFF], 8);
  EXPECT_EQ(nbitsTable[0x80], 1);
  EXPECT_EQ(nbitsTable[0x01], 1);
  EXPECT_EQ(nbitsTable[0xA5], 4);
  EXPECT_EQ(nbitsTable[0x7F], 7);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(nbitsTable[i], __builtin_popcount(i)) << "byte " << i;
}

struct SpanCase {
  const char* name;
  unsigned char background;
  int x1;
  int x2;
  bool dark;
  Bytes expected;
};

class BitmapHorizontalLine : public testing::TestWithParam<SpanCase> {};

// Rows of 24 pixels: three bytes, no padding, so every bit of the result is checked.
TEST_P(BitmapHorizontalLine, ChangesExactlyTheSpanOfItsRow) {
  const SpanCase& c = GetParam();
  StripBuffer strip = makeStrip(24, 3, c.background);
  strip.horizontalLine(c.x1, c.x2, 1, c.dark);
  EXPECT_EQ(row(strip, 1), c.expected);
  const Bytes untouched(3, c.background);
  EXPECT_EQ(row(strip, 0), untouched);
  EXPECT_EQ(row(strip, 2), untouched);
}

INSTANTIATE_TEST_SUITE_P(
    Spans, BitmapHorizontalLine,
    testing::Values(SpanCase{"OnePixelSetsOneBit", 0x00, 3, 3, true, {0x10, 0x00, 0x00}},
                    SpanCase{"AcrossTwoBytes", 0x00, 2, 10, true, {0x3F, 0xE0, 0x00}},
                    SpanCase{"EndsInEitherOrder", 0x00, 10, 2, true, {0x3F, 0xE0, 0x00}},
                    SpanCase{"InsideOneByte", 0x00, 1, 6, true, {0x7E, 0x00, 0x00}},
                    SpanCase{"WholeFirstByte", 0x00, 0, 7, true, {0xFF, 0x00, 0x00}},
                    SpanCase{"OnByteBoundary", 0x00, 7, 8, true, {0x01, 0x80, 0x00}},
                    SpanCase{"InnerByteFilledWhole", 0x00, 6, 17, true, {0x03, 0xFF, 0xC0}},
                    SpanCase{"LastPixel", 0x00, 23, 23, true, {0x00, 0x00, 0x01}},
                    SpanCase{"ClearWholeRow", 0xFF, 0, 23, false, {0x00, 0x00, 0x00}},
                    SpanCase{"ClearOnePixel", 0xFF, 12, 12, false, {0xFF, 0xF7, 0xFF}},
                    SpanCase{"ClearAcrossBytes", 0xFF, 5, 19, false, {0xF8, 0x00, 0x0F}},
                    SpanCase{"DarkOnDarkKeepsDark", 0xFF, 4, 9, true, {0xFF, 0xFF, 0xFF}}),
    [](const testing::TestParamInfo<SpanCase>& info) { return std::string(info.param.name); });

TEST(BitmapStripBuffer, RowsAreWholeBytesOfTheWidth) {
  const struct {
    std::uint32_t width;
    int bytesPerScanline;
  } cases[] = {{1, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}, {4294967295u, 536870912}};
  for (const auto& c : cases) {
    StripBuffer strip;
    strip.allocate(c.width, 0);
    EXPECT_EQ(strip.bytesPerScanline, c.bytesPerScanline) << "width " << c.width;
  }
  StripBuffer strip;
  strip.allocate(9, 5);
  EXPECT_EQ(strip.bitmapBytes, 10u);
  EXPECT_EQ(strip.bitmap.size(), 10u);
}

TEST(BitmapStripBuffer, FillRowsTouchesOnlyThoseRows) {
  StripBuffer strip = makeStrip(12, 4, 0x00);
  strip.fillRows(1, 2, 0xA5);
  EXPECT_EQ(row(strip, 0), Bytes(2, 0x00));
  EXPECT_EQ(row(strip, 1), Bytes(2, 0xA5));
  EXPECT_EQ(row(strip, 2), Bytes(2, 0xA5));
  EXPECT_EQ(row(strip, 3), Bytes(2, 0x00));
}

TEST(BitmapStripBuffer, CountsDarkPixelsOfTheFirstRowsWithPadding) {
  // Width 9: seven padding bits per row, counted like pixels.
  StripBuffer strip = makeStrip(9, 4, 0xFF);
  EXPECT_EQ(strip.countDarkPixels(4), 4u * 2 * 8);
  EXPECT_EQ(strip.countDarkPixels(3), 3u * 2 * 8);
  EXPECT_EQ(strip.countDarkPixels(0), 0u);

  strip.fillRows(0, 4, 0x00);
  strip.horizontalLine(0, 8, 0, true);
  strip.horizontalLine(4, 4, 3, true);
  EXPECT_EQ(strip.countDarkPixels(4), 10u);
  EXPECT_EQ(strip.countDarkPixels(3), 9u);
}

TEST(BitmapStripBuffer, ImpossibleSizeIsAFatalError) {
#if PLOTRAST_SANITIZER_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator reports oversized requests instead of failing them";
#endif
  EXPECT_EQ(fatalErrorOf([] {
              StripBuffer strip;
              strip.allocate(4294967295u, 4294967295u);
            }),
            FatalReport{"cannot allocate memory"});
}

/// Writes an image through StripBuffer and TiffFile the way the renderer does.
class BitmapTiffFile : public testing::Test {
 protected:
  TempDir dir;
  std::string path = dir.file("out.tif");
};

TEST_F(BitmapTiffFile, WritesTheTagsAndStripsThatReadBack) {
  const std::uint32_t width = 20, height = 1000, rowsPerStrip = 512;
  {
    TiffFile tif(path, width, height, 2400.0, rowsPerStrip);
    StripBuffer strip = makeStrip(width, rowsPerStrip, 0x00);
    for (std::uint32_t k = 0; k * rowsPerStrip < height; ++k) {
      strip.fillRows(0, rowsPerStrip, 0x00);
      const std::uint32_t lines = std::min(rowsPerStrip, height - k * rowsPerStrip);
      for (std::uint32_t i = 0; i < lines; ++i) {
        const int y = static_cast<int>(k * rowsPerStrip + i);
        strip.horizontalLine(y % 20, y % 20, static_cast<int>(i), true);
        // Padding bits: set here, they must not become pixels.
        strip.horizontalLine(20, 23, static_cast<int>(i), true);
      }
      tif.writeStrip(k, strip.bitmap.data(), lines * strip.bytesPerScanline);
    }
    tif.close();
  }

  const TiffImage img = readTiff(path);
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(img.width, width);
  EXPECT_EQ(img.height, height);
  EXPECT_EQ(img.rowsPerStrip, rowsPerStrip);
  EXPECT_EQ(img.strips, 2u);
  EXPECT_EQ(img.compression, COMPRESSION_CCITTRLE);
  EXPECT_EQ(img.photometric, PHOTOMETRIC_MINISWHITE);
  EXPECT_EQ(img.planar, PLANARCONFIG_CONTIG);
  EXPECT_EQ(img.bitsPerSample, 1);
  EXPECT_EQ(img.resolutionUnit, RESUNIT_INCH);
  EXPECT_FLOAT_EQ(img.xResolution, 2400.0f);
  EXPECT_FLOAT_EQ(img.yResolution, 2400.0f);
  EXPECT_EQ(stripRows(path), (std::vector<std::uint32_t>{512, 488}));

  EXPECT_EQ(img.darkCount(), height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::string expected =
        std::string(y % 20, '.') + '#' + std::string(width - 1 - y % 20, '.');
    ASSERT_EQ(img.picture()[y], expected) << "row " << y;
  }
}

TEST_F(BitmapTiffFile, SingleStripHoldsEveryRow) {
  {
    TiffFile tif(path, 9, 3, 300.0, 3);
    StripBuffer strip = makeStrip(9, 3, 0x00);
    strip.horizontalLine(0, 8, 2, true);
    tif.writeStrip(0, strip.bitmap.data(), 3 * strip.bytesPerScanline);
    tif.close();
  }
  const TiffImage img = readTiff(path);
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(img.strips, 1u);
  EXPECT_FLOAT_EQ(img.xResolution, 300.0f);
  EXPECT_EQ(img.picture(), (std::vector<std::string>{".........", ".........", "#########"}));
}

TEST_F(BitmapTiffFile, UncreatableFileIsReportedOnStandardOutput) {
  for (const std::string& name : {dir.file("missing/out.tif"), std::string("/dev/full")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fatalErrorOf([&] { TiffFile tif(name, 8, 1, 2400.0, 1); }),
              (FatalReport{"error creating output file '" + name, FatalError::OUTPUT_NOT_CREATED}));
  }
}

// The failures leave only libtiff's own report on standard error: the abandoned file is
// not completed, which would write and fail again.
TEST_F(BitmapTiffFile, FailedWritesAreFatalErrors) {
  const unsigned char data = 0x5A;
  const struct {
    const char* name;
    void (*write)(TiffFile& tif, const std::string& path, const unsigned char& data);
    std::string libtiffReport;
  } cases[] = {
      {"strip",
       [](TiffFile& tif, const std::string& path, const unsigned char& data) {
         makeWritesFail(path);
         tif.writeStrip(0, &data, 1);
       },
       "TIFFAppendToStrip: Write error at scanline 0.\n"},
      // The flush and then the close each try to write the header.
      {"completion",
       [](TiffFile& tif, const std::string& path, const unsigned char& data) {
         tif.writeStrip(0, &data, 1);
         makeWritesFail(path);
         tif.close();
       },
       path + ": Error writing TIFF header.\n" + path + ": Error writing TIFF header.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    const FatalReport report = fatalErrorOf([&] {
      TiffFile tif(path, 8, 1, 2400.0, 1);
      c.write(tif, path, data);
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(report, FatalReport{"cannot write output file '" + path + "'"});
    EXPECT_EQ(err, c.libtiffReport);
  }
}

}  // namespace
