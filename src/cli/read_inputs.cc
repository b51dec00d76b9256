#include "cli/read_inputs.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>

#include "cli/console.h"
#include "cli/output_safety.h"
#include "fatal_error.h"
#include "read/file_attributes.h"
#include "read/layer_input.h"
#include "read/modern_hint.h"
#include "read/parallel_inputs.h"
#include "warning_tally.h"

namespace {

using Clock = std::chrono::steady_clock;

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

/// Names the layers that --mirror-side cannot place: their image is left as it is.
void warnUnknownSide(ReadInput& input, const Options& options) {
  if (!options.optMirrorSide || input.layer.kind != LayerKind::Unknown) return;
  countWarnings(1);
  input.reader->messages.push_back(
      options.optModern
          ? "Warning: side of the layer unknown (no .FileFunction attribute), not mirrored"
          : "Warning: side of the layer unknown (--modern reads .FileFunction), not mirrored");
}

/// Prints what the reader of `input` collected and keeps its warnings. Returns false when
/// the reader stopped on an error, which is shown even in quiet mode.
bool reportReader(ReadInput& input, const Options& options) {
  const Gerber& gerber = *input.reader;
  const std::string& name = input.planned.path;
  countWarnings(static_cast<std::uint64_t>(gerber.warningCount));
  for (const std::string& message : gerber.messages)
    input.warnings.push_back("(" + name + ") " + message);
  // A newline ends the line of the announcement, when there may be one.
  const char* const lineEnd = console.text == stdout ? "\n" : "";
  if (!options.optQuiet && !input.warnings.empty()) {
    std::fputs(lineEnd, console.text);
    for (const std::string& warning : input.warnings)
      std::fprintf(console.text, "%s\n", warning.c_str());
    console.isLineOpen = false;
  }
  if (!gerber.isError) return true;
  std::fprintf(console.text, "%s(%s) %s\n", lineEnd, name.c_str(),
               gerber.errorMessage.str().c_str());
  if (const char* hint = hintText(gerber.modernHint)) {
    std::fflush(console.text);
    std::fprintf(stderr, "plotrast: hint: %s\n", hint);
  }
  return false;
}

/// The inputs in the order they are read, and the one whose turn is next.
class InputQueue {
 public:
  InputQueue(const std::vector<std::string>& names, const Options& options)
      : options(options),
        reading(names, options.threads(), [this](std::FILE* fp) { return timed(fp); }) {}

  /// Takes the next input, `planned`, announced by `announcement` and its name; standard
  /// input, which has none, is read here and not announced.
  void take(const PlannedInput& planned, const char* announcement, ReadInput& input) {
    input.planned = planned;
    if (planned.path.empty()) {
      input.reader = timed(stdin);
    } else {
      ParallelInputs::Read read = reading.take(next++);
      if (!read.isOpened) throw FatalError("cannot open input file " + planned.path);
      announce(announcement, planned.path);
      if (read.failure) std::rethrow_exception(read.failure);
      input.reader = std::move(read.gerber);
    }
    const FileAttributes& own = input.reader->fileAttributes;
    input.fileFunction = planned.fileFunction.empty() ? own.function : planned.fileFunction;
    input.filePolarity = planned.filePolarity.empty() ? own.polarity : planned.filePolarity;
    input.layer = input.reader->isDrillLayer ? LayerFunction{LayerKind::Drill, BoardSide::None}
                                             : layerFunctionOf(input.fileFunction);
    const std::lock_guard<std::mutex> lock(mutex);
    input.seconds = seconds[input.reader.get()];
  }

  void announce(const char* announcement, const std::string& name) const {
    if (!console.announces) return;
    std::printf("%s%s ", announcement, name.c_str());
    std::fflush(stdout);
    console.isLineOpen = true;
  }

 private:
  /// Reads `fp` and notes how long that took; called on the reading threads.
  std::unique_ptr<Gerber> timed(std::FILE* fp) {
    const Clock::time_point start = Clock::now();
    std::unique_ptr<Gerber> reader = interpret(fp, options);
    const std::lock_guard<std::mutex> lock(mutex);
    seconds[reader.get()] = std::chrono::duration<double>(Clock::now() - start).count();
    return reader;
  }

  const Options& options;
  std::mutex mutex;
  std::map<const Gerber*, double> seconds;
  ParallelInputs reading;
  std::size_t next = 0;
};

/// Copper takes the holes, and so does a layer that does not say what it is.
bool takesKnockOuts(const ReadInput& input) {
  if (input.reader->isDrillLayer) return false;
  return input.layer.kind == LayerKind::Unknown || input.layer.kind == LayerKind::Copper;
}

bool takeClears(InputQueue& queue, const Options& options, bool isFirstOnItsLine,
                std::vector<ReadInput>& clears) {
  for (const std::string& name : options.optClearInputs) {
    const bool isFirst = isFirstOnItsLine && clears.empty();
    queue.take({name, "", ""}, isFirst ? "plotrast: clear " : "+ clear ", clears.emplace_back());
    if (!reportReader(clears.back(), options)) return false;
  }
  return true;
}

/// Ends the line of an image whose inputs are read, naming its output; with
/// --fail-on-warning, a warning given so far ends the run instead, and the line names none.
void endLine(const std::string& output, const Options& options) {
  if (options.optFailOnWarning && warningsGiven() > 0) {
    if (console.isLineOpen) std::fputs("\n", stdout);
    refuseOnWarnings(true);
  }
  if (!console.announces) return;
  if (!options.optTestOnly) std::printf("-> %s", output.c_str());
  std::fputs("\n", stdout);
  console.isLineOpen = false;
}

}  // namespace

bool readRun(const std::vector<PlannedImage>& images, const Options& options, ReadRun& run) {
  // Knock-outs of several images are read before them; those of one image after it.
  const bool clearsFirst = options.optSeparate;
  std::vector<std::string> names;
  if (clearsFirst) names = options.optClearInputs;
  for (const PlannedImage& image : images)
    for (const PlannedInput& input : image.inputs)
      if (!input.path.empty()) names.push_back(input.path);
  if (!clearsFirst)
    names.insert(names.end(), options.optClearInputs.begin(), options.optClearInputs.end());
  InputQueue queue(names, options);

  if (clearsFirst && !options.optClearInputs.empty()) {
    if (!takeClears(queue, options, true, run.clears)) return false;
    if (console.isLineOpen) std::fputs("\n", stdout);
    console.isLineOpen = false;
  }
  for (const PlannedImage& image : images) {
    ReadImage& read = run.images.emplace_back();
    for (std::size_t i = 0; i < image.inputs.size(); ++i) {
      ReadInput& input = read.inputs.emplace_back();
      queue.take(image.inputs[i], i == 0 ? "plotrast: " : "+ ", input);
      if (i == 0) warnUnknownSide(input, options);
      if (!reportReader(input, options)) return false;
    }
    if (clearsFirst) {
      read.isKnockedOut = takesKnockOuts(read.inputs.front());
      if (read.isKnockedOut)
        for (const std::string& name : options.optClearInputs) queue.announce("+ clear ", name);
    } else if (!takeClears(queue, options, image.inputs.front().path.empty(), run.clears)) {
      return false;
    }
    if (!options.optTestOnly) refuseOutputThatWasIncluded(image.output);
    if (!options.optPreview.empty()) refuseOutputThatWasIncluded(options.optPreview);
    if (!options.optCheckImage.empty()) refuseOutputThatWasIncluded(options.optCheckImage);
    endLine(image.output, options);
  }
  // An input read after an image was announced may have included its file.
  if (!options.optTestOnly)
    for (const PlannedImage& image : images) refuseOutputThatWasIncluded(image.output);
  return true;
}
