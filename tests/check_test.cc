// Whole runs of the width and spacing check on synthetic features at 2400 dpi with
// --exact-size, whose answers are known to the pixel.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "test_util.h"

namespace {

constexpr double kDpi = 2400.0;
constexpr double kMillimetresPerPixel = 25.4 / kDpi;

using Corners = std::vector<std::pair<double, double>>;

/// A Gerber file drawn in image pixels at 2400 dpi, y growing downwards as in the image,
/// in inches with six decimals: every place within 0.002 pixel of where it is asked.
/// Features are placed with their edges a quarter pixel from the pixel centres, so that
/// a feature w pixels wide covers exactly ceil(w) of them.
class PixelArt {
 public:
  /// A trace of a round aperture `width` pixels wide.
  PixelArt& trace(double x0, double y0, double x1, double y1, double width) {
    select(width);
    body += "X" + inch(x0) + "Y" + inch(-y0) + "D02*\nX" + inch(x1) + "Y" + inch(-y1) + "D01*\n";
    return *this;
  }
  /// A filled region through `corners`.
  PixelArt& region(const Corners& corners) {
    body += "G36*\nX" + inch(corners[0].first) + "Y" + inch(-corners[0].second) + "D02*\n";
    for (std::size_t k = 1; k <= corners.size(); ++k) {
      const auto& c = corners[k % corners.size()];
      body += "X" + inch(c.first) + "Y" + inch(-c.second) + "D01*\n";
    }
    body += "G37*\n";
    return *this;
  }
  /// A rectangle from (x, y) of w x h pixels.
  PixelArt& box(double x, double y, double w, double h) {
    return region({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
  }
  /// A corner of `degrees` with its point at (x, y), opening towards `towards` degrees
  /// (clockwise from +x in the image): sides of 80 pixels, closed by a rectangle, so that
  /// its other corners are wider than 90 degrees.
  PixelArt& corner(double x, double y, double degrees, double towards) {
    const double a = towards * kRadians, h = degrees / 2 * kRadians;
    const std::pair<double, double> p1{x + 80 * std::cos(a - h), y + 80 * std::sin(a - h)};
    const std::pair<double, double> p2{x + 80 * std::cos(a + h), y + 80 * std::sin(a + h)};
    const double bx = 40 * std::cos(a), by = 40 * std::sin(a);
    return region(
        {{x, y}, p1, {p1.first + bx, p1.second + by}, {p2.first + bx, p2.second + by}, p2});
  }
  /// Clear objects from here on (or dark ones again).
  PixelArt& clear(bool isClear = true) {
    body += isClear ? "%LPC*%\n" : "%LPD*%\n";
    return *this;
  }

  std::string gerber() const { return "%FSLAX26Y26*%\n%MOIN*%\n" + apertures + body + "M02*\n"; }

 private:
  static constexpr double kRadians = 3.141592653589793 / 180;

  static std::string inch(double pixels) {
    return std::to_string(static_cast<long>(std::lround(pixels / kDpi * 1e6)));
  }
  void select(double width) {
    char text[64];
    std::snprintf(text, sizeof text, "%%ADD%dC,%.6f*%%\n", next, width / kDpi);
    apertures += text;
    body += "D" + std::to_string(next++) + "*\n";
  }

  std::string apertures;
  std::string body;
  int next = 10;
};

/// One warning line of the check, with its value in pixels (width, space) or degrees.
struct Reported {
  std::string kind;  // "width", "space", "acute angle", "acute space angle"
  double value;
  double x;  // millimetres, in the file's coordinates
  double y;
};

std::vector<Reported> findingsIn(const std::string& out) {
  std::vector<Reported> found;
  std::size_t at = 0;
  while ((at = out.find("Warning: ", at)) != std::string::npos) {
    const std::string line = out.substr(at + 9, out.find('\n', at) - at - 9);
    at += 9;
    Reported r;
    double limit = 0;
    char kind[32];
    if (std::sscanf(line.c_str(), "%31s %lf mm below %lf mm at (%lf, %lf) mm", kind, &r.value,
                    &limit, &r.x, &r.y) == 5) {
      r.kind = kind;
      r.value /= kMillimetresPerPixel;
    } else if (std::sscanf(line.c_str(),
                           "acute angle %lf degrees below 60 degrees at (%lf, %lf) mm", &r.value,
                           &r.x, &r.y) == 3) {
      r.kind = "acute angle";
    } else if (std::sscanf(line.c_str(),
                           "acute space angle %lf degrees below 60 degrees at (%lf, %lf) mm",
                           &r.value, &r.x, &r.y) == 3) {
      r.kind = "acute space angle";
    } else {
      ADD_FAILURE() << "not a finding: " << line;
      continue;
    }
    found.push_back(r);
  }
  return found;
}

/// The findings of a test run over `art` with `options`, from a fresh directory.
struct Checked {
  RunResult run;
  std::vector<Reported> findings;
};

Checked check(const PixelArt& art, const std::string& options) {
  TempDir dir;
  const std::string file = dir.write("art.gbr", art.gerber());
  Checked c;
  c.run = runPlotrast("-t --exact-size " + options + " " + file, dir.path());
  c.findings = findingsIn(c.run.out);
  return c;
}

/// The file coordinate, in millimetres, of image-pixel position (x, y) of PixelArt.
double millimetres(double pixels) {
  return pixels * kMillimetresPerPixel;
}

TEST(Check, TracesBelowTheWidthAreFoundWithTheirWidthAndNoneAbove) {
  // Traces W - 2, W - 1, W + 1 and W + 2 pixels wide cover ceil of that in pixels; only
  // the first two are findings, each measured at its width. Nothing is claimed at W.
  const struct {
    const char* option;
    double width;
  } checks[] = {{"--check-width-pixels=10", 10},
                {"--check-width-pixels=9", 9},
                {"--check-width-mm=0.1", 0.1 / kMillimetresPerPixel}};
  for (const auto& c : checks) {
    for (bool vertical : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.option << (vertical ? " vertical" : " horizontal"));
      PixelArt art;
      const double widths[] = {c.width - 2, c.width - 1, c.width + 1, c.width + 2};
      for (int k = 0; k < 4; ++k) {
        // The trace's first edge a quarter pixel past a pixel boundary.
        const double across = 100.0 * k + 0.25 + widths[k] / 2;
        if (vertical)
          art.trace(across, 0.5, across, 300.5, widths[k]);
        else
          art.trace(0.5, across, 300.5, across, widths[k]);
      }
      const Checked r = check(art, c.option);
      ASSERT_EQ(r.run.status, 0) << r.run.out << r.run.err;
      ASSERT_EQ(r.findings.size(), 2u) << r.run.out;
      // Listed top to bottom: the wider trace's cap reaches higher.
      for (int k = 0; k < 2; ++k) {
        const double across = millimetres(100.0 * k + 0.25 + widths[k] / 2);
        const Reported& f = *std::min_element(r.findings.begin(), r.findings.end(),
                                              [&](const Reported& a, const Reported& b) {
                                                return std::fabs((vertical ? a.x : -a.y) - across) <
                                                       std::fabs((vertical ? b.x : -b.y) - across);
                                              });
        EXPECT_EQ(f.kind, "width");
        EXPECT_NEAR(f.value, std::ceil(widths[k]), 0.1);
        EXPECT_NEAR(vertical ? f.x : -f.y, across, 0.02);
        EXPECT_NEAR(vertical ? -f.y : f.x, millimetres(150.5), 0.02);
      }
      EXPECT_NE(r.run.out.find("Check: 2 width and 0 acute angle findings"), std::string::npos)
          << r.run.out;
    }
  }
}

TEST(Check, GapsBelowTheSpaceAreFoundWithTheirSpaceAndNoneAbove) {
  // Pairs of 40 x 40 pads with gaps of S - 2, S - 1, S + 1 and S + 2 pixels.
  const struct {
    const char* option;
    double space;
  } checks[] = {{"--check-space-pixels=10", 10},
                {"--check-space-mm=0.1", 0.1 / kMillimetresPerPixel}};
  for (const auto& c : checks) {
    for (bool vertical : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.option << (vertical ? " vertical" : " horizontal"));
      PixelArt art;
      const double gaps[] = {c.space - 2, c.space - 1, c.space + 1, c.space + 2};
      for (int k = 0; k < 4; ++k) {
        const double along = 100.0 * k + 0.25;
        if (vertical) {
          art.box(along, 0.25, 40, 40).box(along, 40.25 + gaps[k], 40, 40);
        } else {
          art.box(0.25, along, 40, 40).box(40.25 + gaps[k], along, 40, 40);
        }
      }
      const Checked r = check(art, c.option);
      ASSERT_EQ(r.run.status, 0) << r.run.out << r.run.err;
      ASSERT_EQ(r.findings.size(), 2u) << r.run.out;
      for (int k = 0; k < 2; ++k) {
        const Reported& f = r.findings[static_cast<std::size_t>(k)];
        EXPECT_EQ(f.kind, "space");
        EXPECT_NEAR(f.value, std::ceil(gaps[k]), 0.1);
        const double middle = millimetres(40.25 + std::ceil(gaps[k]) / 2);
        EXPECT_NEAR(vertical ? -f.y : f.x, middle, 0.02);
        EXPECT_NEAR(vertical ? f.x : -f.y, millimetres(100.0 * k + 20.25), 0.02);
      }
    }
  }
}

TEST(Check, NecksPinchesStubsAndSmallFeaturesAreWidthFindings) {
  // W = 10 pixels; each case holds one finding, at (x, y) pixels.
  const struct {
    const char* name;
    PixelArt art;
    double widest;  // the width found at most
    double least;   // and at least
    double x;
    double y;
  } cases[] = {
      {"a neck 6 pixels wide and 6 long between two pours",
       PixelArt().box(0.25, 0.25, 60, 60).box(66.25, 0.25, 60, 60).box(58.25, 27.25, 10, 6), 6, 6,
       63.25, 30.25},
      {"a bow-tie: two squares touching at a corner",
       PixelArt().box(0.25, 0.25, 40, 40).box(40.25, 40.25, 40, 40), 2, 1, 40.25, 40.25},
      {"a stub 5 pixels wide and 20 long on a pad",
       PixelArt().box(0.25, 0.25, 60, 60).trace(60, 30.75, 80, 30.75, 5), 5, 5, 70, 30.75},
      {"a pad 7 pixels square, alone", PixelArt().box(0.25, 0.25, 7, 7), 7, 7, 3.75, 3.75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Checked r = check(c.art, "--check-width-pixels=10");
    ASSERT_EQ(r.run.status, 0) << r.run.out << r.run.err;
    ASSERT_EQ(r.findings.size(), 1u) << r.run.out;
    const Reported& f = r.findings[0];
    EXPECT_EQ(f.kind, "width");
    EXPECT_LE(f.value, c.widest + 0.1);
    EXPECT_GE(f.value, c.least - 0.1);
    // The art's image pixels start at its leftmost and topmost pixel: compare in the
    // file's coordinates, which do not depend on that.
    EXPECT_NEAR(f.x, millimetres(c.x), millimetres(3));
    EXPECT_NEAR(-f.y, millimetres(c.y), millimetres(3));
  }
}

TEST(Check, CornersOfSixtyDegreesOrMoreAreNoFaultSharperOnesAreAcuteAngles) {
  // Rectangles, square and turned, and corners of 60 and 90 degrees at several turns hold
  // no finding on either class.
  PixelArt plain;
  plain.box(0.25, 0.25, 50, 40).box(80.25, 0.25, 7 * 10, 12);
  for (int k = 0; k < 6; ++k) {
    const double turn = 15.0 * k + 4;
    const double cx = 200.0 * k + 100.3, cy = 250.6;
    const double r = 40;
    Corners square;
    for (int i = 0; i < 4; ++i)
      square.push_back({cx + r * std::cos((turn + 90.0 * i) * 3.141592653589793 / 180),
                        cy + r * std::sin((turn + 90.0 * i) * 3.141592653589793 / 180)});
    plain.region(square).corner(cx, 400.6, 60, turn).corner(cx, 600.6, 90, turn + 40);
  }
  const Checked none = check(plain, "--check-width-pixels=10 --check-space-pixels=10");
  ASSERT_EQ(none.run.status, 0) << none.run.out << none.run.err;
  EXPECT_TRUE(none.findings.empty()) << none.run.out;

  // A corner of 30 degrees, dark, and a V of 30 degrees cut into a pour, light: one acute
  // angle each, at its point, measured within a few degrees.
  const Checked sharp = check(PixelArt().corner(0.3, 100.6, 30, 0), "--check-width-pixels=10");
  ASSERT_EQ(sharp.findings.size(), 1u) << sharp.run.out;
  EXPECT_EQ(sharp.findings[0].kind, "acute angle");
  EXPECT_NEAR(sharp.findings[0].value, 30, 3);
  EXPECT_NEAR(sharp.findings[0].x, millimetres(0.3), millimetres(12));
  EXPECT_NEAR(-sharp.findings[0].y, millimetres(100.6), millimetres(4));

  const Checked trap =
      check(PixelArt().box(0.25, 0.25, 200, 200).clear().corner(40.3, 100.6, 30, 0),
            "--check-space-pixels=10");
  ASSERT_EQ(trap.findings.size(), 1u) << trap.run.out;
  EXPECT_EQ(trap.findings[0].kind, "acute space angle");
  EXPECT_NEAR(trap.findings[0].value, 30, 3);
}

}  // namespace

TEST(Check, AFindingAcrossBandsIsFoundOnceAndAlikeAtEveryJobCount) {
  // A row of pads 20000 pixels wide makes bands of some 400 rows: a thin trace 3000
  // pixels long crosses several, as does a neck further along.
  PixelArt art;
  art.box(0.25, 0.25, 20000, 40).trace(1000.5, 60.5, 1000.5, 3060.5, 8);
  art.box(5000.25, 100.25, 60, 1500).box(5000.25, 1606.25, 60, 1500).box(5027.25, 1590.25, 6, 30);
  TempDir dir;
  dir.write("art.gbr", art.gerber());
  std::string first;
  for (const char* jobs : {"--jobs=1", "--jobs=2", "--jobs=5"}) {
    SCOPED_TRACE(jobs);
    const RunResult r = runPlotrast(
        std::string("-t --exact-size --check-width-pixels=10 ") + jobs + " art.gbr", dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<Reported> found = findingsIn(r.out);
    ASSERT_EQ(found.size(), 2u) << r.out;
    EXPECT_EQ(found[0].kind, "width");
    EXPECT_NEAR(found[0].value, 8, 0.1);
    EXPECT_NEAR(-found[0].y, millimetres(1560.5), 0.05);
    EXPECT_EQ(found[1].kind, "width");
    EXPECT_NEAR(found[1].value, 6, 0.1);
    if (first.empty()) first = r.out;
    EXPECT_EQ(r.out, first);
  }
}

TEST(Check, ManyFindingsArePrintedEachOnceInOrderAtEveryJobCount) {
  // A grid of dots 3 pixels wide, each a finding: more lines than are formatted at once
  // on one or two threads, fewer than on five.
  constexpr int kColumns = 100, kRows = 90, kStep = 12;
  PixelArt art;
  for (int j = 0; j < kRows; ++j)
    for (int i = 0; i < kColumns; ++i) art.box(i * kStep + 0.25, j * kStep + 0.25, 3, 3);
  TempDir dir;
  dir.write("art.gbr", art.gerber());
  std::string first;
  for (const char* jobs : {"--jobs=1", "--jobs=2", "--jobs=5"}) {
    SCOPED_TRACE(jobs);
    const RunResult r = runPlotrast(
        std::string("-v -t --exact-size --check-width-pixels=10 ") + jobs + " art.gbr", dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Reported> found = findingsIn(r.out);
    ASSERT_EQ(found.size(), std::size_t{kColumns} * kRows);
    std::vector<int> seen(found.size(), 0);
    for (const Reported& f : found) {
      EXPECT_EQ(f.kind, "width");
      EXPECT_NEAR(f.value, 3, 0.1);
      const int i = static_cast<int>(std::floor(f.x / millimetres(kStep)));
      const int j = static_cast<int>(std::floor(-f.y / millimetres(kStep)));
      ASSERT_TRUE(i >= 0 && i < kColumns && j >= 0 && j < kRows) << f.x << ", " << f.y;
      ++seen[static_cast<std::size_t>(j * kColumns + i)];
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(seen.size()));
    // Top to bottom: the rows of dots come in turn.
    for (std::size_t k = 1; k < found.size(); ++k) ASSERT_LE(-found[k - 1].y, -found[k].y + 1e-9);
    // Each warning is followed by its detail line.
    std::size_t at = 0, details = 0;
    while ((at = r.out.find(" Warning: ", at)) != std::string::npos) {
      at = r.out.find('\n', at) + 1;
      details += r.out.compare(at, 3, "  3") == 0;
    }
    EXPECT_EQ(details, found.size());
    EXPECT_NE(r.out.find("Check: 9000 width and 0 acute angle findings"), std::string::npos)
        << r.out.substr(0, 400);
    if (first.empty()) first = r.out;
    EXPECT_EQ(r.out, first);
  }
}

/// A trace 8 pixels wide from (0.5, 4.25) to (300.5, 4.25) and one 12 pixels wide 100.5
/// pixels below: at 0.1 mm the first alone is a finding.
PixelArt twoTraces() {
  return PixelArt().trace(0.5, 4.25, 300.5, 4.25, 8).trace(0.5, 104.75, 300.5, 104.75, 12);
}

TEST(Check, FindingsAreWarningsOfTheFirstInputAndTheImageIsStillWritten) {
  TempDir dir;
  dir.write("top.gbr", twoTraces().gerber());
  const RunResult without = runPlotrast("--exact-size -o plain.tif top.gbr", dir.path());
  const RunResult with =
      runPlotrast("--exact-size --check-width-mm=0.1 -o checked.tif top.gbr", dir.path());
  ASSERT_EQ(without.status, 0) << without.out << without.err;
  ASSERT_EQ(with.status, 0) << with.out << with.err;
  EXPECT_EQ(without.out, "plotrast: top.gbr -> plain.tif\n");
  EXPECT_EQ(with.out,
            "plotrast: top.gbr -> checked.tif\n"
            "(top.gbr) Warning: width 0.085 mm below 0.100 mm at (1.593, -0.042) mm\n"
            "(top.gbr) Check: 1 width and 0 acute angle findings\n");
  EXPECT_EQ(readTiff(dir.file("checked.tif")).data, readTiff(dir.file("plain.tif")).data)
      << "the image is the same";

  // -q keeps the summary alone, -v adds the pixels and the box, -t writes no image.
  const RunResult quiet =
      runPlotrast("-q -t --exact-size --check-width-mm=0.1 top.gbr", dir.path());
  EXPECT_EQ(quiet.out, "(top.gbr) Check: 1 width and 0 acute angle findings\n");
  const RunResult verbose =
      runPlotrast("-v -t --exact-size --check-width-mm=0.1 top.gbr", dir.path());
  EXPECT_NE(verbose.out.find("mm\n  8 pixels, box (-0.032, -0.085) to (3.217, 0.000) mm\n"),
            std::string::npos)
      << verbose.out;
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"checked.tif", "plain.tif", "top.gbr"}));
}

TEST(Check, SeparateChecksEveryImageOnItsOwn) {
  // The 8-pixel trace is a finding of its own image only, and each image has its summary
  // and its part of the report.
  TempDir dir;
  dir.write("thin.gbr", twoTraces().gerber());
  dir.write("wide.gbr", PixelArt().box(0.25, 0.25, 40, 40).gerber());
  const RunResult r = runPlotrast(
      "--separate --exact-size --check-width-mm=0.1 --report=r.json thin.gbr wide.gbr", dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "plotrast: thin.gbr -> thin.gbr.tiff\n"
            "plotrast: wide.gbr -> wide.gbr.tiff\n"
            "(thin.gbr) Warning: width 0.085 mm below 0.100 mm at (1.593, -0.042) mm\n"
            "(thin.gbr) Check: 1 width and 0 acute angle findings\n"
            "(wide.gbr) Check: 0 width and 0 acute angle findings\n");
  const nlohmann::json report = nlohmann::json::parse(slurp(dir.file("r.json")));
  ASSERT_EQ(report["images"].size(), 2u);
  EXPECT_EQ(report["images"][0]["check"]["counts"]["width"], 1);
  EXPECT_EQ(report["images"][1]["check"]["counts"]["width"], 0);
  EXPECT_EQ(report["images"][1]["warnings"], nlohmann::json::array());
}

TEST(Check, BadSettingsAndPicturesOverOtherFilesAreRefused) {
  TempDir dir;
  dir.write("top.gbr", PixelArt().box(0.25, 0.25, 40, 40).gerber());
  const struct {
    const char* options;
    const char* error;
  } cases[] = {
      {"--check-width-mm=0", "check-width setting must be a number > 0"},
      {"--check-width-pixels=-3", "check-width setting must be a number > 0"},
      {"--check-space-mm=0.1mm", "check-space setting must be a number > 0"},
      {"--check-space-pixels=nan", "check-space setting must be a number > 0"},
      {"--check-width-pixels=1001", "check-width setting must be at most 1000 pixels"},
      {"--check-space-mm=20", "check-space setting must be at most 1000 pixels"},
      {"--y-dpi=1200 --check-width-mm=0.1",
       "the checks need square pixels: y-dpi must equal the dpi"},
      {"--check-image=top.gbr", "output file 'top.gbr' is also an input"},
      {"--check-image=out.tif -o out.tif", "check image 'out.tif' is also the output"},
      {"--check-image=c.png --preview=c.png", "check image 'c.png' is also the preview"},
      {"--check-image=r.json --report=r.json", "check image 'r.json' is also the report"},
      {"--check-image=c.png --separate",
       "--check-image draws the picture of one image; it cannot be used with --separate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const RunResult r = runPlotrast(std::string(c.options) + " top.gbr", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "plotrast: error: " + std::string(c.error) + "\n");
  }
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"top.gbr"});
}

TEST(Check, CheckImageFramesTheFindingsInRed) {
  TempDir dir;
  dir.write("top.gbr", twoTraces().gerber());
  for (const char* check : {"--check-width-pixels=10", "--check-width-pixels=6"}) {
    SCOPED_TRACE(check);
    const RunResult r = runPlotrast(
        std::string("-t --exact-size --check-image=c.png ") + check + " top.gbr", dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const PngImage png = readPng(dir.file("c.png"));
    ASSERT_TRUE(png.ok);
    // Small enough to keep every pixel: 313 x 111 pixels, as drawn.
    EXPECT_EQ(png.width, 313u);
    EXPECT_EQ(png.height, 111u);
    EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_RGB);
    std::uint32_t redAbove = 0, redBelow = 0;
    for (std::uint32_t y = 0; y < png.height; ++y)
      for (std::uint32_t x = 0; x < png.width; ++x) {
        if (png.sample(x, y, 0) != 255 || png.sample(x, y, 1) != 0) continue;
        (y < 55 ? redAbove : redBelow) += 1;
      }
    const bool finds = std::string(check) == "--check-width-pixels=10";
    EXPECT_EQ(redAbove > 0, finds) << "the 8-pixel trace";
    EXPECT_EQ(redBelow, 0u) << "the 12-pixel trace";
    EXPECT_EQ(png.sample(150, 4, 1), 0) << "dark pixels are black";
    EXPECT_EQ(png.sample(150, 50, 1), 255) << "light ones white";
  }
}

TEST(Check, AFrameBeyondThePictureRunsAlongItsEdge) {
  // A ring of an 8-pixel trace round the whole image: its finding's box is the image, and
  // the frame, two pixels outside it, would lie beyond the picture.
  TempDir dir;
  PixelArt art;
  const double a = 4.25, b = 200.25;
  art.trace(a, a, b, a, 8).trace(b, a, b, b, 8).trace(b, b, a, b, 8).trace(a, b, a, a, 8);
  dir.write("ring.gbr", art.gerber());
  const RunResult r = runPlotrast(
      "-t --exact-size --check-width-pixels=10 --check-image=c.png ring.gbr", dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(findingsIn(r.out).size(), 1u) << r.out;
  const PngImage png = readPng(dir.file("c.png"));
  ASSERT_TRUE(png.ok);
  const auto red = [&](std::uint32_t x, std::uint32_t y) {
    return png.sample(x, y, 0) == 255 && png.sample(x, y, 1) == 0;
  };
  const struct {
    const char* edge;
    bool alongX;
    std::uint32_t at;
  } edges[] = {{"top", true, 0},
               {"bottom", true, png.height - 1},
               {"left", false, 0},
               {"right", false, png.width - 1}};
  for (const auto& e : edges) {
    SCOPED_TRACE(e.edge);
    std::uint32_t marked = 0;
    const std::uint32_t length = e.alongX ? png.width : png.height;
    for (std::uint32_t k = 0; k < length; ++k)
      marked += red(e.alongX ? k : e.at, e.alongX ? e.at : k);
    EXPECT_EQ(marked, length);
  }
  EXPECT_FALSE(red(png.width / 2, png.height / 2)) << "inside the frame";
}

TEST(Check, FindingsAreWarningsForFailOnWarningAndGoIntoTheReport) {
  TempDir dir;
  dir.write("top.gbr", twoTraces().gerber());
  for (const char* run : {"-o out.tif", "-t"}) {
    SCOPED_TRACE(run);
    const RunResult failed = runPlotrast(
        std::string("--exact-size --check-width-mm=0.1 --fail-on-warning ") + run + " top.gbr",
        dir.path());
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err,
              "plotrast: error: 1 warning given with --fail-on-warning; no image is written\n");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"top.gbr"});
  }
  const RunResult passed = runPlotrast(
      "--exact-size --check-width-mm=0.07 --fail-on-warning -o out.tif top.gbr", dir.path());
  EXPECT_EQ(passed.status, 0) << passed.out << passed.err;

  const RunResult reported = runPlotrast(
      "--exact-size --check-width-mm=0.1 --check-space-pixels=9 -o out.tif --report=r.json "
      "top.gbr",
      dir.path());
  ASSERT_EQ(reported.status, 0) << reported.out << reported.err;
  const nlohmann::json report = nlohmann::json::parse(slurp(dir.file("r.json")));
  const nlohmann::json& image = report["images"][0];
  EXPECT_EQ(image["warnings"],
            nlohmann::json::array(
                {"(top.gbr) Warning: width 0.085 mm below 0.100 mm at (1.593, -0.042) mm"}));
  const nlohmann::json& check = image["check"];
  EXPECT_DOUBLE_EQ(check["widthMm"].get<double>(), 0.1);
  // Figures to a thousandth, as the rest of the report gives them.
  EXPECT_DOUBLE_EQ(check["spaceMm"].get<double>(), 0.095) << "9 pixels";
  EXPECT_EQ(check["counts"], nlohmann::json({{"width", 1}, {"space", 0}, {"acuteAngle", 0}}));
  ASSERT_EQ(check["findings"].size(), 1u);
  const nlohmann::json& f = check["findings"][0];
  EXPECT_EQ(f["kind"], "width");
  EXPECT_EQ(f["class"], "dark");
  EXPECT_EQ(f["pixels"], 8);
  EXPECT_DOUBLE_EQ(f["mm"].get<double>(), 0.085);
  EXPECT_DOUBLE_EQ(f["centreMm"][0].get<double>(), 1.593);
  EXPECT_DOUBLE_EQ(f["centreMm"][1].get<double>(), -0.042);
  EXPECT_EQ(f["boxPixels"][1], 0);
  EXPECT_EQ(f["boxPixels"][3], 7) << "8 rows";
}

TEST(Check, TheExampleBoardBreaksOneSpaceAndTheFaultsAddedToItAreFound) {
  // The example's top copper at 0.1 mm: two traces that join a pad at a shallow angle
  // leave a sliver of clearance. The fixture adds a package pad moved 0.003 inch from its
  // neighbour and a stretch of trace thinned to 0.003 inch (7.2 pixels, drawn 8 wide).
  const std::string data = TEST_DATA_DIR;
  const Reported sliver{"space", 4, 29.448, 23.035};
  const struct {
    std::string file;
    std::vector<Reported> expected;  // as listed, top to bottom
  } boards[] = {
      {data + "/../../examples/board-top.gbr", {sliver}},
      {data + "/check_board.gbr",
       {{"space", 7, 10.959, 25.400}, sliver, {"width", 8, 19.050, 10.160}}},
  };
  for (const auto& b : boards) {
    SCOPED_TRACE(b.file);
    const RunResult r =
        runPlotrast("-t --exact-size --check-width-mm=0.1 --check-space-mm=0.1 " + b.file);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<Reported> found = findingsIn(r.out);
    ASSERT_EQ(found.size(), b.expected.size()) << r.out;
    for (std::size_t k = 0; k < found.size(); ++k) {
      EXPECT_EQ(found[k].kind, b.expected[k].kind) << k;
      EXPECT_NEAR(found[k].value, b.expected[k].value, 0.1) << k;
      EXPECT_NEAR(found[k].x, b.expected[k].x, 0.002) << k;
      EXPECT_NEAR(found[k].y, b.expected[k].y, 0.002) << k;
    }
  }
}
