#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>

class Gerber;
struct ScannerState;
union YYSTYPE;

// Entry points of the generated scanner and parser. Their state stays in their units:
// each input has a scanner of its own, so that inputs can be read at the same time.

/// The scanner of one input: flex's reentrant scanner with its include stack and the
/// current-format mode's state. It reads `file`, which stays open; `isModern` scans the
/// current Gerber format.
class GerberScanner {
 public:
  GerberScanner(FILE* file, bool isModern);
  ~GerberScanner();
  GerberScanner(const GerberScanner&) = delete;
  GerberScanner& operator=(const GerberScanner&) = delete;

  /// Scans the next token for `g`, its value into `value`.
  int lex(YYSTYPE* value, Gerber& g);
  /// The text of the last token.
  const char* text() const;

 private:
  friend struct ScannedToken scanToken(Gerber& g, GerberScanner& scanner);
  std::unique_ptr<ScannerState> state;
  void* scanner = nullptr;
};

/// True when the file of `device` and `inode` has been included by any input so far.
bool wasIncluded(dev_t device, ino_t inode);

/// Parses the whole input of `scanner` for `g`; errors leave as InputError.
int yyparse(Gerber& g, GerberScanner& scanner);

/// One token as the scanner hands it to the parser.
struct ScannedToken {
  int code;          ///< token code (0 at the end of input)
  double number;     ///< YS_float after NUMBER
  int integer;       ///< YS_int after PARAMETER_ADD and VARIABLE
  std::string text;  ///< the matched text
};

/// Scans one token for `g` (used by tests).
ScannedToken scanToken(Gerber& g, GerberScanner& scanner);

/// Reads the number after the first `c` in `str` into *data times `multiplier`;
/// leaves *data unchanged when `c` is absent or no number follows it.
void getNumberAfterChar(const char* str, char c, double* data, double multiplier);
