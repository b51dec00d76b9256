#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/run_plan.h"
#include "layer_function.h"
#include "options.h"
#include "read/gerber.h"

/// An input once read.
struct ReadInput {
  PlannedInput planned;
  std::unique_ptr<Gerber> reader;
  /// What the layer is: as its job file lists it, else as its own attributes say.
  std::string fileFunction;
  std::string filePolarity;
  LayerFunction layer;
  /// Its warnings as printed, "(name) Warning: ...".
  std::vector<std::string> warnings;
  /// Wall time of reading it.
  double seconds = 0;
};

/// The inputs of one image, read.
struct ReadImage {
  std::vector<ReadInput> inputs;
  /// The --clear inputs are knocked out of it.
  bool isKnockedOut = true;
};

/// Every input of a run, read.
struct ReadRun {
  std::vector<ReadImage> images;
  /// The --clear inputs, in their order.
  std::vector<ReadInput> clears;
};

/// Reads the inputs of `images` and the --clear inputs into `run`, regular files at the
/// same time, and reports them in turn: each image announced on a line of its own as
/// "plotrast: a + b -> out" with the messages of its inputs (nothing under -q), and every
/// output checked against the files the inputs included. A single image is followed by
/// its knock-outs, "+ clear c", as before; with --separate the knock-outs are read first,
/// on a line of their own, and named on the line of each image they are knocked out of:
/// a copper image, or one whose function is unknown, never a drill image. Returns false
/// when an input stopped on an error, which has been printed; later inputs are not
/// reported.
bool readRun(const std::vector<PlannedImage>& images, const Options& options, ReadRun& run);
