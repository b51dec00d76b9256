/*
 * Tells a drill file from other input by its first command line, then looks through the lines
 * given for Gerber syntax, which rules it out. Lines are compared without blanks and in upper
 * case.
 */
#include "read/drill_detection.h"

#include <cctype>
#include <string>

namespace {

std::string commandOf(std::string_view line) {
  std::string text;
  for (char c : line)
    if (!std::isspace(static_cast<unsigned char>(c)))
      text.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return text;
}

bool isDigitOrSign(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

bool beginsDrillProgram(const std::string& line) {
  if (line == "M48" || line == "%" || line == "M71" || line == "M72") return true;
  if (line.rfind("METRIC", 0) == 0 || line.rfind("INCH", 0) == 0) return true;
  if (line.size() < 2) return false;
  // The digit keeps words that merely begin with T from passing as tools.
  if (line[0] == 'T') return std::isdigit(static_cast<unsigned char>(line[1])) != 0;
  return (line[0] == 'X' || line[0] == 'Y') && isDigitOrSign(line[1]);
}

}  // namespace

bool startsDrillFile(std::string_view start) {
  bool isFirst = true;
  while (!start.empty()) {
    const std::size_t end = start.find('\n');
    const std::string line = commandOf(start.substr(0, end));
    start.remove_prefix(end == std::string_view::npos ? start.size() : end + 1);
    if (line.empty() || line[0] == ';') continue;
    if (isFirst && !beginsDrillProgram(line)) return false;
    isFirst = false;
    // The first line is tested too: "X100Y100D03*" begins like a coordinate, but its star makes it
    // Gerber.
    if (line.find('*') != std::string::npos || line.rfind("%FS", 0) == 0 ||
        line.rfind("%MO", 0) == 0)
      return false;
  }
  // Input with nothing but blank lines and comments is not a drill file.
  return !isFirst;
}
