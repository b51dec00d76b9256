#pragma once

#include <stdexcept>
#include <string>

/// An error that ends the run. Library code throws it; plotrastMain alone reports it and
/// returns its exit status.
class FatalError : public std::runtime_error {
 public:
  /// How the error is reported.
  enum Kind {
    /// "plotrast: error: " + text on standard error, exit status 1.
    RUN_ERROR,
    /// The text alone on standard output, exit status 1.
    OUTPUT_NOT_CREATED,
    /// The text alone on standard error, exit status 2: the scanner cannot go on.
    SCANNER_FAILURE
  };

  explicit FatalError(const std::string& text, Kind kind = RUN_ERROR)
      : std::runtime_error(text), kind(kind) {}

  const Kind kind;
};
