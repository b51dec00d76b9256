#pragma once

#include <optional>
#include <string>
#include <string_view>

/// Which zeros a drill file writes in numbers without a decimal point.
enum class DrillZeros {
  /// LZ: leading zeros are written, so digits are read from the left.
  LEADING,
  /// TZ: trailing zeros are written, so the last digits are the decimals.
  TRAILING,
  /// Every number carries a decimal point; one without is a whole number.
  DECIMAL
};

/// What one source (the header, or the comments CAD tools write) says about the number
/// format; each part may be left unsaid.
struct DrillFormatStatement {
  std::optional<bool> isInch;
  std::optional<DrillZeros> zeros;
  std::optional<int> integers;
  std::optional<int> decimals;
};

/// How the numbers of a drill file read: what the header and the body state, else what
/// a comment states, else the unit's default (inch 2.4, metric 3.3, inch without a unit).
class DrillFormat {
 public:
  DrillFormatStatement stated;
  DrillFormatStatement commented;

  bool isInch() const;
  /// The zero form used; TRAILING when nothing states it.
  DrillZeros zeros() const;
  /// True when the header, the body or a comment states the zero form.
  bool isZeroFormStated() const;
  int integers() const;
  int decimals() const;
  /// The value in file units of the number `text` (sign, digits, an optional point).
  /// Throws InputError for a text without digits.
  double valueOf(std::string_view text) const;
  /// The value of a tool size `text`: as written, a whole number without a point.
  double sizeOf(std::string_view text) const;
  /// The format as a header would state it, "INCH,TZ,00.0000" (decimal points: "INCH").
  std::string notation() const;

 private:
  double valueIn(std::string_view text, DrillZeros form) const;
};

/// Reads a unit line, "METRIC", "INCH,LZ", "METRIC,TZ,000.000" or "INCH,00.0000", into
/// `statement`; false when `line` is not one.
bool readUnitLine(std::string_view line, DrillFormatStatement& statement);

/// Reads what the comment text `comment` (after the ';') says about the format, in the
/// forms CAD tools write: "FILE_FORMAT=4:4", "FORMAT={-:-/ absolute / metric / decimal}",
/// "Format : 2.4 / Absolute / Inch / Trailing". False when it says nothing about it.
bool readFormatComment(std::string_view comment, DrillFormatStatement& statement);
