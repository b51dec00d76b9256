#pragma once

/// What a file that stops in the default dialect shows of a format that --modern reads.
enum class ModernHint { NONE, CURRENT_FORMAT, DRILL_FILE, JOB_FILE };

/// The hint's line, without the program's prefix; null for NONE.
const char* hintText(ModernHint hint);

/// The hint of the token that shows it, which the scanner notes on the line it meets it:
/// the token fails in the default dialect, itself or as the next token of its line, so the
/// hint stands for a failure on that line only.
class FailureHint {
 public:
  void note(ModernHint kind, int line) {
    noted = kind;
    notedLine = line;
  }
  /// The hint of a failure on `line`.
  ModernHint at(int line) const { return line == notedLine ? noted : ModernHint::NONE; }

 private:
  ModernHint noted = ModernHint::NONE;
  int notedLine = 0;
};
