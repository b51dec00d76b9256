// Strips drawn on worker threads: whatever the job count, the same file, byte for byte,
// and the same messages.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "geometry/polygon.h"
#include "options.h"
#include "raster/render.h"
#include "test_util.h"

namespace {

const std::string kData = TEST_DATA_DIR;

struct Inputs {
  const char* name;
  const char* files;  // relative to the fixture directory
};

void PrintTo(const Inputs& c, std::ostream* os) {
  *os << c.name;
}

const Inputs kInputs[] = {
    {"Panel", "strips_panel.gbr"},
    {"TwoLayers", "../../examples/board-top.gbr ../../examples/board-mask.gbr"},
    {"MacroFlashes", "macro_shapes.gbr"},
    {"PanelOverArcs", "strips_panel.gbr arc_ring.gbr"},
    {"MergedFlashUnderAClearFile", "flash_merged_three.gbr flash_merged_cover.gbr"},
};

struct Settings {
  const char* name;
  const char* options;
};

void PrintTo(const Settings& c, std::ostream* os) {
  *os << c.name;
}

const Settings kSettings[] = {
    {"Default", "-p 600"},
    {"HighResolution", "-p 2400"},
    {"Negative", "-p 600 -n"},
    {"FractionalBorder", "-p 600 --boarder-pixels=2.5"},
    {"Grown", "-p 600 --grow-pixels=1.5"},
    {"Shrunk", "-p 1000 --grow-pixels=-1"},
    {"OneRowStrips", "-p 600 --strip-rows=1"},
    {"SevenRowStrips", "-p 1200 --strip-rows=7"},
    {"ScaledAxes", "-p 600 --scale-x=1.3 --scale-y=0.7 --strip-rows=64"},
    {"ExactSize", "-p 1200 --exact-size --strip-rows=7"},
    {"ExactSizeNegativeGrown", "-p 600 --exact-size -n --grow-pixels=1.5 --boarder-pixels=2.5"},
};

class JobCount : public testing::TestWithParam<std::tuple<Inputs, Settings>> {};

TEST_P(JobCount, GivesTheSameFileAndMessages) {
  const auto& [inputs, settings] = GetParam();
  TempDir dir;
  std::string first;
  std::string firstOut;
  for (const char* jobs : {"1", "2", "8"}) {
    const std::string out = dir.file(std::string("jobs") + jobs + ".tiff");
    const RunResult r = runPlotrast(
        std::string(settings.options) + " -a --jobs=" + jobs + " -o '" + out + "' " + inputs.files,
        kData);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The run names its output; the rest of what it prints must not depend on the jobs.
    const std::string printed = std::regex_replace(r.out, std::regex("jobs[0-9]\\.tiff"), "");
    const std::string bytes = slurp(out);
    ASSERT_FALSE(bytes.empty());
    if (first.empty()) {
      first = bytes;
      firstOut = printed;
      continue;
    }
    EXPECT_TRUE(bytes == first) << "--jobs=" << jobs << " wrote a different file";
    EXPECT_EQ(printed, firstOut) << "--jobs=" << jobs;
    EXPECT_EQ(r.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, JobCount,
                         testing::Combine(testing::ValuesIn(kInputs), testing::ValuesIn(kSettings)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  std::get<1>(info.param).name;
                         });

TEST(Jobs, ProgressAndAreaAreTheSameInVerboseMode) {
  TempDir dir;
  const auto run = [&](const char* jobs) {
    RunResult r = runPlotrast(std::string("-v -a -p 2400 --strip-rows=100 --jobs=") + jobs +
                                  " -o '" + dir.file("v.tiff") + "' strips_panel.gbr",
                              kData);
    // Processor time differs from run to run.
    r.out = std::regex_replace(r.out, std::regex("time \\(sec\\): +[0-9.]+"), "time");
    return r;
  };
  const RunResult one = run("1");
  const RunResult many = run("5");
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(many.status, 0) << many.err;
  EXPECT_NE(one.out.find("\nRendering 5%  \rRendering 10%  \r"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("Rendering 95%  \rRendering 100%  \r\n"), std::string::npos) << one.out;
  EXPECT_EQ(many.out, one.out);
}

// A polygon that cannot be prepared stops the run where it would have on one thread: the
// strips above it are written and reported, then the failure reaches the caller.
TEST(Jobs, FailureInAStripComesAfterTheStripsAboveIt) {
  std::string printed[2];
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "one job" : "three jobs");
    std::vector<std::list<Polygon>> lists(1);
    Polygon& tall = lists[0].emplace_back();
    tall.addVertex(std::vector<T_Vertex>{{0, 0}, {9, 0}, {9, 2999}, {0, 2999}});
    // All its vertices on one row, its bounds a thousand rows more: scanning must store
    // every row, which is more than the budget below allows.
    Polygon& flat = lists[0].emplace_back();
    flat.addVertex(std::vector<T_Vertex>{{0, 1500}, {5, 1500}, {9, 1500}});
    flat.maxy = 2500;
    flat.number = 1;
    resetPrescanBudget(600);
    TempDir dir;
    Options options;
    options.optVerbose = 1;
    options.optJobs = run == 0 ? 1 : 3;
    testing::internal::CaptureStdout();
    EXPECT_THROW(renderImage(lists, true, options, dir.file("f.tif"), std::clock()),
                 std::bad_alloc);
    std::fflush(stdout);
    printed[run] = testing::internal::GetCapturedStdout();
    resetPrescanBudget();
  }
  EXPECT_NE(printed[0].find("Rendering 17%  \rRendering 34%  \r"), std::string::npos) << printed[0];
  EXPECT_EQ(printed[0].find("Rendering 51%"), std::string::npos) << printed[0];
  EXPECT_EQ(printed[1], printed[0]);
}

TEST(Jobs, MustBeAWholeNumberOfAtLeastOne) {
  for (const char* value : {"0", "-2", "x", "3x", "", "1.5", "99999999999999999999"}) {
    TempDir dir;
    const RunResult r = runPlotrast(
        std::string("--jobs='") + value + "' -o '" + dir.file("j.tiff") + "' strips_panel.gbr",
        kData);
    EXPECT_EQ(r.status, 1) << value;
    EXPECT_EQ(r.err, "plotrast: error: jobs setting must be a whole number >= 1\n") << value;
    EXPECT_EQ(r.out, "") << value;
  }
}

}  // namespace
