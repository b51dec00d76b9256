// Knock-outs (--clear): an input read after all others whose image, as a whole, clears the
// pixels it leaves dark, without widening the image.
#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

namespace {

const std::string kHeader = "%FSLAX24Y24*%\n%MOIN*%\n";

/// Runs the binary at 1000 dpi in a directory holding `files` (name, text) pairs.
Rendered run(const std::vector<std::pair<std::string, std::string>>& files,
             const std::string& args) {
  TempDir dir;
  for (const auto& [name, text] : files) dir.write(name, text);
  Rendered r;
  r.run = runPlotrast("-p 1000 " + args + " -o out.tiff", dir.path());
  r.image = readTiff(dir.file("out.tiff"));
  return r;
}

/// The region of a square of `side` inches centred on (0.5, 0.5).
std::string regionOf(double side) {
  const auto at = [](double inches) { return std::to_string(static_cast<int>(inches * 10000)); };
  const double low = 0.5 - side / 2;
  const double high = 0.5 + side / 2;
  return "G36*\nX" + at(low) + "Y" + at(low) + "D02*\nX" + at(high) + "D01*\nY" + at(high) +
         "D01*\nX" + at(low) + "D01*\nG37*\n";
}

/// A file of that square, dark, and `rest` after it.
std::string square(double side, const std::string& rest = "") {
  return kHeader + regionOf(side) + rest + "M02*\n";
}

const std::string kBoard = square(1.0);
const std::string kHoles = "M48\nINCH,TZ\nT1C0.1\n%\nT1\nX3000Y3000\nX7000Y7000\nM30\n";
const std::string kHolesAsClearFlashes =
    square(1.0, "%ADD10C,0.1*%\n%LPC*%\nD10*\nX3000Y3000D03*\nX7000Y7000D03*\n");

TEST(KnockOut, ClearsTheHolesOfADrillFileOutOfTheCopper) {
  const Rendered knocked =
      run({{"board.gbr", kBoard}, {"holes.drl", kHoles}}, "--modern board.gbr --clear=holes.drl");
  const Rendered same = run({{"board.gbr", kHolesAsClearFlashes}}, "--modern board.gbr");
  ASSERT_EQ(knocked.run.status, 0) << knocked.run.out;
  EXPECT_NE(knocked.run.out.find("plotrast: board.gbr + clear holes.drl -> out.tiff\n"),
            std::string::npos)
      << knocked.run.out;
  EXPECT_EQ(knocked.image.data, same.image.data);
  EXPECT_FALSE(knocked.image.dark(300, 700));  // a hole, 1000 dpi, y down
  EXPECT_TRUE(knocked.image.dark(500, 500));
}

// Where the clear input draws clear objects of its own, only what it finally leaves
// dark is cleared: the square inside its ring shows the board again.
TEST(KnockOut, ClearsTheClearInputsFinalImageAsAWhole) {
  const std::string ringFile = square(0.6, "%LPC*%\n" + regionOf(0.2));
  const Rendered knocked =
      run({{"board.gbr", kBoard}, {"ring.gbr", ringFile}}, "board.gbr --clear=ring.gbr");
  ASSERT_EQ(knocked.run.status, 0) << knocked.run.out;
  EXPECT_TRUE(knocked.image.dark(500, 500));   // inside the ring's own clear square
  EXPECT_FALSE(knocked.image.dark(500, 300));  // on the ring
  EXPECT_TRUE(knocked.image.dark(500, 100));   // outside it
}

TEST(KnockOut, IsDrawnAfterEveryOtherInputWithoutWideningTheImage) {
  const std::string pad = kHeader + "%ADD10C,0.2*%\nD10*\nX3000Y3000D03*\nM02*\n";
  const std::string wide = "M48\nINCH,TZ\nT1C0.1\n%\nT1\nX3000Y3000\nX40000Y40000\nM30\n";
  const Rendered knocked = run({{"board.gbr", kBoard}, {"pad.gbr", pad}, {"holes.drl", wide}},
                               "--modern --clear=holes.drl board.gbr pad.gbr");
  const Rendered alone = run({{"board.gbr", kBoard}, {"pad.gbr", pad}}, "board.gbr pad.gbr");
  ASSERT_EQ(knocked.run.status, 0) << knocked.run.out;
  EXPECT_NE(knocked.run.out.find("plotrast: board.gbr + pad.gbr + clear holes.drl -> out.tiff"),
            std::string::npos)
      << knocked.run.out;
  EXPECT_EQ(knocked.image.width, alone.image.width);
  EXPECT_EQ(knocked.image.height, alone.image.height);
  EXPECT_FALSE(knocked.image.dark(300, 700));  // the pad drawn after the board is holed too
  const Rendered window = run({{"board.gbr", kBoard}, {"holes.drl", wide}},
                              "--modern -q --print-window board.gbr --clear=holes.drl");
  EXPECT_EQ(window.run.out, run({{"board.gbr", kBoard}}, "-q --print-window board.gbr").run.out);
}

// Several knock-outs, the negative image, any number of jobs and a given window: each
// combination is the image of the same holes drawn clear after the board.
TEST(KnockOut, WorksWithEveryImageOption) {
  const std::string second = "M48\nINCH,TZ\nT1C0.05\n%\nT1\nX5000Y5000\nM30\n";
  const std::string both =
      square(1.0,
             "%ADD10C,0.1*%\n%ADD11C,0.05*%\n%LPC*%\nD10*\nX3000Y3000D03*\nX7000Y7000D03*\nD11*\n"
             "X5000Y5000D03*\n");
  for (const char* options : {"", "-n", "--jobs=4 --strip-rows=16", "--jobs=1 --strip-rows=16",
                              "--window-inch=0.2,0.2,0.9,0.9", "--exact-size --rotate=90"}) {
    SCOPED_TRACE(options);
    const Rendered knocked =
        run({{"board.gbr", kBoard}, {"a.drl", kHoles}, {"b.drl", second}},
            std::string("--modern ") + options + " board.gbr --clear=a.drl --clear b.drl");
    const Rendered same =
        run({{"board.gbr", both}}, std::string("--modern ") + options + " board.gbr");
    ASSERT_EQ(knocked.run.status, 0) << knocked.run.out;
    EXPECT_EQ(knocked.image.data, same.image.data);
  }
}

TEST(KnockOut, RefusesAnOutputThatIsAClearInput) {
  TempDir dir;
  dir.write("board.gbr", kBoard);
  dir.write("holes.drl", kHoles);
  const RunResult r = runPlotrast("--modern -o holes.drl board.gbr --clear=holes.drl", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("output file 'holes.drl' is also an input"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(dir.file("holes.drl")), kHoles);
}

}  // namespace
