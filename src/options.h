#pragma once

#include <tiff.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "image_settings.h"
#include "layer_function.h"

/// Run settings, set once from the command line and read-only afterwards.
struct Options {
  /// Resolution in dots per inch, both axes unless optYDPI is set.
  double imageDPI = 2400.0;
  /// Rows per inch when given apart from imageDPI; 0 when not given.
  double optYDPI = 0.0;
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
  /// The TIFF codec, a libtiff COMPRESSION_* value.
  std::uint16_t optCompression = COMPRESSION_CCITTRLE;
  /// Write BigTIFF instead of classic TIFF.
  bool optBigTiff = false;
  /// The fixed rectangle the image covers, instead of the bounds of the artwork.
  std::optional<ImageWindow> optWindow;
  /// Print the window of the inputs' artwork instead of writing an image.
  bool optPrintWindow = false;
  /// Mirror and rotation of the finished image.
  ImageTransform optTransform;

  /// Threads a run reads and renders on: --jobs when given, else the hardware threads.
  unsigned threads() const {
    return optJobs > 0 ? static_cast<unsigned>(optJobs)
                       : std::max(1u, std::thread::hardware_concurrency());
  }
  /// Rows per inch: optYDPI when given, else imageDPI.
  double rowsPerInch() const { return optYDPI > 0.0 ? optYDPI : imageDPI; }
  /// The border above and below in rows, once converted: a border in millimetres
  /// follows the rows' resolution.
  double rowsBorder() const {
    return optYDPI > 0.0 && optBoarderUnitsMillimeters ? optBoarder / imageDPI * optYDPI
                                                       : optBoarder;
  }
  /// --exact-size: every feature at its true size, by centre sampling.
  bool optExactSize = false;
  /// --pilot-mm: drill hits of larger tools drawn at this diameter; 0 for none.
  double optPilotMillimetres = 0.0;
  /// --clear: inputs read after all others and knocked out of the image, in this order.
  std::vector<std::string> optClearInputs;
  /// --fail-on-warning: a run in which any warning is given ends with status 1 and writes
  /// no image.
  bool optFailOnWarning = false;
  /// The image file's format.
  ImageFormat optFormat = ImageFormat::Tiff;
  /// --compression was given (it applies to TIFF only).
  bool optCompressionGiven = false;
  /// The file of the preview picture; none when empty.
  std::string optPreview;
  /// The preview's long side at most, in pixels.
  std::uint32_t optPreviewSize = 1200;
  /// --separate: an image per input, all on one window (a job file implies it).
  bool optSeparate = false;
  /// --into: the directory that takes the images named after their inputs; empty for
  /// beside the input.
  std::string optInto;
  /// --mirror-side: the layers of this side (Top or Bottom) are mirrored about the vertical
  /// centre line.
  std::optional<BoardSide> optMirrorSide;
  /// --report: the JSON file that describes the images; empty for none.
  std::string optReport;
  /// --metadata: the TIFF files say where they came from.
  bool optMetadata = false;
  /// The width check's diameter (--check-width-*) and the spacing check's
  /// (--check-space-*); in pixels once the options are converted, 0 when not asked for.
  double optCheckWidth = 0.0;
  bool optCheckWidthMillimetres = false;
  double optCheckSpace = 0.0;
  bool optCheckSpaceMillimetres = false;
  /// The PNG picture of the findings (--check-image); empty for none.
  std::string optCheckImage;

  /// True when an image is checked, or pictured for a check.
  bool checksImage() const {
    return optCheckWidth > 0.0 || optCheckSpace > 0.0 || !optCheckImage.empty();
  }
};
