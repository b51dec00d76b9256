#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

class Gerber;

// Entry points of the generated scanner and parser. Their globals stay in their units.

/// Points the scanner at `file`, discarding buffered text and any include files left
/// open by an earlier input; `isModern` scans the current Gerber format.
void scannerRestart(FILE* file, bool isModern = false);

/// True when the file of `device` and `inode` has been included by any input so far.
bool wasIncluded(dev_t device, ino_t inode);

/// Parses the whole input for `g`; errors leave as InputError.
int yyparse(Gerber& g);

/// One token as the scanner hands it to the parser.
struct ScannedToken {
  int code;          ///< token code (0 at the end of input)
  double number;     ///< YS_float after NUMBER
  int integer;       ///< YS_int after PARAMETER_ADD and VARIABLE
  std::string text;  ///< the matched text
};

/// Scans one token for `g` (used by tests).
ScannedToken scanToken(Gerber& g);

/// Reads the number after the first `c` in `str` into *data times `multiplier`;
/// leaves *data unchanged when `c` is absent or no number follows it.
void getNumberAfterChar(const char* str, char c, double* data, double multiplier);
