#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "fatal_error.h"

// The warnings of a run, counted by every stage that gives one (the readers, the image
// layout, later checks), from any thread, so that --fail-on-warning can refuse a run in
// which any was given.

/// The count itself: one for the whole process.
inline std::atomic<std::uint64_t>& warningTally() {
  static std::atomic<std::uint64_t> given{0};
  return given;
}

/// Adds `count` warnings given.
inline void countWarnings(std::uint64_t count) {
  warningTally().fetch_add(count, std::memory_order_relaxed);
}

/// The warnings given so far in this run.
inline std::uint64_t warningsGiven() {
  return warningTally().load(std::memory_order_relaxed);
}

/// With `failOnWarning`, ends the run (FatalError, status 1) once any warning has been
/// given, so that no image is written.
inline void refuseOnWarnings(bool failOnWarning) {
  const std::uint64_t count = warningsGiven();
  if (!failOnWarning || count == 0) return;
  throw FatalError(std::to_string(count) + (count == 1 ? " warning" : " warnings") +
                   " given with --fail-on-warning; no image is written");
}
