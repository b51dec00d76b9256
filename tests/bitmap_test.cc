/*
 * Checks the strip buffer that holds an image at one bit per pixel, and the table that gives a
 * byte's set bits. The drawing tests fill a strip with a background byte, draw one span and
 * compare whole rows, neighbours included, so that a stray bit shows. The leftmost pixel of a byte
 * is its highest bit. Short rows are compared with bytes written out by hand, long ones with a row
 * built pixel by pixel.
 */
#include "output/bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "test_util.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PLOTRAST_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Nested rather than joined with && above, since a compiler without __has_feature could not parse
// the call. Where no branch defines the macro, the #if further down reads it as 0.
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

TEST(BitmapNbitsTable, HoldsTheSetBitCountOfEveryByte) {
  EXPECT_EQ(nbitsTable[0x00], 0);
  EXPECT_EQ(nbitsTable[0xFF], 8);
  EXPECT_EQ(nbitsTable[0x80], 1);
  EXPECT_EQ(nbitsTable[0x01], 1);
  EXPECT_EQ(nbitsTable[0xA5], 4);
  EXPECT_EQ(nbitsTable[0x7F], 7);
  // The builtin is an independent reference for all 256 entries; an unsigned char counter would
  // wrap at 255 and never end the loop.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(nbitsTable[i], __builtin_popcount(i)) << "byte " << i;
}

// Both ends of the span are inclusive pixel columns, in either order. `expected` is the whole row
// afterwards: pixel 3 alone is 0x80 >> 3, or 0x10, in the first byte.
struct SpanCase {
  const char* name;
  unsigned char background;
  int x1;
  int x2;
  bool dark;
  Bytes expected;
};

void PrintTo(const SpanCase& c, std::ostream* os) {
  *os << c.name;
}

class BitmapHorizontalLine : public testing::TestWithParam<SpanCase> {};

// Rows of 24 pixels: three bytes, no padding, so every bit of the result is checked.
TEST_P(BitmapHorizontalLine, ChangesExactlyTheSpanOfItsRow) {
  const SpanCase& c = GetParam();
  // The span goes into the middle of three rows, so a write running over either end lands in a row
  // that is compared.
  StripBuffer strip = makeStrip(24, 3, c.background);
  strip.horizontalLine(c.x1, c.x2, 1, c.dark);
  EXPECT_EQ(row(strip, 1), c.expected);
  const Bytes untouched(3, c.background);
  EXPECT_EQ(row(strip, 0), untouched);
  EXPECT_EQ(row(strip, 2), untouched);
}

// For pixels 2 to 10 the first byte gets its low six bits, 0x3F, and the second its high three,
// 0xE0. Clearing 2 to 12 over 0xA5 keeps the first two bits, 0x80, and the last three of the next
// byte, 0x05.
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
                    SpanCase{"DarkOnDarkKeepsDark", 0xFF, 4, 9, true, {0xFF, 0xFF, 0xFF}},
                    // 0xA5 is 10100101: the pixels beside the span keep their mixed values.
                    SpanCase{"ClearOverPartlyClearBytes", 0xA5, 2, 12, false, {0x80, 0x05, 0xA5}},
                    SpanCase{"SetOverPartlyDarkBytes", 0xA5, 2, 12, true, {0xBF, 0xFD, 0xA5}}),
    [](const testing::TestParamInfo<SpanCase>& info) { return std::string(info.param.name); });

struct WideSpanCase {
  const char* name;
  unsigned char background;
  int x1;
  int x2;
  bool dark;
};

void PrintTo(const WideSpanCase& c, std::ostream* os) {
  *os << c.name;
}

class BitmapWideHorizontalLine : public testing::TestWithParam<WideSpanCase> {};

// Rows of 160 pixels (20 bytes), long enough for spans drawn a word at a time, beside
// spans that run past a word or lie too near the row's end for one. The expected row is
// built pixel by pixel.
TEST_P(BitmapWideHorizontalLine, ChangesExactlyTheSpanOfItsRow) {
  const WideSpanCase& c = GetParam();
  StripBuffer strip = makeStrip(160, 3, c.background);
  strip.horizontalLine(c.x1, c.x2, 1, c.dark);
  Bytes expected(20, c.background);
  // The ends are sorted because one case gives them as 60 and 9. Pixel 37 falls in byte 4 as bit
  // 0x80 >> 5, or 0x04.
  for (int x = std::min(c.x1, c.x2); x <= std::max(c.x1, c.x2); ++x) {
    const unsigned char bit = static_cast<unsigned char>(0x80 >> (x % 8));
    expected[x / 8] = c.dark ? (expected[x / 8] | bit) : (expected[x / 8] & ~bit);
  }
  EXPECT_EQ(row(strip, 1), expected);
  const Bytes untouched(20, c.background);
  EXPECT_EQ(row(strip, 0), untouched);
  EXPECT_EQ(row(strip, 2), untouched);
}

// The columns sit around the limits of eight-byte words in a 20-byte row. A word from pixel 96
// covers bytes 12 to 19 and just fits, while one from pixel 104 would need byte 20. Two words from
// pixel 40 would also reach byte 20.
INSTANTIATE_TEST_SUITE_P(
    Spans, BitmapWideHorizontalLine,
    testing::Values(WideSpanCase{"OnePixel", 0x00, 37, 37, true},
                    WideSpanCase{"WholeFirstWord", 0x00, 0, 63, true},
                    WideSpanCase{"OnePixelPastAWord", 0x00, 0, 64, true},
                    WideSpanCase{"UnalignedToTheWordsLastPixel", 0x00, 5, 63, true},
                    WideSpanCase{"UnalignedPastTheWord", 0x00, 7, 71, true},
                    WideSpanCase{"EndsInEitherOrder", 0x00, 60, 9, true},
                    WideSpanCase{"LastWordInsideTheRow", 0x00, 96, 159, true},
                    WideSpanCase{"TwoWordsToTheirLastPixel", 0x00, 0, 127, true},
                    WideSpanCase{"OnePixelPastTwoWords", 0x00, 0, 128, true},
                    WideSpanCase{"UnalignedAcrossTwoWords", 0x00, 13, 100, true},
                    WideSpanCase{"TwoWordsTooNearTheEnd", 0x00, 40, 120, true},
                    WideSpanCase{"ClearAcrossTwoWords", 0xFF, 13, 100, false},
                    WideSpanCase{"StartTooNearTheEndForAWord", 0x00, 104, 110, true},
                    WideSpanCase{"LastPixelOfTheRow", 0x00, 159, 159, true},
                    WideSpanCase{"WholeRow", 0x00, 0, 159, true},
                    WideSpanCase{"ClearInsideAWord", 0xFF, 13, 50, false},
                    WideSpanCase{"ClearNearTheEnd", 0xFF, 101, 158, false},
                    WideSpanCase{"ClearOverMixedBytes", 0xA5, 3, 60, false},
                    WideSpanCase{"SetOverMixedBytes", 0xA5, 3, 60, true}),
    [](const testing::TestParamInfo<WideSpanCase>& info) { return std::string(info.param.name); });

TEST(BitmapStripBuffer, RowsAreWholeBytesOfTheWidth) {
  const struct {
    std::uint32_t width;
    int bytesPerScanline;
  } cases[] = {{1, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}, {4294967295u, 536870912}};
  // No rows are requested, so the widest case checks its row length without needing half a
  // gigabyte. That width also catches rounding up as (width + 7) / 8 in 32 bits, which would wrap
  // to 0.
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
  // The second argument is a row count, not an end: starting at 1, it fills rows 1 and 2.
  strip.fillRows(1, 2, 0xA5);
  EXPECT_EQ(row(strip, 0), Bytes(2, 0x00));
  EXPECT_EQ(row(strip, 1), Bytes(2, 0xA5));
  EXPECT_EQ(row(strip, 2), Bytes(2, 0xA5));
  EXPECT_EQ(row(strip, 3), Bytes(2, 0x00));
}

TEST(BitmapStripBuffer, CountsDarkPixelsOfTheFirstRowsWithPadding) {
  // Width 9: seven padding bits per row, counted like pixels.
  StripBuffer strip = makeStrip(9, 4, 0xFF);
  // Two bytes in each of four rows make 64 set bits, although only 36 of them are pixels of the
  // image.
  EXPECT_EQ(strip.countDarkPixels(4), 4u * 2 * 8);
  EXPECT_EQ(strip.countDarkPixels(3), 3u * 2 * 8);
  EXPECT_EQ(strip.countDarkPixels(0), 0u);

  strip.fillRows(0, 4, 0x00);
  strip.horizontalLine(0, 8, 0, true);
  strip.horizontalLine(4, 4, 3, true);
  // Nine pixels in row 0 and one in row 3; leaving out the last row leaves nine.
  EXPECT_EQ(strip.countDarkPixels(4), 10u);
  EXPECT_EQ(strip.countDarkPixels(3), 9u);
}

TEST(BitmapStripBuffer, ImpossibleSizeIsAFatalError) {
#if PLOTRAST_SANITIZER_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator reports oversized requests instead of failing them";
#endif
  // Rows of 536870912 bytes make about 2.3e18 bytes in all, far more than memory can hold, so the
  // request itself has to fail.
  EXPECT_EQ(fatalErrorOf([] {
              StripBuffer strip;
              strip.allocate(4294967295u, 4294967295u);
            }),
            FatalReport{"cannot allocate memory"});
}

}  // namespace
