// Files of the current format that break its rules, read with --modern: each fault is
// an error or a warning, shown with a smallest file of tests/data, and nested block
// apertures lie where their offsets put them together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "read/gerber.h"
#include "test_util.h"

namespace {

const std::string kData = TEST_DATA_DIR;
const std::string kHeader = "%FSLAX26Y26*%\n%MOMM*%\n";

/// A file flashing a dot of 0.3 mm through `levels` block apertures, each flashing the one
/// below (`step`, `step`) mm from its origin, the top one at (`x`, `y`) mm.
std::string nestedBlocks(int levels, const std::string& step,
                         const std::vector<std::string>& flashes) {
  std::string file = kHeader + "%ADD10C,0.3*%\n%ABD100*%\nD10*\nX0Y0D03*\n%AB*%\n";
  for (int level = 1; level <= levels; ++level) {
    file += "%ABD" + std::to_string(100 + level) + "*%\nD" + std::to_string(99 + level) + "*\nX" +
            step + "Y" + step + "D03*\n%AB*%\n";
  }
  file += "D" + std::to_string(100 + levels) + "*\n";
  for (const std::string& flash : flashes) file += flash + "D03*\n";
  return file + "M02*\n";
}

/// The same dots flashed directly at `points`.
std::string directDots(const std::vector<std::string>& points) {
  std::string file = kHeader + "%ADD10C,0.3*%\nD10*\n";
  for (const std::string& point : points) file += point + "D03*\n";
  return file + "M02*\n";
}

// At 254 dpi a pixel is 0.1 mm: a nesting offset of 0.15 mm is a pixel and a half, which
// each level rounded on its own made two. The offsets add up first and the sum is rounded
// once, where the copy is placed, as a flash at the summed point is: three levels (the
// smallest file) and ten, and a block flashed twice at different fractions of a pixel.
TEST(ModernFaults, NestedBlockOffsetsAddUpBeforeTheyAreRounded) {
  const struct {
    const char* name;
    std::string nested;
    std::string direct;
  } cases[] = {
      {"three levels", fixtureText("modern_nested_blocks.gbr"), directDots({"X450000Y450000"})},
      {"ten levels", nestedBlocks(10, "150000", {"X0Y0"}), directDots({"X1500000Y1500000"})},
      {"two flashes of one block", nestedBlocks(3, "150000", {"X50000Y0", "X700000Y350000"}),
       directDots({"X500000Y450000", "X1150000Y800000"})},
  };
  for (const auto& c : cases) {
    for (const char* mode : {"", "--exact-size"}) {
      SCOPED_TRACE(std::string(c.name) + " " + mode);
      TempDir dir;
      dir.write("nested.gbr", c.nested);
      dir.write("direct.gbr", c.direct);
      const std::string options =
          std::string("-q --modern -p 254 --window-mm=-1,-1,3,3 ") + mode + " -o ";
      ASSERT_EQ(runPlotrast(options + "nested.tif nested.gbr", dir.path()).status, 0);
      ASSERT_EQ(runPlotrast(options + "direct.tif direct.gbr", dir.path()).status, 0);
      const TiffImage nested = readTiff(dir.file("nested.tif"));
      ASSERT_GT(nested.darkCount(), 0u);
      EXPECT_EQ(nested.picture(), readTiff(dir.file("direct.tif")).picture());
    }
  }
}

/// What --modern prints for the file `name` of the test data, and its status; the image
/// goes to `out.tif` in a directory of its own.
RunResult readModern(const std::string& name, const std::string& options = "") {
  const TempDir out;
  return runPlotrast("--modern -p 254 " + options + " -o '" + out.file("out.tif") + "' " + name,
                     kData);
}

/// The same run's output without the directory of the image.
std::string withoutDirectory(std::string text) {
  const std::size_t end = text.find("out.tif");
  const std::size_t start = text.rfind("-> ", end);
  if (end != std::string::npos && start != std::string::npos)
    text.replace(start + 3, end - start - 3, "");
  return text;
}

// A block aperture never closed, a region never closed: errors in the current format,
// which requires both closed; the default mode draws an open region as it always has.
TEST(ModernFaults, BlockApertureOrRegionLeftOpenIsAnError) {
  const struct {
    const char* name;
    std::string file;
    std::string error;
  } cases[] = {
      {"block aperture before M02", fixtureText("modern_unclosed_block.gbr"),
       "block aperture D20 is not closed. stopped at line 7"},
      {"block aperture at the end", kHeader + "%ADD10C,0.5*%\n%ABD20*%\nD10*\nX0Y0D03*\n",
       "block aperture D20 is not closed. stopped at line 7"},
      {"inner block aperture", kHeader + "%ABD20*%\n%ABD21*%\n%AB*%\nM02*\n",
       "block aperture D20 is not closed. stopped at line 6"},
      {"innermost named first", kHeader + "%ABD20*%\n%ABD21*%\nM02*\n",
       "block aperture D21 is not closed. stopped at line 5"},
      {"region before M02", fixtureText("modern_open_region.gbr"),
       "region is not closed (G36 without G37). stopped at line 7"},
      {"region at the end", kHeader + "G36*\nX0Y0D02*\nX1000000Y0D01*\nX0Y1000000D01*\n",
       "region is not closed (G36 without G37). stopped at line 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("f.gbr", c.file);
    const RunResult r = runPlotrast("--modern -o out.tif f.gbr", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "plotrast: f.gbr \n(f.gbr) error: " + c.error + "\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"f.gbr"});
  }
  const RunResult drawn = runPlotrast("-q -p 254 -t modern_open_region.gbr", kData);
  EXPECT_EQ(drawn.status, 0) << drawn.err;
  EXPECT_EQ(drawn.out, "");
}

// A flash in a region, which the standard does not allow, is warned about and drawn as
// before: the flash, and the contour it splits.
TEST(ModernFaults, FlashInsideARegionIsWarnedAndDrawnAsBefore) {
  const RunResult r = readModern("modern_flash_in_region.gbr", "-p 50.8");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(withoutDirectory(r.out),
            "plotrast: modern_flash_in_region.gbr \n(modern_flash_in_region.gbr) Warning: flash "
            "(D03) inside a region at line 8\n-> out.tif\n");
  TempDir dir;
  ASSERT_EQ(
      runPlotrast("-q --modern -p 50.8 -o '" + dir.file("f.tif") + "' modern_flash_in_region.gbr",
                  kData)
          .status,
      0);
  // The flash's disc lies inside; the contour goes from (2, 0) to the flash point and on.
  EXPECT_EQ(readTiff(dir.file("f.tif")).picture(),
            (std::vector<std::string>{"#####", "####.", "###..", "###..", "####."}));
  EXPECT_EQ(runPlotrast("-p 50.8 -t modern_flash_in_region.gbr", kData).out,
            "plotrast: modern_flash_in_region.gbr \n");
}

/// The warnings --modern gives for `file`.
std::vector<std::string> modernWarnings(const std::string& file) {
  const std::unique_ptr<Gerber> g = readGerber(file, 254.0, 0.0, 1.0, 1.0, true);
  EXPECT_FALSE(g->isError) << g->errorMessage.str();
  return g->messages;
}

// A transparent hole that covers its aperture leaves nothing of it: warned about, for
// every standard shape and either form of hole; a hole within the shape is not.
TEST(ModernFaults, HoleThatCoversItsApertureIsWarned) {
  const std::vector<std::string> warned = {
      "Warning: hole of D10 is larger than the aperture, which draws nothing at line 3"};
  const struct {
    const char* definition;
    bool covers;
  } cases[] = {
      {"C,0.5X0.6", true},      {"C,0.5X0.5", true},     {"C,0.5X0.4", false},
      {"C,0.5X0.5X0.4", false}, {"C,0.5X0.5X0.5", true}, {"R,0.5X0.3X0.6", true},
      {"R,1X0.5X0.6", false},   {"R,1X0.5X1X0.5", true}, {"R,1X0.5X1X0.4", false},
      {"O,1X0.5X1", true},      {"O,1X0.5X0.9", false},  {"P,1X6X0X1", true},
      {"P,1X6X0X0.5", false},   {"P,1X6X0X1X1", true},   {"C,0.5", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.definition);
    const std::string file = kHeader + "%ADD10" + c.definition +
                             "*%\n%ADD11C,1*%\nD10*\nX0Y0D03*\n" + "D11*\nX5000000Y0D03*\nM02*\n";
    EXPECT_EQ(modernWarnings(file), c.covers ? warned : std::vector<std::string>{});
  }
  // The smallest file: the covered aperture's flash draws nothing beside the other's.
  const RunResult fixture = readModern("modern_hole_over_aperture.gbr", "-t");
  EXPECT_EQ(fixture.status, 0);
  EXPECT_EQ(fixture.out,
            "plotrast: modern_hole_over_aperture.gbr \n(modern_hole_over_aperture.gbr) Warning: "
            "hole of D10 is larger than the aperture, which draws nothing at line 3\n\n");
  EXPECT_EQ(runPlotrast("-t modern_hole_over_aperture.gbr", kData).out,
            "plotrast: modern_hole_over_aperture.gbr \n");
}

// A file that ends without M02 is warned about once, at its end; the default mode reads
// it as before.
TEST(ModernFaults, FileWithoutM02IsWarnedOnce) {
  const RunResult r = readModern("modern_no_m02.gbr");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(withoutDirectory(r.out),
            "plotrast: modern_no_m02.gbr \n(modern_no_m02.gbr) Warning: the file ends without M02 "
            "at line 6\n-> out.tif\n");
  EXPECT_EQ(modernWarnings(kHeader + "%ADD10C,0.5*%\nD10*\nX0Y0D03*\nX1000000Y0D03*\n"),
            std::vector<std::string>{"Warning: the file ends without M02 at line 7"});
  EXPECT_EQ(modernWarnings(kHeader + "%ADD10C,0.5*%\nD10*\nX0Y0D03*\nM02*\n"),
            std::vector<std::string>{});
  EXPECT_EQ(runPlotrast("-t modern_no_m02.gbr", kData).out, "plotrast: modern_no_m02.gbr \n");
}

}  // namespace
