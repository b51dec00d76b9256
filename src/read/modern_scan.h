#pragma once

// What the scanner's current-format mode (--modern) keeps between tokens. The default
// scanner never touches it; the mode's start conditions in gerber.l call it.

#include <cstddef>
#include <map>
#include <set>
#include <string>

#include "input_error.h"
#include "reader_warning.h"

/// The message that ends a drill file read as Gerber.
constexpr char kExcellonMessage[] = "this is an Excellon drill file, not Gerber";

/// The error that ends a drill file read as Gerber, so that the driver can read it again
/// as a drill file.
class ExcellonFileError : public InputError {
 public:
  ExcellonFileError() : InputError(kExcellonMessage) {}
};

/// Variable definitions ($n=expression) of the aperture macro being read. A definition
/// is kept as its expression text with earlier definitions already substituted, so a
/// later use can hand the grammar "(" text ")" and a redefinition such as $1=$1-$2
/// refers to the value it had before.
class MacroVariables {
 public:
  /// Forgets every definition (a new macro starts).
  void clear();
  /// Starts the definition whose head is `head`: "$n", optional blanks, "=".
  void beginDefinition(const char* head);
  /// Appends a piece of the definition's expression; a "$m" piece is substituted.
  void appendToDefinition(const char* piece);
  /// Stores the definition begun last.
  void endDefinition();
  /// What a use of `variable` ("$n") stands for: its definition in parentheses, or the
  /// use itself when the macro has not defined it. Throws once the uses of one macro
  /// have handed out more text than any real macro needs.
  std::string expansion(const char* variable);

 private:
  std::map<int, std::string> definitions;
  int defining = 0;
  std::string expression;
  /// Characters handed out by expansion() since the macro began.
  std::size_t expandedLength = 0;
};

/// Unknown commands of one file: each kind is warned about once.
class UnknownCommands {
 public:
  void clear() { warned.clear(); }
  /// Warns "unknown command 'kind' skipped" unless this kind was warned about before.
  void warnOnce(const std::string& kind, const ReaderWarning& warning);

 private:
  std::set<std::string> warned;
};

/// Counts the line feeds of `text` into the reader's line number `line`.
void countLines(int& line, const char* text, int length);

/// The length of the macro name `text` without its trailing blanks.
int modernNameLength(const char* text, int length);

/// The angle of an IR parameter ("IR0" ... "IR270") as counter-clockwise quarter turns.
int quarterTurnsOf(const char* irParameter);
