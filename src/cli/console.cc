/*
 * Holds the run's console and either switches its texts to standard error or throws with the
 * console unchanged.
 */
#include "cli/console.h"

#include <string>

#include "fatal_error.h"

Console console;

void keepStandardOutputFor(const char* what, const Options& options) {
  if (options.optVerbose > 0 || options.optShowArea)
    throw FatalError(std::string("-v and -a cannot be used when the ") + what +
                     " goes to standard output");
  console.text = stderr;
  console.announces = false;
}
