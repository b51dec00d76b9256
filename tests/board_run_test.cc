// A whole board in one run: --separate, job files, --mirror-side, --report and --metadata,
// run through the binary on the hand-drawn 13-layer board, with the TIFFs read back.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The runs of this file start in a temporary directory, so this path has to be absolute to be
// found from there.
const std::string kData = TEST_DATA_DIR;

/// The board's layers in the order of its job file, and the side each belongs to.
const struct {
  // Relative to the board directory, and also the stem of the image name: the image of
  // board-F_Cu.gbr is board-F_Cu.gbr.tiff. The other three strings are compared verbatim with the
  // report. Their order matters too, since tests match images by index and rely on which layer
  // comes first.
  const char* file;
  const char* function;
  const char* polarity;
  const char* side;
} kLayers[] = {
    {"board-F_Cu.gbr", "Copper,L1,Top", "Positive", "top"},
    {"board-In1_Cu.gbr", "Copper,L2,Inr", "Positive", "inner"},
    {"board-In2_Cu.gbr", "Copper,L3,Inr", "Positive", "inner"},
    {"board-In3_Cu.gbr", "Copper,L4,Inr", "Positive", "inner"},
    {"board-In4_Cu.gbr", "Copper,L5,Inr", "Positive", "inner"},
    {"board-B_Cu.gbr", "Copper,L6,Bot", "Positive", "bottom"},
    {"board-F_Paste.gbr", "Paste,Top", "Positive", "top"},
    {"board-B_Paste.gbr", "Paste,Bot", "Positive", "bottom"},
    {"board-F_Silkscreen.gbr", "Legend,Top", "Positive", "top"},
    {"board-B_Silkscreen.gbr", "Legend,Bot", "Positive", "bottom"},
    {"board-F_Mask.gbr", "Soldermask,Top", "Negative", "top"},
    {"board-B_Mask.gbr", "Soldermask,Bot", "Negative", "bottom"},
    {"board-Edge_Cuts.gbr", "Profile", "Positive", "none"},
};

// Every name gets a leading space, so the result can be appended straight to a string of options.
std::string allLayers() {
  std::string names;
  for (const auto& layer : kLayers) names += std::string(" ") + layer.file;
  return names;
}

/// The last line of a --print-window run, without its line end.
std::string printedWindow(const RunResult& r) {
  // The search starts before the final line end, so it finds the one that closes the line before.
  // In "a\nbc\n" it starts at index 3, finds index 1 and yields "bc". A single line has no earlier
  // line end and is taken from index 0. The output must end in a line end, as its last character
  // is dropped unseen.
  const std::size_t start = r.out.rfind('\n', r.out.size() - 2);
  return r.out.substr(start == std::string::npos ? 0 : start + 1,
                      r.out.size() - (start == std::string::npos ? 0 : start + 1) - 1);
}

/// `rows` mirrored about the vertical centre line.
std::vector<std::string> mirroredX(std::vector<std::string> rows) {
  // The rows are a copy of the caller's, one character per pixel, so reversing each string swaps
  // left and right and leaves the row order alone.
  for (std::string& row : rows) row = std::string(row.rbegin(), row.rend());
  return rows;
}

/// A copy of the board (its files and its job file) in `board/` of a fresh directory,
/// with an empty `out/` beside it; runs start in the copy.
class BoardRun : public testing::Test {
 protected:
  // fs::copy without options takes the files directly in the directory and does not descend into
  // subdirectories. It creates `board` itself, whereas `out` has to be made here, since --into
  // accepts only an existing directory.
  BoardRun() {
    fs::copy(kData + "/board", board);
    fs::create_directory(out);
  }

  // `wrapper` is a command put in front of the program, such as env to set a variable or prlimit
  // to cap file sizes; empty means none.
  RunResult run(const std::string& args, const std::string& wrapper = "") const {
    return runPlotrastUnder(wrapper, args, board);
  }
  std::vector<std::string> outputs() const { return filesIn(out); }

  // Declared first because the two paths below are initialised from it, and members are
  // initialised in the order of their declaration.
  TempDir dir;
  std::string board = dir.file("board");
  std::string out = dir.file("out");
};

TEST_F(BoardRun, EveryImageIsItsSingleRunOnThePrintedWindow) {
  // Null `inputs` stands for all layers named one by one; otherwise the job file supplies the same
  // layers.
  const struct {
    const char* name;
    const char* options;
    const char* inputs;
  } cases[] = {
      {"files", "--modern -p 300", nullptr},
      {"job file", "--modern -p 300", "board.gbrjob"},
      {"one job, pixel options", "--modern -p 300 --jobs=1 -n -b 0.5 --grow-mm=0.02", nullptr},
      {"exact size, turned, group 4", "--modern -p 200 --exact-size --rotate=90 --compression=g4",
       "board.gbrjob"},
      {"PNG", "--modern -p 200 --format=png --mirror=y", "board.gbrjob"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Images of the case before would upset the file count at the end, so each case starts with an
    // empty directory.
    fs::remove_all(out);
    fs::create_directory(out);
    const std::string inputs = c.inputs ? c.inputs : allLayers();
    const RunResult separate =
        run(std::string(c.options) + " -q --separate --into=" + out + " " + inputs);
    ASSERT_EQ(separate.status, 0) << separate.out << separate.err;
    // One window is computed over all layers, with the same options. Handing it to each single run
    // gives that run the area of the whole board instead of its own layer's extent, without which
    // the images could not match.
    const RunResult window = run(std::string(c.options) + " -q --print-window" + allLayers());
    ASSERT_EQ(window.status, 0) << window.err;
    // The only options text containing "png" is that of the PNG case, so the text itself is enough
    // to tell the file extension.
    const std::string suffix =
        std::string(c.options).find("png") != std::string::npos ? ".png" : ".tiff";
    TempDir single;
    for (const auto& layer : kLayers) {
      const std::string image = single.file(layer.file + suffix);
      const RunResult one = run(std::string(c.options) + " -q " + printedWindow(window) + " -o " +
                                image + " " + layer.file);
      ASSERT_EQ(one.status, 0) << one.err;
      // Whole files are compared, not just pixels, so tags and compression have to agree as well.
      EXPECT_EQ(slurp(out + "/" + layer.file + suffix), slurp(image)) << layer.file;
    }
    EXPECT_EQ(outputs().size(), std::size(kLayers)) << "and nothing else, no temporary file";
  }
}

// A knock-out is read once and cleared out of the copper images, and of an image whose
// function is unknown, each then its single run with --clear; the others, the drill image
// among them, are their single runs without it.
TEST_F(BoardRun, KnockOutsClearTheCopperImagesOnly) {
  // The fixture carries no .FileFunction attribute, which makes it the input of unknown function.
  // It is put into the board directory so that the run can name it without a path.
  const std::string unknown = dir.write("board/unknown.gbr", fixtureText("window_square.gbr"));
  const std::string options = "--modern -p 200 --clear=board-PTH.drl";
  const RunResult r = run(options + " --into=" + out + " board.gbrjob board-PTH.drl unknown.gbr");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The knock-out is announced once, on the first line, before any image; the length includes the
  // line end.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "plotrast: clear board-PTH.drl \n");
  // The drill file and the unknown file are images of the run too, so the window has to take them
  // in along with the layers.
  const RunResult window =
      run("--modern -p 200 -q --print-window" + allLayers() + " board-PTH.drl unknown.gbr");
  ASSERT_EQ(window.status, 0) << window.err;
  std::vector<std::string> inputs = {"board-PTH.drl", "unknown.gbr"};
  for (const auto& layer : kLayers) inputs.push_back(layer.file);
  TempDir single;
  for (const std::string& input : inputs) {
    // The dot in "_Cu." matters: it matches the six copper files but not board-Edge_Cuts.gbr,
    // where "_Cu" is followed by "ts".
    const bool takesHoles = input == "unknown.gbr" || input.find("_Cu.") != std::string::npos;
    const std::string image = out + "/" + input + ".tiff";
    const std::string announced =
        "plotrast: " + input + (takesHoles ? " + clear board-PTH.drl" : "") + " -> " + image;
    EXPECT_NE(r.out.find(announced + "\n"), std::string::npos) << r.out;
    // The single run gets --clear only where the hole pattern is expected, so an image cleared by
    // mistake differs just as one left uncleared does. The one output file is overwritten for each
    // input.
    const RunResult one = run("--modern -p 200 -q " + printedWindow(window) +
                              (takesHoles ? " --clear=board-PTH.drl" : "") + " -o " +
                              single.file("one.tif") + " " + input);
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(slurp(image), slurp(single.file("one.tif"))) << input;
  }
}

// An image per input, announced as its single run announces it, in input order; -a then
// names the image of each area.
TEST_F(BoardRun, ImagesAreAnnouncedInInputOrderAsSingleRunsAnnounceThem) {
  const std::string inputs[] = {kData + "/cli_warning.gbr", kData + "/window_square.gbr"};
  const RunResult both = run("-a --separate --into=" + out + " " + inputs[0] + " " + inputs[1]);
  ASSERT_EQ(both.status, 0) << both.err;
  std::string announced;
  std::string areas;
  for (const std::string& input : inputs) {
    const std::string image = out + "/" + fs::path(input).filename().string() + ".tiff";
    const RunResult one = run("-a -o " + image + " " + input);
    ASSERT_EQ(one.status, 0) << one.err;
    // The output of a single run is its announcement followed by the area line. It is cut in two
    // here because the joint run prints all announcements first and the areas after them.
    const std::size_t area = one.out.find("  dark area");
    announced += one.out.substr(0, area);
    // The line end is dropped from the area text so that the image name can follow on the same
    // line. A run that printed no area would make this substr throw and fail the test.
    areas += one.out.substr(area, one.out.size() - area - 1) + "  " + image + "\n";
  }
  EXPECT_EQ(both.out, announced + areas);
}

TEST_F(BoardRun, JobFileImagesGoToItsDirectoryWithTheOtherInputsBesideThemselves) {
  fs::copy_file(kData + "/window_square.gbr", dir.file("square.gbr"));
  // Started one level above the board, so the job file is named through a directory. Its layers
  // are looked up in that directory and their images land there, while square.gbr gets its image
  // beside itself.
  const RunResult r = runPlotrast("--modern -p 100 -q board/board.gbrjob square.gbr", dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const auto& layer : kLayers)
    EXPECT_TRUE(readTiff(board + "/" + layer.file + ".tiff").ok) << layer.file;
  EXPECT_TRUE(readTiff(dir.file("square.gbr.tiff")).ok);
  const RunResult announced = runPlotrast("--modern -p 100 -t board/board.gbrjob", dir.path());
  // The 31 characters are "plotrast: " (10), the layer's path with the job file's directory in
  // front (20) and the space after it.
  EXPECT_EQ(announced.out.substr(0, 31), "plotrast: board/board-F_Cu.gbr ");
}

// Bottom layers are mirrored under --mirror-side=bottom, top ones under =top; the side
// comes from the job file or from each file's own attribute, in either of its forms.
TEST_F(BoardRun, LayersOfTheNamedSideAreTheExactMirrorOfTheirImage) {
  const struct {
    const char* name;
    const char* side;
    const char* inputs;
  } cases[] = {
      {"bottom, from the job file", "bottom", "board.gbrjob"},
      {"bottom, from the files' G04 #@! attributes", "bottom", nullptr},
      {"top, from the files' %TF attributes", "top", nullptr},
  };
  // The reference images are made once, without mirroring. Each case then writes its own set to
  // `sided`, replacing that of the case before.
  const RunResult plain = run("--modern -p 150 -q --separate --into=" + out + allLayers());
  ASSERT_EQ(plain.status, 0) << plain.err;
  TempDir sided;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string inputs = c.inputs ? c.inputs : allLayers();
    const RunResult r = run("--modern -p 150 -q --mirror-side=" + std::string(c.side) +
                            " --separate --into=" + sided.path() + " " + inputs);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const auto& layer : kLayers) {
      const std::string name = std::string(layer.file) + ".tiff";
      const TiffImage image = readTiff(sided.file(name));
      const TiffImage unmirrored = readTiff(out + "/" + name);
      ASSERT_TRUE(image.ok && unmirrored.ok) << name;
      // The side is turned into a string because comparing two char pointers would compare
      // addresses. Mirrored images are compared as pixels, since reversed rows compress to other
      // bytes; the rest, inner layers and the profile among them, must be byte for byte the
      // reference.
      if (std::string(layer.side) == c.side)
        EXPECT_EQ(image.picture(), mirroredX(unmirrored.picture())) << name;
      else
        EXPECT_EQ(slurp(sided.file(name)), slurp(out + "/" + name)) << name;
    }
  }
}

TEST_F(BoardRun, LayerOfUnknownSideIsNamedInAWarningAndNotMirrored) {
  // Without --modern the attribute is not read at all, so the warning names that option instead of
  // a missing attribute.
  const struct {
    const char* mode;
    const char* warning;
  } cases[] = {
      {"--modern", "side of the layer unknown (no .FileFunction attribute), not mirrored"},
      {"", "side of the layer unknown (--modern reads .FileFunction), not mirrored"},
  };
  const std::string square = kData + "/window_square.gbr";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const RunResult plain = run(std::string(c.mode) + " -q -o " + out + "/plain.tif " + square);
    // Two inputs without --separate are drawn into one image, the first of unknown side. The
    // expected text therefore has the warning between the first input's announcement and the "+"
    // line of the second.
    const RunResult r = run(std::string(c.mode) + " --mirror-side=bottom -o " + out +
                            "/sided.tif " + square + " " + kData + "/window_top.gbr");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "plotrast: " + square + " \n(" + square + ") Warning: " + c.warning + "\n+ " +
                         kData + "/window_top.gbr -> " + out + "/sided.tif\n");
    // On its own, the layer of unknown side must give the same bytes as the run without
    // --mirror-side.
    const RunResult alone =
        run(std::string(c.mode) + " -q --mirror-side=bottom -o " + out + "/alone.tif " + square);
    EXPECT_EQ(slurp(out + "/alone.tif"), slurp(out + "/plain.tif"));
  }
}

TEST_F(BoardRun, RefusedRunsSayWhyAndWriteNothing) {
  // Three ways out of the job's directory: a leading "..", an absolute path, and "a/../../x.gbr",
  // which goes down one level and up two. The last shows that looking at the start of the path is
  // not enough.
  dir.write("board/leaving.gbrjob", R"({"FilesAttributes": [{"Path": "../square.gbr"}]})");
  dir.write("board/absolute.gbrjob", R"({"FilesAttributes": [{"Path": "/etc/hostname"}]})");
  dir.write("board/deep.gbrjob", R"({"FilesAttributes": [{"Path": "a/../../x.gbr"}]})");
  dir.write("board/old.gbrjob", "G04 job*\n%TF.FileFunction,JobInfo*%\n%TF.Part,Single*%\nM02*\n");
  dir.write("board/broken.gbrjob", "{\n  \"FilesAttributes\": [\n    {\"Path\": }\n  ]\n}\n");
  dir.write("board/empty.gbrjob", R"({"Header": {}})");
  dir.write("board/nopath.gbrjob", R"({"FilesAttributes": [{"FileFunction": "Profile"}]})");
  dir.write("board/missing.gbrjob", R"({"FilesAttributes": [{"Path": "board-Edge_Cuts.gbr"},
                                                            {"Path": "gone.gbr"}]})");
  // `err` is the message without the program's prefix and the line end, which the comparison adds.
  // "OUT" in either text stands for the output directory, whose path is known only at run time.
  const struct {
    const char* args;
    const char* wrapper;
    std::string err;
  } cases[] = {
      {"--separate -o x.tif board-F_Cu.gbr", "",
       "-o cannot be used with --separate, which writes an image per input (--into=DIR "
       "chooses their directory)"},
      {"--modern -o x.tif board.gbrjob", "",
       "-o cannot be used with the job file 'board.gbrjob', which asks for an image per file "
       "(--into=DIR chooses their directory)"},
      {"-o x.tif --into=. board-F_Cu.gbr", "", "-o cannot be used with --into"},
      {"--separate --into=nowhere board-F_Cu.gbr", "",
       "--into needs an existing directory: 'nowhere' is none"},
      {"--modern --separate --into=OUT board-F_Cu.gbr ./board-F_Cu.gbr", "",
       "two images would be written to 'OUT/board-F_Cu.gbr.tiff', of 'board-F_Cu.gbr' and of "
       "'./board-F_Cu.gbr'"},
      {"--separate", "",
       "--separate writes an image per named input; it does not read standard "
       "input"},
      {"--mirror-side=left board-F_Cu.gbr", "", "mirror-side must be top or bottom"},
      {"--report=r.json -t board-F_Cu.gbr", "",
       "--report describes the images written; it cannot be used with -t or --print-window"},
      {"--modern --report=board-F_Cu.gbr board-B_Cu.gbr board-F_Cu.gbr", "",
       "output file 'board-F_Cu.gbr' is also an input"},
      {"--modern --preview=board-F_Cu.gbr --into=OUT board.gbrjob", "",
       "output file 'board-F_Cu.gbr' is also an input"},
      {"--modern --preview=OUT/board-In1_Cu.gbr.tiff --into=OUT board.gbrjob", "",
       "preview file 'OUT/board-In1_Cu.gbr.tiff' is also the output"},
      {"--metadata --format=png board-F_Cu.gbr", "", "--metadata applies to TIFF, not PNG"},
      {"--modern --metadata --into=OUT board-F_Cu.gbr", "env SOURCE_DATE_EPOCH=yesterday",
       "SOURCE_DATE_EPOCH must be a whole number of seconds since 1970"},
      {"--modern leaving.gbrjob", "",
       "job file 'leaving.gbrjob' lists '../square.gbr', which leaves the job file's directory"},
      {"--modern absolute.gbrjob", "",
       "job file 'absolute.gbrjob' lists '/etc/hostname', which leaves the job file's "
       "directory"},
      {"--modern deep.gbrjob", "",
       "job file 'deep.gbrjob' lists 'a/../../x.gbr', which leaves the job file's directory"},
      {"--modern old.gbrjob", "",
       "job file 'old.gbrjob' is an older job file in Gerber syntax "
       "(%TF.FileFunction,JobInfo*%), which is not read; give the JSON job file (.gbrjob) of "
       "the current standard instead"},
      {"--modern broken.gbrjob", "",
       "job file 'broken.gbrjob' is not valid JSON: syntax error at line 3, column 14"},
      {"--modern empty.gbrjob", "",
       "job file 'empty.gbrjob' lists no files (no FilesAttributes "
       "array)"},
      {"--modern nopath.gbrjob", "",
       "job file 'nopath.gbrjob' has no Path in FilesAttributes "
       "entry 1"},
      {"--modern --into=OUT missing.gbrjob", "", "cannot open input file gone.gbr"},
  };
  for (const auto& c : cases) {
    std::string args = c.args;
    // Replaces until no "OUT" is left, so the path put in must not contain those three letters
    // itself, or the loop would not end.
    for (std::size_t at; (at = args.find("OUT")) != std::string::npos;) args.replace(at, 3, out);
    std::string err = c.err;
    for (std::size_t at; (at = err.find("OUT")) != std::string::npos;) err.replace(at, 3, out);
    SCOPED_TRACE(args);
    const RunResult r = run(args, c.wrapper);
    EXPECT_EQ(r.status, 1);
    // The whole error output is compared, so the reason has to be the only thing said there.
    EXPECT_EQ(r.err, "plotrast: error: " + err + "\n");
    EXPECT_EQ(outputs(), std::vector<std::string>{});
    // The ten files besides the layers are the eight job files written above, board.gbrjob and
    // board-PTH.drl.
    EXPECT_EQ(filesIn(board).size(), std::size(kLayers) + 10) << "no image beside the inputs";
  }
}

// An error in any input or any write ends the run with every earlier image as it was and
// no temporary file; when two images fail, the first of them is the one reported.
TEST_F(BoardRun, FailedRunLeavesEveryEarlierImageAndNoTemporaryFile) {
  // Each image name is taken beforehand by a file reading "old", so that a replaced, removed or
  // added file shows.
  for (const auto& layer : kLayers) dir.write("out/" + std::string(layer.file) + ".tiff", "old");
  const std::vector<std::string> before = outputs();
  const auto expectUntouched = [&] {
    EXPECT_EQ(outputs(), before);
    for (const auto& layer : kLayers)
      EXPECT_EQ(slurp(out + "/" + layer.file + ".tiff"), "old") << layer.file;
  };
  const std::string error = kData + "/e2e_error.gbr";
  std::string inputs;
  // Comparing addresses finds the fourth layer without a counter, because the loop variable refers
  // to the array element. The faulty file goes in after it, leaving good inputs on both sides.
  for (const auto& layer : kLayers)
    inputs += std::string(" ") + layer.file + (&layer == &kLayers[3] ? " " + error : "");
  const RunResult input = run("--modern -p 100 --separate --into=" + out + inputs);
  EXPECT_EQ(input.status, 1);
  // The reading error is reported on standard output with the name of the input, unlike the
  // writing error below, which goes to standard error.
  EXPECT_NE(input.out.find("(" + error + ") error: "), std::string::npos) << input.out;
  expectUntouched();

  // Past a size limit the larger images cannot be written; the small ones are complete
  // by then but must not replace the old files.
  const RunResult write =
      run("--modern -p 300 -q --report=" + out + "/r.json --separate --into=" + out + allLayers(),
          "prlimit --fsize=12000");
  EXPECT_EQ(write.status, 1);
  // Matched only up to the directory, which leaves open which of the images too large for the
  // limit is named.
  EXPECT_NE(write.err.find("plotrast: error: cannot write output file '" + out + "/"),
            std::string::npos)
      << write.err;
  // The report was asked for in this same directory, so an unchanged listing also proves that the
  // failed run did not write it.
  expectUntouched();

  fs::remove(out + "/board-In2_Cu.gbr.tiff");
  fs::remove(out + "/board-B_Mask.gbr.tiff");
  // A directory in the place of the image makes creating the file fail, even for a user whom file
  // permissions would not stop.
  fs::create_directory(out + "/board-In2_Cu.gbr.tiff");
  fs::create_directory(out + "/board-B_Mask.gbr.tiff");
  // Run serially and with one job per layer. In2_Cu precedes B_Mask in input order, so it must be
  // the one named even if B_Mask fails sooner in time.
  for (const char* jobs : {"--jobs=1", "--jobs=13"}) {
    const RunResult create =
        run("--modern -p 100 -q " + std::string(jobs) + " --separate --into=" + out + allLayers());
    EXPECT_EQ(create.status, 1) << jobs;
    EXPECT_EQ(create.out, "error creating output file '" + out + "/board-In2_Cu.gbr.tiff\n")
        << jobs;
  }
}

// The report lists every image with what the issue of a run needs to know of it; it is
// written only when the whole run succeeds.
TEST_F(BoardRun, ReportDescribesEveryImageOfTheJob) {
  const std::string report = out + "/report.json";
  const RunResult r = run("--modern -p 300 -q --mirror-side=bottom --report=" + report +
                          " --into=" + out + " board.gbrjob");
  ASSERT_EQ(r.status, 0) << r.err;
  // Taken without --mirror-side, so the comparison further down also shows that mirroring leaves
  // the reported window as it is.
  const RunResult window = run("--modern -p 300 -q --print-window" + allLayers());
  const Json json = Json::parse(slurp(report));
  ASSERT_EQ(json["images"].size(), std::size(kLayers));
  for (std::size_t i = 0; i < std::size(kLayers); ++i) {
    const auto& layer = kLayers[i];
    SCOPED_TRACE(layer.file);
    const Json& image = json["images"][i];
    const std::string output = out + "/" + layer.file + ".tiff";
    // Parsed values are compared, not text, so the order of the keys and the spacing in the report
    // do not matter.
    EXPECT_EQ(image["inputs"],
              Json::parse(R"([{"path": ")" + std::string(layer.file) + R"(", "fileFunction": ")" +
                          layer.function + R"(", "filePolarity": ")" + layer.polarity +
                          R"(", "side": ")" + layer.side + R"("}])"));
    EXPECT_EQ(image["output"], output);
    EXPECT_EQ(image["mirrored"], std::string(layer.side) == "bottom");
    const Json& w = image["windowMm"];
    char numbers[200];
    // The four numbers are formatted as --print-window prints them, in millimetres with six
    // decimals, so that the two can be compared as text.
    std::snprintf(numbers, sizeof numbers, "--window-mm=%.6f,%.6f,%.6f,%.6f",
                  w["xmin"].get<double>(), w["ymin"].get<double>(), w["xmax"].get<double>(),
                  w["ymax"].get<double>());
    EXPECT_EQ(numbers, printedWindow(window));
    const TiffImage tiff = readTiff(output);
    ASSERT_TRUE(tiff.ok);
    EXPECT_EQ(image["widthPixels"], tiff.width);
    EXPECT_EQ(image["heightPixels"], tiff.height);
    EXPECT_EQ(image["dpi"], Json::parse(R"({"x": 300.0, "y": 300.0})"));
    const double dark = static_cast<double>(tiff.darkCount());
    // At 300 dpi a pixel is 2.54 / 300 cm on a side, so 90000 dark pixels make 6.4516 square
    // centimetres. The count comes from the TIFF read back, not from the report.
    EXPECT_NEAR(image["darkAreaCm2"].get<double>(), dark * 2.54 * 2.54 / (300.0 * 300.0), 0.001);
    // The width is cast first so that the product with the height is formed in double and cannot
    // overflow 32 bits.
    EXPECT_NEAR(image["coveragePercent"].get<double>(),
                dark * 100.0 / (static_cast<double>(tiff.width) * tiff.height), 0.001);
    EXPECT_GT(image["polygons"].get<int>(), 0);
    EXPECT_EQ(image["warnings"], Json::array());
    EXPECT_GE(image["seconds"].get<double>(), 0.0);
  }
}

TEST_F(BoardRun, ReportCountsTheObjectsReadAndKeepsTheWarnings) {
  // Two flashes, three straight traces, one arc and one region. The region's two edges also use
  // D01 but count as neither traces nor arcs; the third flash expected below comes from the other
  // input.
  const std::string objects = dir.write(
      "objects.gbr",
      "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nX0Y0D03*\nX1000Y0D03*\n"
      "X0Y1000D02*\nX1000Y1000D01*\nX2000Y1000D01*\nX2000Y2000D01*\nG75*\nG03*\n"
      "X3000Y3000I0J1000D01*\nG01*\nG36*\nX5000Y5000D02*\nX6000Y5000D01*\nX6000Y6000D01*\n"
      "G37*\nM02*\n");
  const std::string warning = kData + "/cli_warning.gbr";
  const std::string report = out + "/report.json";
  const RunResult r =
      run("-p 100 -q --report=" + report + " -o " + out + "/x.tif " + objects + " " + warning);
  ASSERT_EQ(r.status, 0) << r.err;
  const Json image = Json::parse(slurp(report))["images"].at(0);
  // Without --modern each input is listed by its path alone, with no function, polarity or side.
  EXPECT_EQ(image["inputs"],
            Json::parse(R"([{"path": ")" + objects + R"("}, {"path": ")" + warning + R"("}])"));
  EXPECT_EQ(image["flashes"], 3);
  EXPECT_EQ(image["traces"], 3);
  EXPECT_EQ(image["arcs"], 1);
  EXPECT_EQ(image["regions"], 1);
  EXPECT_EQ(image["mirrored"], false);
  EXPECT_EQ(
      image["warnings"],
      Json::array({"(" + warning + ") Warning: Aperture D11 has not been defined at line 6"}));
  // Both inputs were merged into one image, so there is one entry with two inputs.
  EXPECT_EQ(Json::parse(slurp(report))["images"].size(), 1u);
}

/// The text of TIFF tag `tag` of the image at `path`; "(none)" when it has none.
std::string textTag(const std::string& path, ttag_t tag) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return "(unreadable)";
  const char* text = nullptr;
  // The text belongs to the open TIFF, so it is copied into a string before TIFFClose releases it.
  // TIFFGetField returns 1 only when the tag is present, and `text` is not read otherwise.
  const std::string value = TIFFGetField(tif, tag, &text) == 1 ? text : "(none)";
  TIFFClose(tif);
  return value;
}

TEST_F(BoardRun, MetadataSaysWhereTheImageCameFromInSevenBitAscii) {
  // The accented letter is two bytes in UTF-8. The description below must show them as the escapes
  // \xC3 and \xA9, since the tag holds only ASCII.
  const std::string name = "top\xC3\xA9.gbr";
  fs::copy_file(kData + "/window_square.gbr", board + "/" + name);
  const RunResult r = run("-p 254 -n --mirror=x --metadata -o " + out + "/m.tif '" + name + "'",
                          "env SOURCE_DATE_EPOCH=86399");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string image = out + "/m.tif";
  EXPECT_EQ(textTag(image, TIFFTAG_SOFTWARE), "plotrast 1.0.8");
  // 86399 seconds is one short of a full day, hence the last second of 1 January 1970 in UTC.
  EXPECT_EQ(textTag(image, TIFFTAG_DATETIME), "1970:01:01 23:59:59");
  // The short option -n appears here in its long form, and -p as the resolution rather than among
  // the options.
  EXPECT_EQ(textTag(image, TIFFTAG_IMAGEDESCRIPTION),
            "inputs: top\\xC3\\xA9.gbr; window (mm): 0.000000,-0.050000,10.050000,10.000000; "
            "resolution (dpi): 254 x 254; options: --negative --mirror=x");

  const RunResult plain = run("-p 254 -n --mirror=x -o " + out + "/p.tif '" + name + "'");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(textTag(out + "/p.tif", TIFFTAG_SOFTWARE), "(none)");
  // The pixels are the same with and without --metadata, so the option adds tags and leaves the
  // image alone.
  EXPECT_EQ(readTiff(out + "/p.tif").data, readTiff(image).data);
}

TEST_F(BoardRun, RunWithoutArtworkHasNoImageUnlessAWindowIsGiven) {
  const std::string empty = kData + "/window_empty.gbr";
  // A second name for the same empty content: under --separate, naming one file twice would be
  // refused because both images would get the same path.
  const std::string other = dir.write("empty.gbr", fixtureText("window_empty.gbr"));
  const std::string square = kData + "/window_square.gbr";
  for (const std::string& args : {empty, "-t " + empty, empty + " " + empty,
                                  "--separate --into=" + out + " " + empty + " " + other}) {
    const RunResult r = run("-q " + args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_EQ(r.err, "plotrast: error: no image\n") << args;
  }
  // The square alone determines the common window, so the empty input gets a blank image of the
  // same size instead of the error above.
  const RunResult r = run("-q -p 100 --separate --into=" + out + " " + empty + " " + square);
  ASSERT_EQ(r.status, 0) << r.err;
  const TiffImage blank = readTiff(out + "/window_empty.gbr.tiff");
  const TiffImage drawn = readTiff(out + "/window_square.gbr.tiff");
  EXPECT_EQ(blank.width, drawn.width);
  EXPECT_EQ(blank.height, drawn.height);
  EXPECT_EQ(blank.darkCount(), 0u);
  EXPECT_GT(drawn.darkCount(), 0u);
}

}  // namespace
