/*
 * Maps each hint to a fixed message in static storage, which callers must not free; NONE falls
 * through to the null return.
 */
#include "read/modern_hint.h"

const char* hintText(ModernHint hint) {
  switch (hint) {
    case ModernHint::CURRENT_FORMAT:
      return "this file uses the current Gerber format; --modern reads it";
    case ModernHint::DRILL_FILE:
      return "this is a drill file; --modern reads it";
    case ModernHint::JOB_FILE:
      return "this is a Gerber job file; --modern reads it";
    case ModernHint::NONE:
      break;
  }
  return nullptr;
}
