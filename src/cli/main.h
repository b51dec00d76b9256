#pragma once

#include "options.h"

/// The help text, 31 lines.
extern const char* const help_message;

/// The whole run: options, inputs, image. Returns the exit status; a FatalError thrown
/// anywhere in the run is reported here.
int plotrastMain(int argc, char** argv);
