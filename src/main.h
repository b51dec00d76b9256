#pragma once

#include <ctime>
#include <string>

/// Run settings, set once from the command line and read-only afterwards.
struct Options {
  /// Resolution in dots per inch, both axes.
  double imageDPI = 2400.0;
  /// Rows per TIFF strip; 0, negative or more than the image height means one strip.
  int rowsPerStrip = 512;
  double optScaleX = 1.0;
  double optScaleY = 1.0;
  /// Grow size; in pixels once the options are converted.
  double optGrowSize = 0.0;
  bool optGrowUnitsMillimeters = false;
  /// Border around the image; in pixels once the options are converted.
  double optBoarder = 0.0;
  bool optBoarderUnitsMillimeters = false;
  bool optInvertPolarity = false;
  bool optShowArea = false;
  bool optTestOnly = false;
  /// Raised by one per -v.
  int optVerbose = 0;
  bool optQuiet = false;
  /// Threads that render strips; 0 until --jobs is given, which picks a default.
  int optJobs = 0;
  /// Read the current Gerber format (--modern) instead of the default dialect.
  bool optModern = false;
};

/// The help text, 31 lines.
extern const char* const help_message;

/// The whole run: options, inputs, image. Returns the exit status; a FatalError thrown
/// anywhere in the run is reported here.
int plotrastMain(int argc, char** argv);
