/*
 * Turns the command-line inputs into a list of images, each with its inputs and output name,
 * before any layer is read. Job files are expanded first, because finding one switches the run to
 * an image per input, and both the check of -o and the shape of the plan depend on that. Output
 * names are then derived from the input paths and, for separate images, compared with each other.
 */
#include "cli/run_plan.h"

#include <sys/stat.h>

#include <map>
#include <utility>

#include "fatal_error.h"
#include "read/job_file.h"

namespace {

// Needs a non-empty `directory`, since it looks at the last character; imageNameFor handles the
// empty case before calling. "out" and "a.png" give "out/a.png", while "/" gives "/a.png" without
// a doubled slash.
std::string inDirectory(const std::string& directory, const std::string& name) {
  if (directory == ".") return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

/// The image file of an input named `path` whose image goes to `directory` (empty:
/// beside the input), in the format of `options`.
std::string imageNameFor(const std::string& path, const std::string& directory,
                         const Options& options) {
  // The suffix is appended, not swapped for the extension, so "a.gtl" and "a.gbl" stay apart as
  // "a.gtl.png" and "a.gbl.png".
  const char* suffix = options.optFormat == ImageFormat::Png ? ".png" : ".tiff";
  if (directory.empty()) return path + suffix;
  return inDirectory(directory, baseName(path) + suffix);
}

void checkDirectory(const std::string& directory) {
  struct stat info;
  if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    throw FatalError("--into needs an existing directory: '" + directory + "' is none");
}

/// The inputs of `arguments` with every job file replaced by the files it lists, each
/// with the directory its image goes to by default (empty: beside it).
struct Expanded {
  PlannedInput input;
  std::string imageDirectory;
};
std::vector<Expanded> expandJobFiles(const std::vector<std::string>& arguments, Options& options,
                                     std::string& firstJobFile) {
  std::vector<Expanded> inputs;
  for (const std::string& argument : arguments) {
    // Without --modern, a job file's name is passed on as an ordinary input.
    if (!options.optModern || !isJobFileName(argument)) {
      inputs.push_back({{argument, "", ""}, ""});
      continue;
    }
    const JobFile job = readJobFile(argument);
    if (firstJobFile.empty()) firstJobFile = argument;
    for (const JobFileEntry& listed : job.files)
      inputs.push_back({{listed.file, listed.function, listed.polarity}, job.directory});
  }
  return inputs;
}

void refuseSharedNames(const std::vector<PlannedImage>& images) {
  std::map<std::string, const std::string*> inputOf;
  for (const PlannedImage& image : images) {
    // On a duplicate, emplace keeps the earlier entry, so `at` still leads to the first image's
    // input for the message. With --into=out, "x/a.gbr" and "y/a.gbr" collide this way.
    const auto [at, isNew] = inputOf.emplace(image.output, &image.inputs.front().path);
    if (!isNew)
      throw FatalError("two images would be written to '" + image.output + "', of '" + *at->second +
                       "' and of '" + image.inputs.front().path + "'");
  }
}

}  // namespace

std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<PlannedImage> planImages(const std::vector<std::string>& arguments,
                                     const std::string& outputOption, Options& options) {
  if (!options.optInto.empty()) {
    if (!outputOption.empty()) throw FatalError("-o cannot be used with --into");
    checkDirectory(options.optInto);
  }
  std::string jobFile;
  const std::vector<Expanded> inputs = expandJobFiles(arguments, options, jobFile);
  // Set in the caller's options, because readRun also orders the knock-outs by it.
  if (!jobFile.empty()) options.optSeparate = true;
  if (options.optSeparate && !outputOption.empty())
    throw FatalError(jobFile.empty()
                         ? "-o cannot be used with --separate, which writes an image per "
                           "input (--into=DIR chooses their directory)"
                         : "-o cannot be used with the job file '" + jobFile +
                               "', which asks for an image per file (--into=DIR chooses "
                               "their directory)");

  std::vector<PlannedImage> images;
  if (!options.optSeparate) {
    PlannedImage& image = images.emplace_back();
    for (const Expanded& e : inputs) image.inputs.push_back(e.input);
    // Only the first input can name the output.
    image.output = outputOption;
    if (image.output.empty() && !inputs.empty())
      image.output = imageNameFor(inputs.front().input.path, options.optInto, options);
    // Gives the image one input with an empty path, so that later calls to inputs.front() are
    // valid.
    if (image.inputs.empty()) image.inputs.emplace_back();  // standard input
    return images;
  }
  if (inputs.empty())
    throw FatalError(
        "--separate writes an image per named input; it does not read standard "
        "input");
  for (const Expanded& e : inputs) {
    // --into takes precedence over the job file's directory.
    const std::string& directory = options.optInto.empty() ? e.imageDirectory : options.optInto;
    images.push_back({{e.input}, imageNameFor(e.input.path, directory, options)});
  }
  refuseSharedNames(images);
  return images;
}
