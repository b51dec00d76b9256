#pragma once

#include <string>
#include <vector>

/// Ends the run when `output` is the same file as one of `inputs` (standard input when
/// there are none), so that writing it cannot destroy a file the run reads. Links and
/// other names of the same file are caught by comparing device and inode.
void refuseOutputThatIsAnInput(const std::string& output, const std::vector<std::string>& inputs);

/// The same for the files that the inputs included, known once they have been read.
void refuseOutputThatWasIncluded(const std::string& output);

/// Ends the run when the image and a picture of it (a preview, a check image), called
/// `what`, would be one file.
void refuseSameOutputs(const std::string& output, const std::string& picture, const char* what);
