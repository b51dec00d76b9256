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

// Each worker keeps its encoder from piece to piece: many strips each, rows wide enough
// to be encoded in several bands a strip (joined bottom first when mirrored), and strips
// turned from wide rows give the file of one job in every codec.
TEST(Jobs, EveryCodecGivesTheFileOfOneJob) {
  const char* const shapes[] = {"-p 1200 --strip-rows=7", "-p 1200 --scale-x=50 -n",
                                "-p 1200 --scale-x=50 --mirror=y",
                                "-p 600 --scale-x=50 --rotate=90 --strip-rows=300"};
  const char* const codecs[] = {"rle", "g3", "g4", "packbits", "none"};
  TempDir dir;
  for (const char* shape : shapes) {
    for (const char* codec : codecs) {
      SCOPED_TRACE(std::string(shape) + " --compression=" + codec);
      std::string one;
      for (const char* jobs : {"1", "3"}) {
        const std::string out = dir.file(std::string("c") + jobs + ".tif");
        const RunResult r =
            runPlotrast(std::string("-q ") + shape + " --compression=" + codec + " --jobs=" + jobs +
                            " -o '" + out + "' strips_panel.gbr",
                        kData);
        ASSERT_EQ(r.status, 0) << r.err;
        if (one.empty())
          one = slurp(out);
        else
          EXPECT_TRUE(slurp(out) == one) << "--jobs=" << jobs << " wrote a different file";
      }
    }
  }
}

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
    std::vector<DrawingList> lists(1);
    Polygon tall;
    tall.addVertex(std::vector<T_Vertex>{{0, 0}, {9, 0}, {9, 2999}, {0, 2999}});
    lists[0].push_back(outlineRecord(std::move(tall)));
    // All its vertices on one row, its bounds a thousand rows more: scanning is charged
    // every row, which is more than the budget below allows.
    Polygon flat;
    flat.addVertex(std::vector<T_Vertex>{{0, 1500}, {5, 1500}, {9, 1500}});
    flat.maxy = 2500;
    flat.number = 1;
    lists[0].push_back(outlineRecord(std::move(flat)));
    resetPrescanBudget(600);
    TempDir dir;
    Options options;
    options.optVerbose = 1;
    options.optJobs = run == 0 ? 1 : 3;
    testing::internal::CaptureStdout();
    EXPECT_THROW(renderLists(lists, true, options, dir.file("f.tif")), std::bad_alloc);
    std::fflush(stdout);
    printed[run] = testing::internal::GetCapturedStdout();
    resetPrescanBudget();
  }
  EXPECT_NE(printed[0].find("Rendering 17%  \rRendering 34%  \r"), std::string::npos) << printed[0];
  EXPECT_EQ(printed[0].find("Rendering 51%"), std::string::npos) << printed[0];
  EXPECT_EQ(printed[1], printed[0]);
}

// A worker that cannot allocate ends the run with the message and status of one job, at
// once, instead of the others going on with their strips. The image is 100 million pixels
// wide: encoding a row takes 800 MB. Under the lower limit no encoder fits, under the
// higher one a single worker's does, and the others fail beside it.
TEST(Jobs, FailedAllocationEndsTheRunAsWithOneJob) {
  if (kSanitizerShadowMemory) GTEST_SKIP() << "an address-space limit does not work here";
  const struct {
    const char* limit;
    const char* jobs;
  } cases[] = {{"600000000", "1"},
               {"600000000", "2"},
               {"600000000", "8"},
               {"1300000000", "4"},
               {"1300000000", "8"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("--as=") + c.limit + " --jobs=" + c.jobs);
    TempDir dir;
    dir.write("out.tif", "earlier image");
    // The time limit only keeps a run that goes on from holding up the tests.
    const RunResult r =
        runPlotrastUnder(std::string("timeout 300 prlimit --as=") + c.limit,
                         std::string("-q --strip-rows=16 --window-mm=0,0,1058333,100 --jobs=") +
                             c.jobs + " -o '" + dir.file("out.tif") + "' window_square.gbr",
                         kData);
    EXPECT_EQ(r.status, 1);
    const std::string last = "plotrast: error: cannot allocate memory\n";
    ASSERT_GE(r.err.size(), last.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(slurp(dir.file("out.tif")), "earlier image");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.tif"});
  }
}

// Jobs asked for are lowered where their strips in flight would not fit in a quarter of
// the memory, and -v says so: 1024 strips of 64 MB are more than any machine here has.
TEST(Jobs, AskedForAreLoweredToFitTheMemory) {
  TempDir dir;
  const std::string args =
      "--jobs=1024 --window-mm=0,0,10583.3,5.4 -o '" + dir.file("w.tif") + "' window_square.gbr";
  const RunResult verbose = runPlotrast("-v " + args, kData);
  ASSERT_EQ(verbose.status, 0) << verbose.err;
  const std::smatch lowered = [&] {
    std::smatch m;
    std::regex_search(verbose.out, m,
                      std::regex("\n  jobs: +([0-9]+) \\(of 1024 asked; more would not fit in "
                                 "a quarter of the memory\\)\n"));
    return m;
  }();
  ASSERT_FALSE(lowered.empty()) << verbose.out;
  EXPECT_LT(std::stoi(lowered[1]), 1024);
  EXPECT_GE(std::stoi(lowered[1]), 1);
  const TiffImage image = readTiff(dir.file("w.tif"));
  ASSERT_TRUE(image.ok);
  EXPECT_EQ(image.width, 999997u);
  EXPECT_TRUE(image.dark(0, 510));
  EXPECT_FALSE(image.dark(999996, 510));
  // Quiet runs and jobs that fit say nothing of it.
  const RunResult quiet = runPlotrast("-q " + args, kData);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  const RunResult fitting = runPlotrast(
      "-v --jobs=2 --window-mm=0,0,10,10 -o '" + dir.file("f.tif") + "' window_square.gbr", kData);
  EXPECT_EQ(fitting.out.find("jobs:"), std::string::npos) << fitting.out;
}

// One strip beyond half of the memory is refused before anything is drawn or written;
// a test run draws nothing and goes on.
TEST(Jobs, StripBeyondHalfTheMemoryIsRefusedBeforeRendering) {
  TempDir dir;
  dir.write("out.tif", "earlier image");
  for (const char* jobs : {"1", "4"}) {
    const RunResult r = runPlotrast(std::string("-q -p 7 -b 1e9 --strip-rows=0 --jobs=") + jobs +
                                        " -o '" + dir.file("out.tif") + "' window_square.gbr",
                                    kData);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "plotrast: error: a strip of 551181107 x 551181107 pixels needs 72431711071 MB; use "
              "a smaller --strip-rows\n");
    EXPECT_EQ(slurp(dir.file("out.tif")), "earlier image");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.tif"});
  }
  const RunResult test = runPlotrast("-t -q -p 7 -b 1e9 --strip-rows=0 window_square.gbr", kData);
  EXPECT_EQ(test.status, 0) << test.err;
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
