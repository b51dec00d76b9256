#pragma once

#include <cstdio>
#include <memory>

#include "read/drill_reader.h"

class Gerber;

/// How a run reads each of its inputs.
struct ReaderSettings {
  double dotsPerInch;
  double growSize;
  double scaleX;
  double scaleY;
  /// --modern: the current Gerber format, and drill files.
  bool isModern;
  bool isExactSize;
  DrillSettings drill;
};

/// Reads the input `fp` (which stays open) with the reader it needs: Gerber, or with
/// isModern a drill file, known by its first lines or by the Gerber reader finding that
/// it is one, which then reads again from the start. An input that cannot seek is
/// copied to a temporary file first, so that it can be read again.
std::unique_ptr<Gerber> readLayer(std::FILE* fp, const ReaderSettings& settings);
