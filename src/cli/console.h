#pragma once

#include <cstdio>

#include "options.h"

/// Where the run's texts go.
struct Console {
  /// The stream of the files' messages and of the error of an output that cannot be
  /// created: standard output, unless an output goes there.
  std::FILE* text = stdout;
  /// The announcement lines are printed: not quiet, and no output on standard output.
  bool announces = true;
  /// The announcement's line waits for its end.
  bool isLineOpen = false;
};

/// The run's console, set before the inputs are read.
extern Console console;

/// With an output on standard output (`what` it is: "image", "report") no text may go
/// there: -v and -a are refused, the announcement is left out and the files' messages go
/// to standard error.
void keepStandardOutputFor(const char* what, const Options& options);
