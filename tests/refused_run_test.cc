// Runs that must be refused: an output that would overwrite an input, include chains
// that never end or cannot be read, settings that are not numbers. Each leaves the
// file that the output name points at exactly as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_util.h"

namespace {

const char kCircle[] = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nX0Y0D03*\nM02*\n";
const char kEarlierImage[] = "an earlier image, not to be lost\n";

std::string includes(const std::string& name) {
  return "%FSLAX24Y24*%\n%IF" + name + "*%\n";
}

TEST(RefusedRun, LeavesTheExistingOutputByteIdentical) {
  const struct {
    const char* name;
    const char* args;
    const char* output;  // the existing file the run would write
    std::string out;
    std::string err;
  } cases[] = {
      {"output named as the input", "-o a.gbr a.gbr", "a.gbr", "",
       "plotrast: error: output file 'a.gbr' is also an input\n"},
      {"output under another path of a later input", "-o ./b.gbr a.gbr b.gbr", "b.gbr", "",
       "plotrast: error: output file './b.gbr' is also an input\n"},
      {"output a hard link of the input", "-o hard.gbr a.gbr", "hard.gbr", "",
       "plotrast: error: output file 'hard.gbr' is also an input\n"},
      {"input a symbolic link to the output", "-o a.gbr soft.gbr", "a.gbr", "",
       "plotrast: error: output file 'a.gbr' is also an input\n"},
      {"derived output name given as an input", "a.gbr a.gbr.tiff", "a.gbr.tiff", "",
       "plotrast: error: output file 'a.gbr.tiff' is also an input\n"},
      {"output a file that an input includes", "-o sub.inc top.gbr", "sub.inc",
       "plotrast: top.gbr ", "plotrast: error: output file 'sub.inc' is also an input\n"},
      {"file that includes itself", "-o out.tif self.gbr", "out.tif",
       "plotrast: self.gbr \n(self.gbr) error: include file 'self.gbr' includes itself. "
       "stopped at line 3\n",
       ""},
      {"include cycle through a second file", "-o out.tif cycle1.gbr", "out.tif",
       "plotrast: cycle1.gbr \n(cycle1.gbr) error: include file './cycle1.gbr' includes "
       "itself. stopped at line 4\n",
       ""},
      {"include chain deeper than a hundred files", "-o out.tif deep0.gbr", "out.tif",
       "plotrast: deep0.gbr \n(deep0.gbr) error: include files nested too deeply. stopped at "
       "line 102\n",
       ""},
      {"include of an endless device", "-o out.tif zero.gbr", "out.tif",
       "plotrast: zero.gbr \n(zero.gbr) error: cannot open include file '/dev/zero'. stopped "
       "at line 2\n",
       ""},
      {"include of a FIFO without a writer", "-o out.tif fifo.gbr", "out.tif",
       "plotrast: fifo.gbr \n(fifo.gbr) error: cannot open include file 'fifo'. stopped at "
       "line 2\n",
       ""},
      {"include of a directory", "-o out.tif dir.gbr", "out.tif",
       "plotrast: dir.gbr \n(dir.gbr) error: cannot open include file 'sub'. stopped at line "
       "2\n",
       ""},
      {"x scale factor not a number", "--scale-x=nan -o out.tif a.gbr", "out.tif", "",
       "plotrast: error: scale factor must be a number\n"},
      {"y scale factor not a number", "--scale-y=-nan -o out.tif a.gbr", "out.tif", "",
       "plotrast: error: scale factor must be a number\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("a.gbr", kCircle);
    dir.write("b.gbr", kCircle);
    dir.write("a.gbr.tiff", kCircle);
    ASSERT_EQ(link(dir.file("a.gbr").c_str(), dir.file("hard.gbr").c_str()), 0);
    ASSERT_EQ(symlink("a.gbr", dir.file("soft.gbr").c_str()), 0);
    dir.write("top.gbr", includes("sub.inc"));
    dir.write("sub.inc", kCircle);
    dir.write("self.gbr", "%FSLAX24Y24*%\n%MOIN*%\n%IFself.gbr*%\n");
    dir.write("cycle1.gbr", includes("cycle2.gbr"));
    dir.write("cycle2.gbr", "\n" + includes("./cycle1.gbr"));
    // Lines add up across includes: each file of the chain counts one before its include.
    for (int i = 0; i <= 100; ++i)
      dir.write("deep" + std::to_string(i) + ".gbr",
                includes("deep" + std::to_string(i + 1) + ".gbr"));
    dir.write("deep101.gbr", kCircle);
    dir.write("zero.gbr", includes("/dev/zero"));
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    dir.write("fifo.gbr", includes("fifo"));
    std::filesystem::create_directory(dir.file("sub"));
    dir.write("dir.gbr", includes("sub"));
    if (!std::filesystem::exists(dir.file(c.output))) dir.write(c.output, kEarlierImage);
    const std::string before = slurp(dir.file(c.output));

    const RunResult r = runPlotrast(c.args, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(slurp(dir.file(c.output)), before);
  }
}

}  // namespace
