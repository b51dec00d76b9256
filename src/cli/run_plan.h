#pragma once

#include <string>
#include <vector>

#include "options.h"

/// One input of an image.
struct PlannedInput {
  /// The file as named, or a listed file in its job file's directory; empty for standard
  /// input.
  std::string path;
  /// What a job file lists for it; empty when no job file listed it.
  std::string fileFunction;
  std::string filePolarity;
};

/// One image of a run: the inputs drawn into it, in order, and its file.
struct PlannedImage {
  std::vector<PlannedInput> inputs;
  /// Empty only for standard input without -o.
  std::string output;
};

/// The images of a run on `arguments`, the inputs named after the options, with
/// `outputOption` the -o name (empty when not given). With --separate, or a job file
/// (--modern, a name ending in ".gbrjob", which sets optSeparate), each input gets an
/// image named after it, beside it, in --into or in the job file's directory; otherwise
/// one image holds every input (standard input when none is named). Throws FatalError
/// for -o with --separate or --into, an --into that is no directory, two images of one
/// name, and a job file that cannot be read.
std::vector<PlannedImage> planImages(const std::vector<std::string>& arguments,
                                     const std::string& outputOption, Options& options);

/// The last component of `path`.
std::string baseName(const std::string& path);
