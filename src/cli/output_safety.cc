/*
 * Compares files by what stat reports about them and ends the run with a FatalError on a clash. An
 * output that does not exist yet, or is a device or pipe, passes both input checks at once. The
 * check on included files asks the parser what it has recorded, so it has to come after the inputs
 * are read.
 */
#include "cli/output_safety.h"

#include <sys/stat.h>
#include <unistd.h>

#include "fatal_error.h"
#include "read/gerber_parse.h"

namespace {

/// Fills `info` for `name` when it is an existing regular file: only such a file is
/// destroyed when an output is written over it.
bool isRegularFile(const std::string& name, struct stat& info) {
  return !name.empty() && stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isSameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

[[noreturn]] void refuseOutput(const std::string& output) {
  throw FatalError("output file '" + output + "' is also an input");
}

}  // namespace

void refuseOutputThatIsAnInput(const std::string& output, const std::vector<std::string>& inputs) {
  struct stat outputInfo;
  if (!isRegularFile(output, outputInfo)) return;
  struct stat info;
  // Standard input has no name to stat, but fstat on its descriptor identifies a file redirected
  // into it.
  if (inputs.empty() && fstat(STDIN_FILENO, &info) == 0 && isSameFile(info, outputInfo))
    refuseOutput(output);
  for (const std::string& input : inputs)
    if (stat(input.c_str(), &info) == 0 && isSameFile(info, outputInfo)) refuseOutput(output);
}

void refuseOutputThatWasIncluded(const std::string& output) {
  struct stat outputInfo;
  if (isRegularFile(output, outputInfo) && wasIncluded(outputInfo.st_dev, outputInfo.st_ino))
    refuseOutput(output);
}

void refuseSameOutputs(const std::string& output, const std::string& picture, const char* what) {
  struct stat outputInfo;
  struct stat pictureInfo;
  // Equal names are refused even when neither file exists yet and stat has nothing to compare.
  if (output == picture ||
      (stat(output.c_str(), &outputInfo) == 0 && stat(picture.c_str(), &pictureInfo) == 0 &&
       isSameFile(outputInfo, pictureInfo)))
    throw FatalError(std::string(what) + " '" + picture + "' is also the output");
}
