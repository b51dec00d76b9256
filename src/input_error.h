#pragma once

#include <stdexcept>
#include <string>

/// An error in an input file. It carries only its message text; each level that
/// knows more context catches it and throws a longer one, and the Gerber reader
/// catches it for good and records it as the file's error.
class InputError : public std::runtime_error {
 public:
  explicit InputError(const std::string& text) : std::runtime_error(text) {}
};
