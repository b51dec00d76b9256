#include "read/modern_scan.h"

#include <algorithm>
#include <cstdlib>

#include "input_error.h"
#include "numeric.h"

namespace {

// Definitions grow when they substitute earlier ones; a few lines of $1=$1+$1 would
// otherwise double the text until memory runs out, and many uses of a long definition
// would fill memory with expression nodes.
constexpr std::size_t kMaxDefinitionLength = 100000;
constexpr std::size_t kMaxExpandedLength = 1000000;

/// The number n of "$n", saturated; the digits follow the dollar sign.
int variableNumber(const char* text) {
  return saturatedInteger(text + 1);
}

}  // namespace

void MacroVariables::clear() {
  definitions.clear();
  expandedLength = 0;
}

void MacroVariables::beginDefinition(const char* head) {
  defining = variableNumber(head);
  if (defining < 1) throw InputError("variable placeholder must be >= 1");
  expression.clear();
}

void MacroVariables::appendToDefinition(const char* piece) {
  expression += piece[0] == '$' ? expansion(piece) : std::string(piece);
  if (expression.size() > kMaxDefinitionLength)
    throw InputError("macro variable $" + std::to_string(defining) + " is defined by over " +
                     std::to_string(kMaxDefinitionLength) + " characters");
}

void MacroVariables::endDefinition() {
  definitions[defining] = expression;
}

std::string MacroVariables::expansion(const char* variable) {
  const auto found = definitions.find(variableNumber(variable));
  if (found == definitions.end()) return variable;
  expandedLength += found->second.size() + 2;
  if (expandedLength > kMaxExpandedLength)
    throw InputError("macro variables expand to over " + std::to_string(kMaxExpandedLength) +
                     " characters");
  return "(" + found->second + ")";
}

void UnknownCommands::warnOnce(const std::string& kind, const ReaderWarning& warning) {
  if (warned.insert(kind).second) warning("unknown command '" + kind + "' skipped");
}

void countLines(int& line, const char* text, int length) {
  line += static_cast<int>(std::count(text, text + length, '\n'));
}

int modernNameLength(const char* text, int length) {
  while (length > 1 && text[length - 1] == ' ') --length;
  return length;
}

int quarterTurnsOf(const char* irParameter) {
  return std::atoi(irParameter + 2) / 90;
}
