// Sub-pixel features in --modern and --exact-size: a feature thinner than a pixel draws a
// line one pixel wide along its whole length, one smaller than a pixel both ways draws one
// pixel; the default mode still loses them.
#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

namespace {

/// Renders `body` after a metric header at 300 dpi with `options`, on a 10 mm window.
Rendered render(const std::string& body, const std::string& options) {
  TempDir dir;
  dir.write("in.gbr", "%FSLAX46Y46*%\n%MOMM*%\n" + body + "M02*\n");
  Rendered r;
  r.run =
      runPlotrast("-p 300 --window-mm=0,0,10,10 " + options + " -o out.tiff in.gbr", dir.path());
  r.image = readTiff(dir.file("out.tiff"));
  return r;
}

struct ThinCase {
  const char* name;
  std::string body;
  bool isVertical;           ///< the feature runs along y (else along x)
  int from;                  ///< columns (rows) of the image along the feature, inclusive,
  int to;                    ///< short of its ends, which each mode rounds its own way
  bool isLostInDefaultMode;  ///< the default mode draws nothing of it
};

void PrintTo(const ThinCase& c, std::ostream* os) {
  *os << c.name;
}

class ThinFeature : public ::testing::TestWithParam<ThinCase> {};

// 0.027 mm is 0.32 pixel at 300 dpi; each feature lies between pixel centres, where both
// modes lost it. Image row r is file y = (10 mm - r pixels).
TEST_P(ThinFeature, DrawsALineOnePixelWideAlongItsLength) {
  const ThinCase& c = GetParam();
  for (const char* options : {"--modern", "--exact-size", "--modern --exact-size"}) {
    SCOPED_TRACE(options);
    const Rendered r = render(c.body, options);
    ASSERT_EQ(r.run.status, 0) << r.run.out;
    ASSERT_TRUE(r.image.ok);
    for (int along = c.from; along <= c.to; ++along) {
      int dark = 0;
      for (std::uint32_t across = 0; across < r.image.width; ++across)
        dark += c.isVertical ? r.image.dark(across, along) : r.image.dark(along, across);
      ASSERT_EQ(dark, 1) << "at " << along;
    }
    const auto inside = static_cast<std::uint64_t>(c.to - c.from + 1);
    EXPECT_GE(r.image.darkCount(), inside);
    EXPECT_LE(r.image.darkCount(), inside + 4);
  }
  if (c.isLostInDefaultMode) {
    EXPECT_EQ(render(c.body, "").image.darkCount(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    SubPixel, ThinFeature,
    ::testing::Values(
        // 2 to 8 mm along x at y = 5.0 mm: pixels 23.6 to 94.5.
        ThinCase{"OutlinePrimitive",
                 "%AMOUT*4,1,4,0,0,6,0,6,0.027,0,0.027,0,0,0*%\n%ADD10OUT*%\nD10*\n"
                 "X2000000Y5000000D03*\n",
                 false, 25, 93, true},
        ThinCase{"Region",
                 "G36*\nX2000000Y5000000D02*\nX8000000D01*\nY5027000D01*\nX2000000D01*\nG37*\n",
                 false, 25, 93, true},
        ThinCase{"VerticalRegion",
                 "G36*\nX5000000Y2000000D02*\nX5027000D01*\nY8000000D01*\nX5000000D01*\nG37*\n",
                 true, 25, 93, false}),
    [](const auto& info) { return std::string(info.param.name); });

// One pixel in --exact-size; with --modern alone, the dot the default mode's rules give a
// circle below a pixel.
TEST(SmallFeature, DrawsOnePixel) {
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"Thermal", "%AMTH*7,0,0,0.05,0.03,0.01,0*%\n%ADD10TH*%\nD10*\nX5000000Y5000000D03*\n"},
      {"Outline",
       "%AMOUT*4,1,4,0,0,0.02,0,0.02,0.02,0,0.02,0,0,0*%\n%ADD10OUT*%\nD10*\n"
       "X5000000Y5000000D03*\n"},
      {"Region", "G36*\nX5000000Y5000000D02*\nX5030000D01*\nY5030000D01*\nX5000000D01*\nG37*\n"}};
  const std::string dot = "%ADD10C,0.01*%\nD10*\nX5000000Y5000000D03*\n";
  const std::uint64_t defaultDot = render(dot, "--modern").image.darkCount();
  ASSERT_GE(defaultDot, 1u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Rendered exact = render(c.body, "--exact-size");
    ASSERT_EQ(exact.run.status, 0) << exact.run.out;
    EXPECT_EQ(exact.image.darkCount(), 1u);
    const std::uint64_t modern = render(c.body, "--modern").image.darkCount();
    EXPECT_TRUE(modern == 1 || modern == defaultDot) << modern;
    EXPECT_EQ(render(c.body, "").image.darkCount(), 0u);
  }
}

// A thin clear feature clears its line through what lies below as a dark one draws it.
TEST(ThinClearFeature, ClearsALineOnePixelWide) {
  const std::string below =
      "G36*\nX1000000Y1000000D02*\nX9000000D01*\nY9000000D01*\nX1000000D01*\nG37*\n";
  const std::string line =
      "%LPC*%\nG36*\nX2000000Y5000000D02*\nX8000000D01*\nY5027000D01*\nX2000000D01*\nG37*\n";
  for (const char* options : {"--modern", "--exact-size"}) {
    SCOPED_TRACE(options);
    const Rendered kept = render(below + line, options);
    ASSERT_EQ(kept.run.status, 0) << kept.run.out;
    const std::uint64_t cleared = render(below, options).image.darkCount() - kept.image.darkCount();
    EXPECT_GE(cleared, 69u);
    EXPECT_LE(cleared, 73u);
  }
}

}  // namespace
