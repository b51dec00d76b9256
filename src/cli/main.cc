#include "cli/main.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fatal_error.h"
#include "geometry/image_window.h"
#include "numeric.h"
#include "output/bitmap.h"
#include "output/image_transform.h"
#include "output/output_file.h"
#include "output/tiff_settings.h"
#include "raster/render.h"
#include "read/gerber.h"
#include "read/gerber_parse.h"
#include "read/layer_input.h"
#include "read/modern_hint.h"
#include "read/parallel_inputs.h"
#include "unique_file.h"
#include "warning_tally.h"

const char* const help_message =
    "plotrast  version 1.0.8\n"
    "Gerber RS-274X file to raster graphics converter \n"
    "\n"
    "Usage: plotrast [OPTIONS] [file1] [file2]...\n"
    "\n"
    "Output control: \n"
    "  -a, --area           Show total dark area of TIFF in square centimeters.\n"
    "  -q, --quiet          Suppress warnings and non critical messages.\n"
    "  -t                   Test only. Process Gerber file without writing TIFF.\n"
    "  -o, --output=FILE    Set name of output TIFF to FILE. If gerber-file is\n"
    "                       specified then default is <file1>.tiff\n"
    "                       This option is required when no gerber-file specified.\n"
    "  -v                   Verbose mode, display information while processing\n"
    "                       multiple -v increases verbosity. Disables --quiet\n"
    "  --help               This help screen\n"
    "\n"
    "Image options: \n"
    "  --boarder-pixels=X   Add a boarder of X pixels around image. Default 0\n"
    "  -b, --boarder-mm=X   same as --boarder except X is in millimeters\n"
    "  -p, --dpi=X          Number of dots per inch X. Default 2400\n"
    "  -n, --negative       Negate image polarity\n"
    "  --grow-pixels=X      Expand perimeter of all aperture features by X pixels.\n"
    "                       Negative values shrink. Fractional pixels allowed.\n"
    "  --grow-mm=X          Same as --grow-pixels except X is in unit millimeters.\n"
    "  --strip-rows=N       Specify N rows per strip in TIFF. Default 512\n"
    "  --scale-y=FACTOR     Scale image in Y axis by FACTOR. Default 1\n"
    "  --scale-x=FACTOR     Scale image in X axis by FACTOR. Default 1\n"
    "\n"
    "Where file1 file2... are gerber files rendered as overlays to a single bitmap.\n"
    "Standard input is read if no gerber files specified and --output is specified.\n"
    "Output bitmap is compressed monochrome TIFF.\n";

namespace {

const char kUsageHint[] = "Try 'plotrast --help' for more information.\n";

/// Codes of the options that have no short letter.
enum LongOnlyOption {
  OPT_SCALE_X = 1,
  OPT_SCALE_Y = 2,
  OPT_HELP = 3,
  OPT_GROW_PIXELS = 4,
  OPT_GROW_MM = 5,
  OPT_STRIP_ROWS = 6,
  OPT_BOARDER_PIXELS = 7,
  OPT_JOBS = 8,
  OPT_MODERN = 9,
  OPT_COMPRESSION = 10,
  OPT_BIGTIFF = 11,
  OPT_WINDOW_MM = 12,
  OPT_WINDOW_INCH = 13,
  OPT_PRINT_WINDOW = 14,
  OPT_MIRROR = 15,
  OPT_ROTATE = 16,
  OPT_Y_DPI = 17,
  OPT_EXACT_SIZE = 18,
  OPT_PILOT_MM = 19,
  OPT_CLEAR = 20,
  OPT_FAIL_ON_WARNING = 21,
  OPT_FORMAT = 22,
  OPT_PREVIEW = 23,
  OPT_PREVIEW_SIZE = 24
};

// More threads than this buy nothing and only cost memory.
constexpr long kMaxJobs = 1024;
// A larger preview is no longer a preview, and its picture would take gigabytes.
constexpr long kMaxPreviewSize = 10000;

const char kShortOptions[] = "G:b:o:p:atvnq";

const struct option kLongOptions[] = {
    {"dpi", required_argument, nullptr, 'p'},
    {"output", required_argument, nullptr, 'o'},
    {"negative", no_argument, nullptr, 'n'},
    {"area", no_argument, nullptr, 'a'},
    {"test", no_argument, nullptr, 't'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"scale-x", required_argument, nullptr, OPT_SCALE_X},
    {"scale-y", required_argument, nullptr, OPT_SCALE_Y},
    {"help", no_argument, nullptr, OPT_HELP},
    {"grow-pixels", required_argument, nullptr, OPT_GROW_PIXELS},
    {"grow-mm", required_argument, nullptr, OPT_GROW_MM},
    {"strip-rows", required_argument, nullptr, OPT_STRIP_ROWS},
    {"boarder-mm", required_argument, nullptr, 'b'},
    {"boarder-pixels", required_argument, nullptr, OPT_BOARDER_PIXELS},
    {"border-mm", required_argument, nullptr, 'b'},
    {"border-pixels", required_argument, nullptr, OPT_BOARDER_PIXELS},
    {"jobs", required_argument, nullptr, OPT_JOBS},
    {"modern", no_argument, nullptr, OPT_MODERN},
    {"compression", required_argument, nullptr, OPT_COMPRESSION},
    {"bigtiff", no_argument, nullptr, OPT_BIGTIFF},
    {"window-mm", required_argument, nullptr, OPT_WINDOW_MM},
    {"window-inch", required_argument, nullptr, OPT_WINDOW_INCH},
    {"print-window", no_argument, nullptr, OPT_PRINT_WINDOW},
    {"mirror", required_argument, nullptr, OPT_MIRROR},
    {"rotate", required_argument, nullptr, OPT_ROTATE},
    {"y-dpi", required_argument, nullptr, OPT_Y_DPI},
    {"exact-size", no_argument, nullptr, OPT_EXACT_SIZE},
    {"pilot-mm", required_argument, nullptr, OPT_PILOT_MM},
    {"clear", required_argument, nullptr, OPT_CLEAR},
    {"fail-on-warning", no_argument, nullptr, OPT_FAIL_ON_WARNING},
    {"format", required_argument, nullptr, OPT_FORMAT},
    {"preview", required_argument, nullptr, OPT_PREVIEW},
    {"preview-size", required_argument, nullptr, OPT_PREVIEW_SIZE},
    {nullptr, 0, nullptr, 0}};

/// A leading decimal number of `text`; trailing text is ignored and no number gives 0.
/// An infinite value of the option `name` is refused.
double decimalArgument(const char* text, const char* name) {
  const double value = std::strtod(text, nullptr);
  if (std::isinf(value)) throw FatalError(std::string(name) + " must be a finite number");
  return value;
}

/// The long name of option `code` as given: the entry `longIndex` of the table when a long
/// form was used, else the first long form of the short letter.
const char* longNameOf(int code, int longIndex) {
  if (longIndex >= 0) return kLongOptions[longIndex].name;
  for (const struct option& option : kLongOptions)
    if (option.name && option.val == code) return option.name;
  return "";
}

/// A whole number of at least 1 and nothing else, or -1. Larger values than `most` give
/// `most`.
long wholeArgument(const char* text, long most) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || !std::isdigit(static_cast<unsigned char>(text[0])) ||
      value < 1 || errno == ERANGE)
    return -1;
  return std::min(value, most);
}

/// The thread count of --jobs: a whole number of at least 1, nothing else.
int jobsArgument(const char* text) {
  const long value = wholeArgument(text, kMaxJobs);
  if (value < 0) throw FatalError("jobs setting must be a whole number >= 1");
  return static_cast<int>(value);
}

/// The long side of --preview-size: a whole number from 1 to kMaxPreviewSize.
std::uint32_t previewSizeArgument(const char* text) {
  const long value = wholeArgument(text, kMaxPreviewSize + 1);
  if (value < 0 || value > kMaxPreviewSize)
    throw FatalError("preview-size setting must be a whole number from 1 to " +
                     std::to_string(kMaxPreviewSize));
  return static_cast<std::uint32_t>(value);
}

/// The options that switch a setting on.
const struct {
  int code;
  bool Options::*flag;
} kFlagOptions[] = {{'n', &Options::optInvertPolarity},
                    {'a', &Options::optShowArea},
                    {'t', &Options::optTestOnly},
                    {'q', &Options::optQuiet},
                    {OPT_MODERN, &Options::optModern},
                    {OPT_BIGTIFF, &Options::optBigTiff},
                    {OPT_PRINT_WINDOW, &Options::optPrintWindow},
                    {OPT_EXACT_SIZE, &Options::optExactSize},
                    {OPT_FAIL_ON_WARNING, &Options::optFailOnWarning}};

/// The options that take a decimal setting. Each length setting is given in one of two
/// units; `isMillimetres` then records the unit of the option given last.
const struct {
  int code;
  double Options::*setting;
  bool Options::*isMillimetres;
  bool millimetres;
} kDecimalOptions[] = {
    {'p', &Options::imageDPI, nullptr, false},
    {OPT_SCALE_X, &Options::optScaleX, nullptr, false},
    {OPT_SCALE_Y, &Options::optScaleY, nullptr, false},
    {OPT_GROW_PIXELS, &Options::optGrowSize, &Options::optGrowUnitsMillimeters, false},
    {OPT_GROW_MM, &Options::optGrowSize, &Options::optGrowUnitsMillimeters, true},
    {OPT_BOARDER_PIXELS, &Options::optBoarder, &Options::optBoarderUnitsMillimeters, false},
    {'b', &Options::optBoarder, &Options::optBoarderUnitsMillimeters, true},
};

/// Stores what option `code`, given as `name`, with argument `arg` sets. Returns false when
/// `code` is not an option that sets something.
bool applyOption(int code, const char* name, const char* arg, Options& options,
                 std::string& outputFilename) {
  for (const auto& option : kFlagOptions) {
    if (option.code != code) continue;
    options.*option.flag = true;
    return true;
  }
  for (const auto& option : kDecimalOptions) {
    if (option.code != code) continue;
    options.*option.setting = decimalArgument(arg, name);
    if (option.isMillimetres) options.*option.isMillimetres = option.millimetres;
    return true;
  }
  switch (code) {
    case 'o':
      outputFilename = arg;
      return true;
    case 'v':
      ++options.optVerbose;
      return true;
    case OPT_STRIP_ROWS:
      options.rowsPerStrip = saturatedInteger(arg);
      return true;
    case OPT_JOBS:
      options.optJobs = jobsArgument(arg);
      return true;
    case OPT_COMPRESSION:
      if (!compressionByName(arg, options.optCompression))
        throw FatalError("compression must be rle, g3, g4, packbits or none");
      options.optCompressionGiven = true;
      return true;
    case OPT_FORMAT:
      if (std::string(arg) == "tiff")
        options.optFormat = ImageFormat::Tiff;
      else if (std::string(arg) == "png")
        options.optFormat = ImageFormat::Png;
      else
        throw FatalError("format must be tiff or png");
      return true;
    case OPT_PREVIEW:
      options.optPreview = arg;
      if (options.optPreview.empty()) throw FatalError("preview needs a file name");
      return true;
    case OPT_PREVIEW_SIZE:
      options.optPreviewSize = previewSizeArgument(arg);
      return true;
    case OPT_WINDOW_MM:
      options.optWindow = parseWindow(arg, 1.0 / 25.4);
      return true;
    case OPT_WINDOW_INCH:
      options.optWindow = parseWindow(arg, 1.0);
      return true;
    case OPT_MIRROR:
      if (!mirrorByName(arg, options.optTransform)) throw FatalError("mirror must be x, y or xy");
      return true;
    case OPT_ROTATE:
      if (!rotationByName(arg, options.optTransform))
        throw FatalError("rotate must be 90, 180 or 270");
      return true;
    case OPT_Y_DPI:
      options.optYDPI = decimalArgument(arg, name);
      if (!(options.optYDPI >= 1.0)) throw FatalError("y-dpi setting must be >= 1");
      return true;
    case OPT_CLEAR:
      options.optClearInputs.emplace_back(arg);
      return true;
    case OPT_PILOT_MM:
      options.optPilotMillimetres = decimalArgument(arg, name);
      if (!(options.optPilotMillimetres > 0.0)) throw FatalError("pilot-mm setting must be > 0");
      return true;
    case 'G':  // accepted, and its argument ignored
      return true;
    default:
      return false;
  }
}

/// Reads the options into `options` and `outputFilename`. Returns false when the run
/// ends here (help shown or a bad option reported); the remaining arguments start at
/// optind.
bool readOptions(int argc, char** argv, Options& options, std::string& outputFilename) {
  for (;;) {
    int longIndex = -1;
    const int code = getopt_long(argc, argv, kShortOptions, kLongOptions, &longIndex);
    if (code == -1) return true;
    if (code == OPT_HELP) {
      std::fputs(help_message, stderr);
      return false;
    }
    if (!applyOption(code, longNameOf(code, longIndex), optarg, options, outputFilename)) {
      // '?': getopt_long has printed its diagnostic.
      std::fputs(kUsageHint, stderr);
      return false;
    }
  }
}

/// Checks the settings and brings the millimetre ones into pixels.
void validateAndConvert(Options& options) {
  if (options.optVerbose > 0) options.optQuiet = false;
  // Printing the window writes no image, as a test run.
  if (options.optPrintWindow) options.optTestOnly = true;
  // Written as "not in range" so that a NaN argument is refused too.
  if (!(options.imageDPI >= 1.0)) throw FatalError("DPI setting must be >= 1");
  if (!(options.optBoarder >= 0.0)) throw FatalError("boarder setting must be >= 0");
  if (std::isnan(options.optScaleX) || std::isnan(options.optScaleY))
    throw FatalError("scale factor must be a number");
  // A zero scale would collapse the image to one blank pixel.
  if (options.optScaleX == 0.0 || options.optScaleY == 0.0)
    throw FatalError("scale factor must not be 0");
  if (options.optFormat == ImageFormat::Png) {
    if (options.optCompressionGiven) throw FatalError("--compression applies to TIFF, not PNG");
    if (options.optBigTiff) throw FatalError("--bigtiff applies to TIFF, not PNG");
  }
  const double pixelsPerMillimetre = options.imageDPI / 25.4;
  if (options.optGrowUnitsMillimeters)
    options.optGrowSize = pixelsPerMillimetre * options.optGrowSize;
  if (options.optBoarderUnitsMillimeters)
    options.optBoarder = pixelsPerMillimetre * options.optBoarder;
}

/// Fills `info` for `name` when it is an existing regular file: only such a file is
/// destroyed when the image is written over it.
bool isRegularFile(const std::string& name, struct stat& info) {
  return !name.empty() && stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isSameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

[[noreturn]] void refuseOutput(const std::string& output) {
  throw FatalError("output file '" + output + "' is also an input");
}

/// Ends the run when `output` is the same file as one of `inputs` (standard input when
/// there are none), so that writing the image cannot destroy a file it was made from.
/// Links and other names of the same file are caught by comparing device and inode.
void refuseOutputThatIsAnInput(const std::string& output, const std::vector<std::string>& inputs) {
  struct stat outputInfo;
  if (!isRegularFile(output, outputInfo)) return;
  struct stat info;
  if (inputs.empty() && fstat(STDIN_FILENO, &info) == 0 && isSameFile(info, outputInfo))
    refuseOutput(output);
  for (const std::string& input : inputs)
    if (stat(input.c_str(), &info) == 0 && isSameFile(info, outputInfo)) refuseOutput(output);
}

/// Ends the run when the image and the preview would be one file.
void refuseSameOutputs(const std::string& output, const std::string& preview) {
  struct stat outputInfo;
  struct stat previewInfo;
  if (output == preview || (stat(output.c_str(), &outputInfo) == 0 &&
                            stat(preview.c_str(), &previewInfo) == 0 &&
                            isSameFile(outputInfo, previewInfo)))
    throw FatalError("preview file '" + preview + "' is also the output");
}

/// The same for the files that the inputs included, known once they have been read.
void refuseOutputThatWasIncluded(const std::string& output) {
  struct stat outputInfo;
  if (isRegularFile(output, outputInfo) && wasIncluded(outputInfo.st_dev, outputInfo.st_ino))
    refuseOutput(output);
}

/// Runs one reader over the whole of `fp`.
// A separate row resolution is a stretch of y in pixels: the readers see it as scale.
std::unique_ptr<Gerber> interpret(std::FILE* fp, const Options& options) {
  const double scaleY = options.optYDPI > 0.0
                            ? options.optScaleY * (options.optYDPI / options.imageDPI)
                            : options.optScaleY;
  return readLayer(fp, ReaderSettings{options.imageDPI, options.optGrowSize, options.optScaleX,
                                      scaleY, options.optModern, options.optExactSize,
                                      DrillSettings{options.optPilotMillimetres}});
}

/// Threads reading the inputs: as many as --jobs asks for, else the hardware threads.
unsigned readingThreads(const Options& options) {
  if (options.optJobs > 0) return static_cast<unsigned>(options.optJobs);
  return std::max(1u, std::thread::hardware_concurrency());
}

/// Where the run's texts go.
struct Console {
  /// The stream of the files' messages and of the error of an output that cannot be
  /// created: standard output, unless the image goes there.
  std::FILE* text = stdout;
  /// The announcement line is printed: not quiet, and the image not on standard output.
  bool announces = true;
  /// The announcement's line waits for its end.
  bool isLineOpen = false;
};
Console console;

/// With the image on standard output no text may go there: -v and -a are refused, the
/// announcement is left out and the files' messages go to standard error.
void keepStandardOutputForImage(const Options& options) {
  if (options.optVerbose > 0 || options.optShowArea)
    throw FatalError("-v and -a cannot be used when the image goes to standard output");
  console.text = stderr;
  console.announces = false;
}

/// Prints what the reader of `inputfile` collected. Returns false when the reader
/// stopped on an error, which is shown even in quiet mode.
bool reportReader(const Gerber& gerber, const std::string& inputfile, const Options& options) {
  countWarnings(static_cast<std::uint64_t>(gerber.warningCount));
  // A newline ends the line of the announcement, when there may be one.
  const char* const lineEnd = console.text == stdout ? "\n" : "";
  if (!options.optQuiet && !gerber.messages.empty()) {
    std::fputs(lineEnd, console.text);
    for (const std::string& message : gerber.messages)
      std::fprintf(console.text, "(%s) %s\n", inputfile.c_str(), message.c_str());
    console.isLineOpen = false;
  }
  if (!gerber.isError) return true;
  std::fprintf(console.text, "%s(%s) %s\n", lineEnd, inputfile.c_str(),
               gerber.errorMessage.str().c_str());
  if (const char* hint = hintText(gerber.modernHint)) {
    std::fflush(console.text);
    std::fprintf(stderr, "plotrast: hint: %s\n", hint);
  }
  return false;
}

/// Takes input i, the file `name`, from `reading` into `gerbers`, announced by
/// `announcement` and the name. Returns false when its reader stopped on an error.
bool readNamedInput(ParallelInputs& reading, std::size_t i, const std::string& name,
                    const char* announcement, const Options& options,
                    std::vector<std::unique_ptr<Gerber>>& gerbers) {
  ParallelInputs::Read read = reading.take(i);
  if (!read.isOpened) throw FatalError("cannot open input file " + name);
  if (console.announces) {
    std::printf("%s%s ", announcement, name.c_str());
    std::fflush(stdout);
    console.isLineOpen = true;
  }
  if (read.failure) std::rethrow_exception(read.failure);
  gerbers.push_back(std::move(read.gerber));
  return reportReader(*gerbers.back(), name, options);
}

int run(int argc, char** argv, std::clock_t startTicks) {
  Options options;
  std::string outputFilename;
  if (!readOptions(argc, argv, options, outputFilename)) return 1;
  validateAndConvert(options);

  const int first_optind = optind;
  const bool isStandardInput = first_optind >= argc;
  // Only the first input can name the output.
  if (outputFilename.empty() && !isStandardInput)
    outputFilename = argv[first_optind] +
                     std::string(options.optFormat == ImageFormat::Png ? ".png" : ".tiff");
  std::vector<std::string> inputs(argv + first_optind, argv + argc);
  inputs.insert(inputs.end(), options.optClearInputs.begin(), options.optClearInputs.end());
  if (!options.optTestOnly) refuseOutputThatIsAnInput(outputFilename, inputs);
  console.announces = !options.optQuiet;
  if (!options.optTestOnly && namesStandardOutput(outputFilename))
    keepStandardOutputForImage(options);
  if (!options.optPreview.empty()) {
    refuseOutputThatIsAnInput(options.optPreview, inputs);
    if (!options.optTestOnly) refuseSameOutputs(outputFilename, options.optPreview);
  }
  // Readers stay alive until the run ends.
  std::vector<std::unique_ptr<Gerber>> gerbers;

  // The inputs, the knock-outs included, are read at the same time and reported in turn,
  // as if read one by one.
  std::vector<std::string> names(argv + first_optind, argv + argc);
  const std::size_t firstClear = names.size();
  names.insert(names.end(), options.optClearInputs.begin(), options.optClearInputs.end());
  ParallelInputs reading(names, readingThreads(options),
                         [&](std::FILE* fp) { return interpret(fp, options); });
  for (std::size_t i = 0; i < firstClear; ++i)
    if (!readNamedInput(reading, i, names[i], i == 0 ? "plotrast: " : "+ ", options, gerbers))
      return 1;

  if (isStandardInput) {
    if (!options.optTestOnly && outputFilename.empty()) {
      std::fputs("no output or input file specified.\n", stderr);
      std::fputs(kUsageHint, stderr);
      return 1;
    }
    gerbers.push_back(interpret(stdin, options));
    if (!reportReader(*gerbers.back(), "", options)) return 1;
  }
  // The knock-outs come after every other input; standard input announces no name.
  std::vector<std::unique_ptr<Gerber>> clears;
  for (std::size_t i = firstClear; i < names.size(); ++i) {
    const bool isFirstNamed = isStandardInput && clears.empty();
    if (!readNamedInput(reading, i, names[i], isFirstNamed ? "plotrast: clear " : "+ clear ",
                        options, clears))
      return 1;
  }

  if (!options.optTestOnly) refuseOutputThatWasIncluded(outputFilename);
  if (!options.optPreview.empty()) refuseOutputThatWasIncluded(options.optPreview);
  if (options.optFailOnWarning && warningsGiven() > 0) {
    // The announcement names no output: none is written.
    if (console.isLineOpen) std::fputs("\n", stdout);
    refuseOnWarnings(true);
  }
  if (console.announces) {
    if (!options.optTestOnly) std::printf("-> %s", outputFilename.c_str());
    std::fputs("\n", stdout);
  }

  std::vector<DrawingList> polygonLists;
  for (const std::unique_ptr<Gerber>& gerber : gerbers)
    polygonLists.push_back(std::move(gerber->polygons));
  std::vector<DrawingList> knockOutLists;
  for (const std::unique_ptr<Gerber>& gerber : clears)
    knockOutLists.push_back(std::move(gerber->polygons));
  return renderImage(polygonLists, gerbers.front()->isPolarityDark, options, outputFilename,
                     startTicks, std::move(knockOutLists));
}

/// Prints `e` as its kind asks. Returns the exit status.
int report(const FatalError& e) {
  switch (e.kind) {
    case FatalError::OUTPUT_NOT_CREATED:
      std::fprintf(console.text, "%s\n", e.what());
      return 1;
    case FatalError::SCANNER_FAILURE:
      std::fprintf(stderr, "%s\n", e.what());
      return 2;
    case FatalError::RUN_ERROR:
      break;
  }
  std::fprintf(stderr, "plotrast: error: %s\n", e.what());
  return 1;
}

}  // namespace

int plotrastMain(int argc, char** argv) {
  const std::clock_t startTicks = std::clock();
  // Past a file size limit a write then fails and is reported, and the unfinished output
  // is removed, instead of the signal ending the run on the spot.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return run(argc, argv, startTicks);
  } catch (const FatalError& e) {
    return report(e);
  } catch (const std::bad_alloc&) {
    return report(FatalError("cannot allocate memory"));
  }
}
