// Warnings of a run: the image size that no board or film has, and --fail-on-warning,
// which refuses a run in which any warning was given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace {

const char kEarlierImage[] = "an earlier image, not to be lost\n";
const char kSizeWarning[] =
    "plotrast: warning: the image is 632 x 2 pixels (1605.3 x 5.1 mm); check the file's format "
    "and units\n";

/// A directory with the fixtures the cases read, and an earlier `out.tif`.
struct Inputs {
  TempDir dir;
  Inputs() {
    for (const char* name : {"cli_warning.gbr", "cli_circle.gbr", "size_beyond_film.gbr"})
      dir.write(name, fixtureText(name));
    // Unknown commands of the current format are skipped with a warning.
    dir.write("unknown.gbr",
              "%FSLAX24Y24*%\n%MOIN*%\n%XYZ0*%\n%ADD10C,0.01*%\nD10*\nX0Y0D03*\nM02*\n");
    // More warnings than a file stores: every one counts.
    std::string many = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.01*%\n";
    for (int i = 0; i < 31; ++i) many += "D11*\nX" + std::to_string(i * 100) + "Y0D03*\n";
    dir.write("many.gbr", many + "M02*\n");
    dir.write("out.tif", kEarlierImage);
  }
};

// An image more than 1.5 m on a side is warned of on standard error before it is drawn,
// and then written as always; standard output stays as it was.
TEST(ImageSizeWarning, ComesBeforeRenderingAndTheRunGoesOn) {
  Inputs inputs;
  const RunResult r = runPlotrast("-p 10 -o out.tif size_beyond_film.gbr", inputs.dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "plotrast: size_beyond_film.gbr -> out.tif\n");
  EXPECT_EQ(r.err, kSizeWarning);
  EXPECT_EQ(readTiff(inputs.dir.file("out.tif")).width, 632u);
  // A test run shows it too; a quiet one does not, and a board-sized image never does.
  EXPECT_EQ(runPlotrast("-t -p 10 size_beyond_film.gbr", inputs.dir.path()).err, kSizeWarning);
  EXPECT_EQ(runPlotrast("-q -p 10 -o out.tif size_beyond_film.gbr", inputs.dir.path()).err, "");
  EXPECT_EQ(runPlotrast("-p 10 -o out.tif cli_circle.gbr", inputs.dir.path()).err, "");
}

// Any warning ends a run under --fail-on-warning with status 1 after the messages, and
// no image is written; without a warning the run is as always.
TEST(FailOnWarning, RefusesTheRunAfterItsMessages) {
  const std::string refused = " given with --fail-on-warning; no image is written\n";
  const struct {
    const char* name;
    const char* args;
    std::string out;
    std::string err;
  } cases[] = {
      {"reader warning", "cli_warning.gbr",
       "plotrast: cli_warning.gbr \n(cli_warning.gbr) Warning: Aperture D11 has not been "
       "defined at line 6\n",
       "plotrast: error: 1 warning" + refused},
      {"warning in an earlier file", "cli_warning.gbr cli_circle.gbr",
       "plotrast: cli_warning.gbr \n(cli_warning.gbr) Warning: Aperture D11 has not been "
       "defined at line 6\n+ cli_circle.gbr \n",
       "plotrast: error: 1 warning" + refused},
      {"unknown command in the current format", "--modern unknown.gbr",
       "plotrast: unknown.gbr \n(unknown.gbr) Warning: unknown command 'XY' skipped at line 3\n",
       "plotrast: error: 1 warning" + refused},
      {"warnings beyond those stored", "-q many.gbr", "", "plotrast: error: 31 warnings" + refused},
      {"quiet run", "-q cli_warning.gbr", "", "plotrast: error: 1 warning" + refused},
      {"image size", "-q -p 10 size_beyond_film.gbr", "", "plotrast: error: 1 warning" + refused},
      {"image size shown", "-p 10 size_beyond_film.gbr",
       "plotrast: size_beyond_film.gbr -> out.tif\n",
       kSizeWarning + std::string("plotrast: error: 1 warning") + refused},
      {"test run", "-t cli_warning.gbr",
       "plotrast: cli_warning.gbr \n(cli_warning.gbr) Warning: Aperture D11 has not been "
       "defined at line 6\n",
       "plotrast: error: 1 warning" + refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Inputs inputs;
    const RunResult r =
        runPlotrast(std::string("--fail-on-warning -o out.tif ") + c.args, inputs.dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(slurp(inputs.dir.file("out.tif")), kEarlierImage);
    EXPECT_EQ(filesIn(inputs.dir.path()).size(), 6u);
  }
  Inputs inputs;
  const RunResult clean =
      runPlotrast("--fail-on-warning -o out.tif cli_circle.gbr", inputs.dir.path());
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.out, "plotrast: cli_circle.gbr -> out.tif\n");
  EXPECT_TRUE(readTiff(inputs.dir.file("out.tif")).ok);
  const RunResult lenient = runPlotrast("-q -o out.tif cli_warning.gbr", inputs.dir.path());
  EXPECT_EQ(lenient.status, 0);
}

}  // namespace
