// A file that stops in the default dialect on what --modern reads gets one line more on
// standard error, after the usual error, chosen by the token it stops at; everything else
// the run prints stays as it was.
#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

namespace {

const std::string kHeader = "%FSLAX24Y24*%\n%MOIN*%\n";
const char kCurrent[] =
    "plotrast: hint: this file uses the current Gerber format; --modern reads it\n";
const char kDrill[] = "plotrast: hint: this is a drill file; --modern reads it\n";
const char kJob[] = "plotrast: hint: this is a Gerber job file; --modern reads it\n";

TEST(ModernHint, FollowsTheErrorOfTheTokenThatShowsIt) {
  const struct {
    const char* name;
    std::string file;
    std::string error;  // the error line on standard output, as without the hint
    const char* hint;
  } cases[] = {
      {"file attribute", kHeader + "%TF.FileFunction,Copper,L1,Top*%\nM02*\n",
       "syntax error, unexpected 'T'. stopped at line 3", kCurrent},
      {"object attribute", kHeader + "%ADD10C,0.01*%\n%TO.N,GND*%\nM02*\n",
       "syntax error, unexpected 'T'. stopped at line 4", kCurrent},
      {"attribute deletion", kHeader + "%TD*%\nM02*\n",
       "syntax error, unexpected 'T'. stopped at line 3", kCurrent},
      {"macro comment", kHeader + "%AMBOX*\n0 Rectangle with corners*\n21,1,$1,$2,0,0,0*%\n",
       "syntax error, unexpected 'R'. stopped at line 4", kCurrent},
      {"macro variable", kHeader + "%AMBOX*\n$3=$1x2*\n21,1,$3,$2,0,0,0*%\n",
       "syntax error, unexpected VARIABLE, expecting NUMBER or '*'. stopped at line 4", kCurrent},
      {"no image rotation", kHeader + "%IR0*%\nM02*\n",
       "IR parameter not supported in current version of this software. stopped at line 3",
       kCurrent},
      {"image rotation", kHeader + "%IR270*%\nM02*\n",
       "IR parameter not supported in current version of this software. stopped at line 3",
       kCurrent},
      {"drill header", "M48\nMETRIC,TZ\nT01C0.8\n%\nT01\nX1000Y1000\nM30\n",
       "Unknown M48 code. stopped at line 1", kDrill},
      {"drill units", "M71\n", "Unknown M71 code. stopped at line 1", kDrill},
      {"drill comment header", ";Holesize 1 = 16.0 PLATED MILS\nM48\n",
       "syntax error, unexpected 'H'. stopped at line 1", kDrill},
      {"drill tool", "%\nT01\nX1000Y1000\n", "syntax error, unexpected 'T'. stopped at line 2",
       kDrill},
      {"job file", "{\n  \"Header\":\n  {\n    \"GenerationSoftware\": {}\n  }\n}\n",
       "syntax error, unexpected 'H'. stopped at line 2", kJob},
      // Errors of the default dialect that --modern does not mend get no hint.
      {"rotation --modern does not read", kHeader + "%IR45*%\nM02*\n",
       "IR parameter not supported in current version of this software. stopped at line 3", ""},
      {"undefined macro", kHeader + "%ADD10Q,0.01*%\n",
       "the referring macro aperture name 'Q' is undefined. stopped at line 3", ""},
      {"unknown M code", kHeader + "M47*\n", "Unknown M47 code. stopped at line 3", ""},
      // A token that shows a format stands for a failure on its own line only.
      {"quoted word on an earlier line", kHeader + "%ADD10C,0.01*%\nD10*\n\"X0Y0D03*\nM47*\n",
       "Unknown M47 code. stopped at line 6", ""},
      {"other letter after T", kHeader + "%TX*%\n",
       "syntax error, unexpected 'T'. stopped at line 3", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("f.gbr", c.file);
    const RunResult r = runPlotrast("-o out.tif f.gbr", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "plotrast: f.gbr \n(f.gbr) error: " + c.error + "\n");
    EXPECT_EQ(r.err, c.hint);
    // Quiet runs show the error, and so its hint; --modern never gives one.
    EXPECT_EQ(runPlotrast("-q -o out.tif f.gbr", dir.path()).err, c.hint);
    EXPECT_EQ(runPlotrast("--modern -t f.gbr", dir.path()).err.find("hint"), std::string::npos);
  }
}

// The files of current CAD tools and their drill files all stop in the default dialect,
// each with the hint that fits it.
TEST(ModernHint, NamesTheFormatOfRealFiles) {
  const struct {
    const char* files;
    const char* hint;
  } cases[] = {
      {"modern/allegro.gbr modern/altium23.gbr modern/eagle9.gbr modern/kicad7_copper.gbr "
       "modern/kicad8_x2off.gbr modern/orcad.gbr modern/pcad.gbr modern/upverter.gbr",
       kCurrent},
      {"drill/altium.txt drill/eagle.drl drill/geda.cnc drill/kicad.drl drill/mentor.drl "
       "drill/orcad.tap drill/veribest.ncd",
       kDrill},
  };
  for (const auto& c : cases) {
    std::string files = c.files;
    for (std::size_t start = 0; start < files.size();) {
      const std::size_t end = std::min(files.find(' ', start), files.size());
      const std::string file = files.substr(start, end - start);
      start = end + 1;
      SCOPED_TRACE(file);
      const RunResult r = runPlotrast("-q -t " + file, TEST_DATA_DIR);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, c.hint);
    }
  }
}

}  // namespace
