/*
 * Runs the plotrast program as a user would, with argument strings and sometimes standard input,
 * and compares its exit status, its two output streams and the TIFF files it leaves with what is
 * expected. Googletest builds a new fixture for each test, so each starts with its own directory
 * of inputs. Within a test, a table of cases is worked through in that one directory, so a file
 * left by one case would be seen by the next. Most texts are compared whole, so spaces, line ends
 * and the choice of stream are part of what is pinned down.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

// Kept as an array, not a pointer: the bad-option test takes its length with sizeof, which counts
// the closing NUL.
const char kUsageHint[] = "Try 'plotrast --help' for more information.\n";
// The whole of standard error when there is neither an input nor an output name. Unlike the run
// errors it has no "plotrast: error: " in front.
const char kNoOutput[] =
    "no output or input file specified.\nTry 'plotrast --help' for more information.\n";
// Without the input's name or a line end: the cases put "(w.gbr) " before it, or "() " when the
// text came from standard input.
const char kWarning[] = "Warning: Aperture D11 has not been defined at line 6";
// Expected on standard output, not standard error, although it ends the run with status 1.
const char kReaderError[] =
    "error: the referring macro aperture name 'Q' is undefined. stopped at line 6";

// Builds the help text one line per entry, so that a changed option shows up as one changed entry
// here.
std::string expectedHelp() {
  // The text is compared character by character: the blanks that end some of these lines and the
  // spelling "boarder" have to stay as they are.
  const char* const lines[] = {
      "plotrast  version 1.0.8",
      "Gerber RS-274X file to raster graphics converter ",
      "",
      "Usage: plotrast [OPTIONS] [file1] [file2]...",
      "",
      "Output control: ",
      "  -a, --area           Show total dark area of TIFF in square centimeters.",
      "  -q, --quiet          Suppress warnings and non critical messages.",
      "  -t                   Test only. Process Gerber file without writing TIFF.",
      "  -o, --output=FILE    Set name of output TIFF to FILE. If gerber-file is",
      "                       specified then default is <file1>.tiff",
      "                       This option is required when no gerber-file specified.",
      "  -v                   Verbose mode, display information while processing",
      "                       multiple -v increases verbosity. Disables --quiet",
      "  --help               This help screen",
      "",
      "Image options: ",
      "  --boarder-pixels=X   Add a boarder of X pixels around image. Default 0",
      "  -b, --boarder-mm=X   same as --boarder except X is in millimeters",
      "  -p, --dpi=X          Number of dots per inch X. Default 2400",
      "  -n, --negative       Negate image polarity",
      "  --grow-pixels=X      Expand perimeter of all aperture features by X pixels.",
      "                       Negative values shrink. Fractional pixels allowed.",
      "  --grow-mm=X          Same as --grow-pixels except X is in unit millimeters.",
      "  --strip-rows=N       Specify N rows per strip in TIFF. Default 512",
      "  --scale-y=FACTOR     Scale image in Y axis by FACTOR. Default 1",
      "  --scale-x=FACTOR     Scale image in X axis by FACTOR. Default 1",
      "",
      "Where file1 file2... are gerber files rendered as overlays to a single bitmap.",
      "Standard input is read if no gerber files specified and --output is specified.",
      "Output bitmap is compressed monochrome TIFF.",
  };
  std::string text;
  // Adds the line end to each entry, the last included, so the help must end in exactly one
  // newline.
  for (const char* line : lines) text += std::string(line) + "\n";
  return text;
}

// The size test has to come first: with a text shorter than the tail the subtraction would wrap
// round to a huge position, and compare would throw instead of answering false.
bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Runs happen in a directory holding the fixtures under short names, so the messages
// and the derived output names are short and every file the run creates can be seen.
// a.gbr and b.gbr flash one circle 24 pixels wide at 2400 dpi (a 25 x 24 image);
// w.gbr also selects an undefined aperture on line 6; e.gbr fails on line 6.
class CliRun : public ::testing::Test {
 protected:
  // Googletest skips the test body after a fatal failure here, so an unreadable circle fixture
  // fails once, at its cause, and not in each case.
  void SetUp() override {
    circle = fixtureText("cli_circle.gbr");
    ASSERT_FALSE(circle.empty());
    dir.write("a.gbr", circle);
    dir.write("b.gbr", circle);
    dir.write("w.gbr", fixtureText("cli_warning.gbr"));
    dir.write("e.gbr", fixtureText("cli_error.gbr"));
  }

  // Runs in the fixture's directory, so that relative names in `args` and the derived output names
  // refer to files there. `input` is for the cases that name no file and read standard input.
  RunResult run(const std::string& args, const std::string& input = "") const {
    return runPlotrast(args, dir.path(), input);
  }

  bool exists(const std::string& name) const { return std::filesystem::exists(dir.file(name)); }

  // Looks at the top level of the directory only. The iterator gives no particular order, so
  // callers expect either no name or a single one.
  std::vector<std::string> tiffFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      // The extension is what follows the last dot, so "a.gbr.tiff" gives ".tiff" and counts,
      // while "a.gbr" does not.
      const std::string ext = entry.path().extension().string();
      if (ext == ".tif" || ext == ".tiff") names.push_back(entry.path().filename().string());
    }
    return names;
  }

  TempDir dir;
  // The text of a.gbr and b.gbr, kept so that the same drawing can also be fed through standard
  // input.
  std::string circle;
};

// Help wins over all else that is valid on the line, wherever it stands: inputs named beside it
// are not converted, which the empty list of TIFF files shows.
TEST_F(CliRun, HelpIsWrittenToStandardErrorAndEndsWithStatusOne) {
  const struct {
    const char* name;
    const char* args;
  } cases[] = {
      {"alone", "--help"},
      {"with valid options and an input", "--help -a -v -p 300 a.gbr"},
      {"after the inputs", "-q a.gbr --help"},
      {"abbreviated", "-n --he"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, expectedHelp());
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(tiffFiles().empty());
  }
}

// Only the option's name is looked for in the diagnostic, which leaves the parser's wording open.
// The ambiguous cases are prefixes shared by several options: "--s" fits strip-rows, scale-x and
// scale-y.
TEST_F(CliRun, BadOptionsGetTheParserDiagnosticAndTheUsageHint) {
  const struct {
    const char* name;
    const char* args;
    const char* mentioned;  // what the diagnostic must name
  } cases[] = {
      {"unknown long option", "--bogus a.gbr", "bogus"},
      {"unknown short option", "-x a.gbr", "x"},
      {"ambiguous prefix", "--s=2 a.gbr", "--s"},
      {"ambiguous border prefix", "--boarder=2 a.gbr", "boarder"},
      {"missing short argument", "a.gbr -p", "p"},
      {"missing long argument", "a.gbr --output", "output"},
      {"missing argument of the ignored option", "a.gbr -G", "G"},
      {"argument to a flag", "--negative=1 a.gbr", "negative"},
      {"bad option before help", "--bogus --help", "bogus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Must be an ASSERT: the next line cuts the hint off the end and relies on the text being at
    // least that long.
    ASSERT_TRUE(endsWith(r.err, kUsageHint)) << r.err;
    // The +1 makes up for the NUL that sizeof counts. The hint has 44 characters and sizeof gives
    // 45, so an error text of 100 characters leaves 100 - 45 + 1 = 56.
    const std::string diagnostic = r.err.substr(0, r.err.size() - sizeof(kUsageHint) + 1);
    EXPECT_NE(diagnostic.find(c.mentioned), std::string::npos) << diagnostic;
    // A bad option must not bring up the help screen, even with --help after it.
    EXPECT_EQ(diagnostic.find("Usage:"), std::string::npos);
    EXPECT_TRUE(tiffFiles().empty());
  }
}

// The order of the checks is fixed too: infinity first, then resolution, then border, all before a
// file is opened. So "-p 0 missing.gbr" complains of the resolution, not of the missing file. The
// nan cases matter because nan compares false with everything, and a bare "less than 1" test would
// let it through.
TEST_F(CliRun, OutOfRangeSettingsFailBeforeAnyInputIsRead) {
  const struct {
    const char* name;
    const char* args;
    const char* message;
  } cases[] = {
      {"resolution below one", "-p 0.5 a.gbr", "DPI setting must be >= 1"},
      {"resolution without a number", "--dpi=abc a.gbr", "DPI setting must be >= 1"},
      {"resolution not a number", "-p nan a.gbr", "DPI setting must be >= 1"},
      {"resolution checked before inputs open", "-p 0 missing.gbr", "DPI setting must be >= 1"},
      {"negative pixel border", "--boarder-pixels=-1 a.gbr", "boarder setting must be >= 0"},
      {"negative millimetre border", "-b -0.01 a.gbr", "boarder setting must be >= 0"},
      {"border not a number", "--boarder-pixels=nan a.gbr", "boarder setting must be >= 0"},
      {"resolution checked before border", "--boarder-pixels=-1 -p 0.5 a.gbr",
       "DPI setting must be >= 1"},
      // A zero scale would collapse the image to one blank pixel; text reads as 0.
      {"zero x scale", "--scale-x=0 a.gbr", "scale factor must not be 0"},
      {"negative zero y scale", "--scale-y=-0 a.gbr", "scale factor must not be 0"},
      {"scale without a number", "--scale-x=abc a.gbr", "scale factor must not be 0"},
      // Any numeric option refuses infinity, named as it was given.
      {"infinite resolution", "-p inf a.gbr", "dpi must be a finite number"},
      {"infinite long resolution", "--dpi=-INF a.gbr", "dpi must be a finite number"},
      {"infinite scale", "--scale-x=inf a.gbr", "scale-x must be a finite number"},
      {"infinite y scale", "--scale-y=-infinity a.gbr", "scale-y must be a finite number"},
      {"infinite grow", "--grow-mm=inf a.gbr", "grow-mm must be a finite number"},
      {"infinite grow in pixels", "--grow-p=inf a.gbr", "grow-pixels must be a finite number"},
      {"infinite short border", "-b inf a.gbr", "boarder-mm must be a finite number"},
      {"infinite border", "--border-pixels=inf a.gbr", "border-pixels must be a finite number"},
      {"infinite row resolution", "--y-dpi=inf a.gbr", "y-dpi must be a finite number"},
      {"infinite pilot hole", "--pilot-mm=inf a.gbr", "pilot-mm must be a finite number"},
      {"infinity checked before other settings", "-p 0 --scale-x=inf a.gbr",
       "scale-x must be a finite number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1);
    // An option given short or abbreviated is reported by its full long name: -b as boarder-mm,
    // --grow-p as grow-pixels.
    EXPECT_EQ(r.err, std::string("plotrast: error: ") + c.message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(tiffFiles().empty());
  }
}

// The settings are observed through the image data that -v -v prints.
TEST_F(CliRun, OptionFormsReachTheirSettings) {
  // Millimetres turn into pixels by dpi / 25.4, using the resolution that holds once all options
  // are read: 0.1 mm is 9.4 pixels at 2400 dpi and 4.7 at 1200, even when -p comes after
  // --grow-mm. A border counts on both sides, so 10 pixels make the 25 x 24 image 45 x 44.
  const struct {
    const char* name;
    const char* args;
    const char* line;
  } cases[] = {
      {"short with separate argument", "-p 1200", "  dots per inch:             1200\n"},
      {"short with attached argument", "-p1200", "  dots per inch:             1200\n"},
      {"long with equals sign", "--dpi=1200", "  dots per inch:             1200\n"},
      {"long with next word", "--dpi 1200", "  dots per inch:             1200\n"},
      {"long abbreviated", "--d=1200", "  dots per inch:             1200\n"},
      {"trailing text ignored", "-p 1200x", "  dots per inch:             1200\n"},
      {"later setting wins", "-p 600 --dpi=1200", "  dots per inch:             1200\n"},
      {"ignored option", "-G 300", "  dots per inch:             2400\n"},
      {"ignored option attached", "-G300 -p 1200", "  dots per inch:             1200\n"},
      {"grow in pixels", "--grow-pixels=-2",
       "grow option:                 -2.0 pixels , -0.021 mm\n"},
      {"grow in millimetres", "--grow-mm=0.1",
       "grow option:                 9.4 pixels , 0.100 mm\n"},
      {"grow converted at the final resolution", "--grow-mm=0.1 -p 1200",
       "grow option:                 4.7 pixels , 0.100 mm\n"},
      {"grow pixels after millimetres", "--grow-mm=0.1 --grow-pixels=3",
       "grow option:                 3.0 pixels , 0.032 mm\n"},
      {"grow millimetres after pixels", "--grow-pixels=3 --grow-mm=0.1",
       "grow option:                 9.4 pixels , 0.100 mm\n"},
      // 1 mm is 94.488 pixels: 24 + 2 * 94.488 + 1 rounds up to 214.
      {"border in millimetres", "-b 1", "  size (pixels):             214 x 213\n"},
      {"border long abbreviated", "--boarder-m=1", "  size (pixels):             214 x 213\n"},
      // At 2540 dpi 1 mm is exactly 100 pixels around a circle 26 pixels wide.
      {"border converted at the final resolution", "-b 1 -p 2540",
       "  size (pixels):             226 x 226\n"},
      {"border in pixels", "--boarder-pixels=10", "  size (pixels):             45 x 44\n"},
      {"border pixels after millimetres", "-b 1 --boarder-pixels=10",
       "  size (pixels):             45 x 44\n"},
      {"border millimetres after pixels", "--boarder-pixels=10 -b 1",
       "  size (pixels):             214 x 213\n"},
      {"border in millimetres spelt right", "--border-mm=1",
       "  size (pixels):             214 x 213\n"},
      {"border spelt right abbreviated", "--border-m=1",
       "  size (pixels):             214 x 213\n"},
      {"border in pixels spelt right", "--border-pixels=10",
       "  size (pixels):             45 x 44\n"},
      {"border pixels spelt right abbreviated", "--border-p=10",
       "  size (pixels):             45 x 44\n"},
      {"border spellings mixed, later wins", "--border-pixels=10 --boarder-mm=1",
       "  size (pixels):             214 x 213\n"},
      {"strip rows", "--strip-rows=10", "  TIFF rows per strip        10\n"},
      {"strip rows with trailing text", "--strip-rows=12abc", "  TIFF rows per strip        12\n"},
      {"zero strip rows mean one strip", "--strip-rows=0", "  TIFF rows per strip        24\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The input follows the option directly, so an option that failed to take its separate
    // argument, as in "-G 300", would leave "300" to be opened as a file. With -t nothing is
    // written and the cases need no clearing up.
    const RunResult r = run(std::string("-t -v -v ") + c.args + " a.gbr");
    EXPECT_EQ(r.status, 0) << r.err;
    // The padding before the value and the line end after it are part of the search, so 12000 or
    // 11200 cannot pass for 1200.
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
  }
}

// The announcement is printed piece by piece as inputs are read, so a warning lands in the middle
// of it: the line is broken, the message takes its own line, and the rest goes on with "+ a.gbr".
// With standard input there is no name to print, and -t leaves out the arrow and the output name.
TEST_F(CliRun, AnnouncementAndOutputName) {
  const struct {
    const char* name;
    const char* args;
    std::string input;
    std::string out;
    const char* written;  // the one TIFF file the run leaves, or nullptr
  } cases[] = {
      {"first input names the output", "a.gbr b.gbr", "", "plotrast: a.gbr + b.gbr -> a.gbr.tiff\n",
       "a.gbr.tiff"},
      {"output option names it exactly", "-o out.tif a.gbr b.gbr", "",
       "plotrast: a.gbr + b.gbr -> out.tif\n", "out.tif"},
      {"options after the inputs", "a.gbr b.gbr --output=out.tif", "",
       "plotrast: a.gbr + b.gbr -> out.tif\n", "out.tif"},
      {"messages break the line", "w.gbr a.gbr", "",
       std::string("plotrast: w.gbr \n(w.gbr) ") + kWarning + "\n+ a.gbr -> w.gbr.tiff\n",
       "w.gbr.tiff"},
      {"quiet suppresses announcement and warnings", "-q w.gbr a.gbr", "", "", "w.gbr.tiff"},
      {"test only names no output", "-t a.gbr b.gbr", "", "plotrast: a.gbr + b.gbr \n", nullptr},
      {"test only and quiet", "-t -q w.gbr", "", "", nullptr},
      {"ignored option", "-G 5 a.gbr", "", "plotrast: a.gbr -> a.gbr.tiff\n", "a.gbr.tiff"},
      {"standard input with output name", "-o s.tif", circle, "-> s.tif\n", "s.tif"},
      {"standard input test only", "-t", circle, "\n", nullptr},
      {"standard input messages have no name", "-t", fixtureText("cli_warning.gbr"),
       std::string("\n() ") + kWarning + "\n\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run(c.args, c.input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> written = tiffFiles();
    if (c.written) {
      // Comparing the whole list also shows that no second TIFF was written, for instance one
      // named after the other input.
      ASSERT_EQ(written, std::vector<std::string>{c.written});
      const TiffImage image = readTiff(dir.file(c.written));
      EXPECT_TRUE(image.ok);
      // Still the size of one circle when two inputs are given, since both draw it in the same
      // place.
      EXPECT_EQ(image.width, 25u);
      EXPECT_EQ(image.height, 24u);
    } else {
      EXPECT_TRUE(written.empty());
    }
    // The cases share the directory: a file left here would be counted as written by the next
    // case.
    for (const std::string& name : written) std::filesystem::remove(dir.file(name));
  }
}

TEST_F(CliRun, VerboseOverridesQuietAndQuietLeavesOnlyTheArea) {
  for (const char* args : {"-q -v a.gbr", "-v --quiet a.gbr"}) {
    SCOPED_TRACE(args);
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // With a start position of 0, rfind can match at the very beginning only, which makes this a
    // "starts with" test. The rest of the output holds a run time and cannot be compared whole.
    EXPECT_EQ(r.out.rfind("plotrast: a.gbr -> a.gbr.tiff\nImage data\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("  time (sec):"), std::string::npos);
  }

  const RunResult r = run("-q -a a.gbr");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("  dark area (sq.cm):         ", 0), 0u) << r.out;
  // The first line end is also the last character, so there is exactly one line. Empty output
  // would pass this too, as both sides become npos, which is why the line above is needed.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  EXPECT_TRUE(exists("a.gbr.tiff"));
}

// A name is announced only once its file has been opened: a missing first input leaves standard
// output empty, and a missing second one is absent from the line already begun. What was printed
// before the failure stays.
TEST_F(CliRun, FailedInputEndsTheRunAfterEarlierMessages) {
  // Starts with a line end because the error breaks off the announcement. It does so under -q as
  // well, where there is no announcement to break.
  const std::string errorLine = std::string("\n(e.gbr) ") + kReaderError + "\n";
  const struct {
    const char* name;
    const char* args;
    std::string input;
    std::string out;
    std::string err;
  } cases[] = {
      {"second input missing", "w.gbr missing.gbr", "",
       std::string("plotrast: w.gbr \n(w.gbr) ") + kWarning + "\n",
       "plotrast: error: cannot open input file missing.gbr\n"},
      {"first input missing", "missing.gbr a.gbr", "", "",
       "plotrast: error: cannot open input file missing.gbr\n"},
      // The missing third input is never opened.
      {"reader error", "a.gbr e.gbr missing.gbr", "", "plotrast: a.gbr + e.gbr " + errorLine, ""},
      {"reader error shown when quiet", "-q e.gbr", "", errorLine, ""},
      {"reader error on standard input", "-o s.tif", fixtureText("cli_error.gbr"),
       std::string("\n() ") + kReaderError + "\n", ""},
      // The stretched circle's row table exceeds what a reader may allocate.
      {"allocation failure in a reader", "--scale-y=1e9 a.gbr", "", "plotrast: a.gbr ",
       "plotrast: error: cannot allocate memory\n"},
      {"no input and no output name", "", circle, "", kNoOutput},
      {"no input and no output name with options", "-a -v", circle, "", kNoOutput},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run(c.args, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // No TIFF is left behind, even where a.gbr had been read without trouble before the failure.
    EXPECT_TRUE(tiffFiles().empty());
  }
}

// Each kind of fatal error has its own stream, text form and exit status.
TEST_F(CliRun, FatalErrorsAreReportedAsTheirKindSays) {
  // A directory can be opened for reading but fails at the first read. That gets past the "cannot
  // open" error, as the announced name shows, and reaches the failure inside the scanner, which
  // has status 2.
  std::filesystem::create_directory(dir.file("d.gbr"));
  // For an output in a directory that does not exist, libtiff's own message goes to standard error
  // and the program's to standard output, after the announcement is complete.
  const struct {
    const char* name;
    const char* args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"run error", "-p 0 a.gbr", 1, "", "plotrast: error: DPI setting must be >= 1\n"},
      {"output not created", "-o missing/out.tif a.gbr", 1,
       "plotrast: a.gbr -> missing/out.tif\nerror creating output file 'missing/out.tif\n",
       "TIFFOpen: missing/out.tif: No such file or directory.\n"},
      {"scanner failure", "d.gbr", 2, "plotrast: d.gbr ",
       "read error on Gerber input: Is a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
