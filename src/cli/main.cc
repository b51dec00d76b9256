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
#include <list>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/check_lines.h"
#include "cli/console.h"
#include "cli/image_report.h"
#include "cli/output_safety.h"
#include "cli/read_inputs.h"
#include "cli/render_images.h"
#include "cli/run_plan.h"
#include "fatal_error.h"
#include "geometry/image_window.h"
#include "numeric.h"
#include "output/image_transform.h"
#include "output/output_file.h"
#include "output/pending_outputs.h"
#include "output/run_report.h"
#include "output/tiff_settings.h"
#include "raster/render.h"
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
  OPT_PREVIEW_SIZE = 24,
  OPT_SEPARATE = 25,
  OPT_INTO = 26,
  OPT_MIRROR_SIDE = 27,
  OPT_REPORT = 28,
  OPT_METADATA = 29,
  OPT_CHECK_WIDTH_MM = 30,
  OPT_CHECK_WIDTH_PIXELS = 31,
  OPT_CHECK_SPACE_MM = 32,
  OPT_CHECK_SPACE_PIXELS = 33,
  OPT_CHECK_IMAGE = 34
};

// More threads than this buy nothing and only cost memory.
constexpr long kMaxJobs = 1024;
// A larger preview is no longer a preview, and its picture would take gigabytes.
constexpr long kMaxPreviewSize = 10000;
// A check's diameter at most, in pixels: its halo and its searches grow with it.
constexpr double kMaxCheckPixels = 1000.0;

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
    {"separate", no_argument, nullptr, OPT_SEPARATE},
    {"into", required_argument, nullptr, OPT_INTO},
    {"mirror-side", required_argument, nullptr, OPT_MIRROR_SIDE},
    {"report", required_argument, nullptr, OPT_REPORT},
    {"metadata", no_argument, nullptr, OPT_METADATA},
    {"check-width-mm", required_argument, nullptr, OPT_CHECK_WIDTH_MM},
    {"check-width-pixels", required_argument, nullptr, OPT_CHECK_WIDTH_PIXELS},
    {"check-space-mm", required_argument, nullptr, OPT_CHECK_SPACE_MM},
    {"check-space-pixels", required_argument, nullptr, OPT_CHECK_SPACE_PIXELS},
    {"check-image", required_argument, nullptr, OPT_CHECK_IMAGE},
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

BoardSide sideArgument(const std::string& text) {
  if (text == "top") return BoardSide::Top;
  if (text == "bottom") return BoardSide::Bottom;
  throw FatalError("mirror-side must be top or bottom");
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
                    {OPT_FAIL_ON_WARNING, &Options::optFailOnWarning},
                    {OPT_SEPARATE, &Options::optSeparate},
                    {OPT_METADATA, &Options::optMetadata}};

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

/// The diameter of a check: a number above 0, nothing else.
double checkArgument(const char* text, const char* name) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value > 0.0) || !std::isfinite(value))
    throw FatalError(std::string(name) + " setting must be a number > 0");
  return value;
}

/// The check options: which diameter each sets and in which unit.
const struct {
  int code;
  const char* name;
  double Options::*setting;
  bool Options::*isMillimetres;
  bool millimetres;
} kCheckOptions[] = {
    {OPT_CHECK_WIDTH_MM, "check-width", &Options::optCheckWidth, &Options::optCheckWidthMillimetres,
     true},
    {OPT_CHECK_WIDTH_PIXELS, "check-width", &Options::optCheckWidth,
     &Options::optCheckWidthMillimetres, false},
    {OPT_CHECK_SPACE_MM, "check-space", &Options::optCheckSpace, &Options::optCheckSpaceMillimetres,
     true},
    {OPT_CHECK_SPACE_PIXELS, "check-space", &Options::optCheckSpace,
     &Options::optCheckSpaceMillimetres, false},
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
  for (const auto& option : kCheckOptions) {
    if (option.code != code) continue;
    options.*option.setting = checkArgument(arg, option.name);
    options.*option.isMillimetres = option.millimetres;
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
    case OPT_INTO:
      options.optInto = arg;
      return true;
    case OPT_MIRROR_SIDE:
      options.optMirrorSide = sideArgument(arg);
      return true;
    case OPT_REPORT:
      options.optReport = arg;
      return true;
    case OPT_CHECK_IMAGE:
      options.optCheckImage = arg;
      if (options.optCheckImage.empty()) throw FatalError("check-image needs a file name");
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
    if (options.optMetadata) throw FatalError("--metadata applies to TIFF, not PNG");
  }
  if (!options.optReport.empty() && options.optTestOnly)
    throw FatalError(
        "--report describes the images written; it cannot be used with -t or "
        "--print-window");
  const double pixelsPerMillimetre = options.imageDPI / 25.4;
  if (options.optGrowUnitsMillimeters)
    options.optGrowSize = pixelsPerMillimetre * options.optGrowSize;
  if (options.optBoarderUnitsMillimeters)
    options.optBoarder = pixelsPerMillimetre * options.optBoarder;
  if (options.optCheckWidthMillimetres)
    options.optCheckWidth = pixelsPerMillimetre * options.optCheckWidth;
  if (options.optCheckSpaceMillimetres)
    options.optCheckSpace = pixelsPerMillimetre * options.optCheckSpace;
  for (const auto& [setting, name] : {std::pair{options.optCheckWidth, "check-width"},
                                      std::pair{options.optCheckSpace, "check-space"}})
    if (setting > kMaxCheckPixels)
      throw FatalError(std::string(name) + " setting must be at most " +
                       std::to_string(static_cast<int>(kMaxCheckPixels)) + " pixels");
  // A disc in pixels is a disc on the film only when the pixels are square.
  if (options.checksImage() && options.optYDPI > 0.0 && options.optYDPI != options.imageDPI)
    throw FatalError("the checks need square pixels: y-dpi must equal the dpi");
}

/// Every file the run reads: the arguments, the knock-outs and the files of job files.
std::vector<std::string> filesRead(const std::vector<PlannedImage>& images,
                                   const std::vector<std::string>& arguments,
                                   const Options& options) {
  std::vector<std::string> inputs = arguments;
  inputs.insert(inputs.end(), options.optClearInputs.begin(), options.optClearInputs.end());
  for (const PlannedImage& image : images)
    for (const PlannedInput& input : image.inputs)
      if (!input.path.empty()) inputs.push_back(input.path);
  return inputs;
}

/// Ends the run when an output or the report would be written over a file it reads.
void refuseOutputsThatAreInputs(const std::vector<PlannedImage>& images,
                                const std::vector<std::string>& arguments, const Options& options) {
  const std::vector<std::string> inputs = filesRead(images, arguments, options);
  for (const PlannedImage& image : images) refuseOutputThatIsAnInput(image.output, inputs);
  if (options.optReport.empty()) return;
  refuseOutputThatIsAnInput(options.optReport, inputs);
  for (const PlannedImage& image : images)
    if (image.output == options.optReport)
      throw FatalError("the report file '" + options.optReport + "' is also an image");
}

/// Ends the run when the preview, or the board's colour view, would be written over a file
/// it reads or over an image.
void refusePreviewOverFiles(const std::vector<PlannedImage>& images,
                            const std::vector<std::string>& arguments, const Options& options) {
  const std::vector<std::string> inputs = filesRead(images, arguments, options);
  refuseOutputThatIsAnInput(options.optPreview, inputs);
  if (options.optTestOnly) return;
  for (const PlannedImage& image : images)
    refuseSameOutputs(image.output, options.optPreview, "preview file");
  if (options.optPreview == options.optReport)
    throw FatalError("preview file '" + options.optPreview + "' is also the report");
}

/// Ends the run when the check picture would be written over a file it reads, over the
/// image, the preview or the report.
void refuseCheckImageOverFiles(const std::vector<PlannedImage>& images,
                               const std::vector<std::string>& arguments, const Options& options) {
  // A job file implies --separate, so only the plan knows.
  if (options.optSeparate)
    throw FatalError(
        "--check-image draws the picture of one image; it cannot be used with --separate");
  const std::string& picture = options.optCheckImage;
  refuseOutputThatIsAnInput(picture, filesRead(images, arguments, options));
  if (!options.optTestOnly) refuseSameOutputs(images.front().output, picture, "check image");
  if (picture == options.optReport)
    throw FatalError("check image '" + picture + "' is also the report");
  if (picture == options.optPreview)
    throw FatalError("check image '" + picture + "' is also the preview");
}

/// The polygons of each image, in drawing order.
std::vector<DrawingList> artworkOf(std::vector<ReadImage>& read, unsigned threads) {
  std::vector<DrawingList> artwork;
  for (ReadImage& image : read) {
    std::vector<DrawingList> polygonLists;
    for (ReadInput& input : image.inputs) polygonLists.push_back(std::move(input.reader->polygons));
    artwork.push_back(gatherPolygons(polygonLists, threads));
  }
  return artwork;
}

/// The knock-outs of the --clear inputs, made once for every image they are knocked out of.
KnockOuts knockOutsOf(std::vector<ReadInput>& clears) {
  std::vector<DrawingList> lists;
  for (ReadInput& clear : clears) lists.push_back(std::move(clear.reader->polygons));
  return knockOutsOf(lists);
}

/// The box of every polygon of every image; none when they are all empty.
std::optional<PixelBox> boundsOfAll(const std::vector<DrawingList>& artwork) {
  std::optional<PixelBox> all;
  for (const DrawingList& polygons : artwork) {
    if (polygons.empty()) continue;
    const PixelBox b = boundsOf(polygons);
    if (!all) {
      all = b;
      continue;
    }
    all->minx = std::min(all->minx, b.minx);
    all->miny = std::min(all->miny, b.miny);
    all->maxx = std::max(all->maxx, b.maxx);
    all->maxy = std::max(all->maxy, b.maxy);
  }
  return all;
}

/// Sends the texts of the run where they may go: not to standard output when an output
/// goes there.
void chooseConsole(const std::vector<PlannedImage>& images, const Options& options) {
  console.announces = !options.optQuiet;
  if (options.optTestOnly) return;
  for (const PlannedImage& image : images)
    if (namesStandardOutput(image.output)) keepStandardOutputFor("image", options);
  if (!options.optReport.empty() && namesStandardOutput(options.optReport))
    keepStandardOutputFor("report", options);
}

int run(int argc, char** argv, std::clock_t startTicks) {
  Options options;
  std::string outputFilename;
  if (!readOptions(argc, argv, options, outputFilename)) return 1;
  validateAndConvert(options);

  const std::vector<std::string> arguments(argv + optind, argv + argc);
  const std::vector<PlannedImage> images = planImages(arguments, outputFilename, options);
  if (!options.optTestOnly) refuseOutputsThatAreInputs(images, arguments, options);
  chooseConsole(images, options);
  if (!options.optPreview.empty()) refusePreviewOverFiles(images, arguments, options);
  if (!options.optCheckImage.empty()) refuseCheckImageOverFiles(images, arguments, options);
  if (!options.optTestOnly && images.front().output.empty()) {
    std::fputs("no output or input file specified.\n", stderr);
    std::fputs(kUsageHint, stderr);
    return 1;
  }

  // Readers stay alive until the run ends.
  ReadRun read;
  if (!readRun(images, options, read)) return 1;
  std::vector<DrawingList> artwork = artworkOf(read.images, options.threads());

  const std::optional<PixelBox> bounds = boundsOfAll(artwork);
  // With a window the image exists whatever the layers hold, even nothing.
  if (!bounds && (options.optPrintWindow || !options.optWindow)) throw FatalError("no image");
  if (options.optPrintWindow) {
    std::printf("%s\n", windowOption(*bounds, options.imageDPI, options.rowsPerInch()).c_str());
    return 0;
  }
  // The images of one board share the window that --print-window prints for them all.
  if (options.optSeparate && !options.optWindow)
    options.optWindow = printedWindow(*bounds, options.imageDPI, options.rowsPerInch());

  const KnockOuts knockOuts = knockOutsOf(read.clears);
  // All or nothing: every file is complete before the first is put in place.
  PendingOutputs outputs;
  std::vector<DoneImage> done = renderImages(artwork, knockOuts, read, images, options, outputs);
  releaseLists(artwork, options.threads());
  if (options.optSeparate && !options.optPreview.empty())
    writeBoardView(outputs.add(options.optPreview), viewLayersOf(read, done),
                   done.front().rendered.view);
  printCheckFindings(read.images, done, options);
  refuseOnWarnings(options.optFailOnWarning);
  // A test run draws the image only for its pictures.
  if (options.optTestOnly && options.optPreview.empty() && options.optCheckImage.empty()) return 0;
  if (!options.optReport.empty())
    writeReport(outputs.add(options.optReport), reportsOf(read, images, done));
  // A later stage's warning (a check finding) still keeps the images from their place.
  refuseOnWarnings(options.optFailOnWarning);
  outputs.commit();

  for (std::size_t i = 0; i < done.size(); ++i)
    // Several images each name theirs.
    printImageStatistics(done[i].rendered, done[i].options,
                         options.optSeparate ? images[i].output : "");
  if (options.optVerbose != 0) printProcessingTime(startTicks);
  return 0;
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
