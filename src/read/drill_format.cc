/*
 * Works out how the digits of a drill file's numbers become values. readUnitLine and
 * readFormatComment set only the parts of a statement they recognise, so several lines can add up
 * to one format. DrillFormat keeps one statement for the file's commands and one for its comments,
 * and looks up each part separately in the first, then the second, then the defaults. valueOf and
 * sizeOf share valueIn, which places the decimal point. Nothing is cached, so a statement read
 * later affects only the numbers converted after it.
 */
#include "read/drill_format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

#include "input_error.h"
#include "numeric.h"

namespace {

constexpr int kInchIntegers = 2;
constexpr int kInchDecimals = 4;
constexpr int kMetricIntegers = 3;
constexpr int kMetricDecimals = 3;

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The parts are views into `text`, which must outlive them. There is at least one part, even for
// an empty text, and neighbouring separators give empty parts.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(trimmed(text.substr(0, at)));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

/// A small count of digits, as formats state them; none for anything else.
std::optional<int> digitCount(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be the number: an empty text, "4X" and "12" all give none.
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 9)
    return std::nullopt;
  return value;
}

/// Reads "i:d" or "i.d" digit counts ("-:-" states none); false when `text` is neither.
bool readDigits(std::string_view text, DrillFormatStatement& statement) {
  const std::size_t at = text.find_first_of(":.");
  if (at == std::string_view::npos) return false;
  const std::optional<int> integers = digitCount(trimmed(text.substr(0, at)));
  const std::optional<int> decimals = digitCount(trimmed(text.substr(at + 1)));
  // "-:-" counts as read but leaves both counts unsaid, so a default or another statement can
  // still supply them.
  if (!integers || !decimals) return text == "-:-";
  statement.integers = integers;
  statement.decimals = decimals;
  return true;
}

/// A digit pattern such as "00.0000": the zeros before and after the point.
bool readPattern(std::string_view text, DrillFormatStatement& statement) {
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos || text.find_first_not_of("0.") != std::string_view::npos ||
      text.find('.', point + 1) != std::string_view::npos)
    return false;
  // The position of the point is the number of zeros before it: "00.0000" gives 2 integers and 4
  // decimals.
  statement.integers = static_cast<int>(point);
  statement.decimals = static_cast<int>(text.size() - point - 1);
  return true;
}

/// One part of a comment's format text, as CAD tools word it. The zero words of these
/// comments name the zeros left out: "Leading" is the header's TZ.
void readCommentPart(std::string_view part, DrillFormatStatement& statement) {
  if (readDigits(part, statement)) return;
  const auto has = [&](std::string_view word) { return part.find(word) != std::string_view::npos; };
  // Units must match the whole part, while the zero words below may stand anywhere in it.
  if (part == "METRIC" || part == "MM") {
    statement.isInch = false;
  } else if (part == "INCH") {
    statement.isInch = true;
  } else if (has("DECIMAL")) {
    statement.zeros = DrillZeros::DECIMAL;
  } else if (has("KEEP ZEROS") || has("LEADING")) {
    statement.zeros = DrillZeros::TRAILING;
  } else if (has("TRAILING")) {
    statement.zeros = DrillZeros::LEADING;
  }
}

}  // namespace

bool DrillFormat::isInch() const {
  return stated.isInch.value_or(commented.isInch.value_or(true));
}

DrillZeros DrillFormat::zeros() const {
  return stated.zeros.value_or(commented.zeros.value_or(DrillZeros::TRAILING));
}

bool DrillFormat::isZeroFormStated() const {
  return stated.zeros || commented.zeros;
}

int DrillFormat::integers() const {
  // The default follows the unit in force, even when that comes from the other statement. A header
  // with only "METRIC" and a comment with "4:4" give 4.4; without the comment it is 3.3.
  return stated.integers.value_or(
      commented.integers.value_or(isInch() ? kInchIntegers : kMetricIntegers));
}

int DrillFormat::decimals() const {
  return stated.decimals.value_or(
      commented.decimals.value_or(isInch() ? kInchDecimals : kMetricDecimals));
}

double DrillFormat::valueOf(std::string_view text) const {
  return valueIn(text, zeros());
}

double DrillFormat::sizeOf(std::string_view text) const {
  // Tool sizes ignore the file's zero form: "C8" is 8 units, not 8 of the last decimal place.
  return valueIn(text, DrillZeros::DECIMAL);
}

double DrillFormat::valueIn(std::string_view text, DrillZeros form) const {
  const bool negative = !text.empty() && text.front() == '-';
  // from_chars accepts no plus sign, so the sign is taken off here and a minus is put back at the
  // end.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  // The count rejects texts such as "." or a lone sign, and the LEADING form needs it to place the
  // point.
  const long long digits = std::count_if(
      text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  if (digits == 0) throw InputError("number without digits");
  double value = 0.0;
  // Digits and at most one point: from_chars reads the whole text. Beyond the range of a
  // double the value is infinite, which every range check refuses.
  if (std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed).ec !=
      std::errc())
    value = HUGE_VAL;
  // A written point settles the value, whatever the zero form.
  if (text.find('.') == std::string_view::npos) {
    switch (form) {
      case DrillZeros::DECIMAL:
        break;
      // The last digits are the decimals: in 2.4, "15000" is 15000 / 10^4 = 1.5.
      case DrillZeros::TRAILING:
        value /= powerOfTen(decimals());
        break;
      // The first digits are the integers: in 2.4, "015" has three digits, so it is 15 / 10^(3 -
      // 2) = 1.5.
      case DrillZeros::LEADING:
        // Fewer digits than the integer ones leave trailing integer zeros out.
        value /= powerOfTen(digits - integers());
        break;
    }
  }
  return negative ? -value : value;
}

std::string DrillFormat::notation() const {
  std::string text = isInch() ? "INCH" : "METRIC";
  // Digit counts do not matter when every number carries its point, so they are left out.
  if (zeros() == DrillZeros::DECIMAL) return text;
  text += zeros() == DrillZeros::LEADING ? ",LZ," : ",TZ,";
  return text + std::string(static_cast<std::size_t>(integers()), '0') + "." +
         std::string(static_cast<std::size_t>(decimals()), '0');
}

bool readUnitLine(std::string_view line, DrillFormatStatement& statement) {
  const std::vector<std::string_view> parts = split(line, ',');
  // The comparison is exact, so the line must already be in upper case. `statement` stays
  // untouched when this is no unit line.
  if (parts[0] != "INCH" && parts[0] != "METRIC") return false;
  statement.isInch = parts[0] == "INCH";
  for (std::size_t k = 1; k < parts.size(); ++k) {
    if (parts[k] == "LZ") statement.zeros = DrillZeros::LEADING;
    if (parts[k] == "TZ") statement.zeros = DrillZeros::TRAILING;
    // "LZ" and "TZ" hold no point and fall through here unchanged, as do parts that are not
    // understood.
    readPattern(parts[k], statement);
  }
  return true;
}

bool readFormatComment(std::string_view comment, DrillFormatStatement& statement) {
  // The views below point into this upper-case copy, so it has to live until the function returns.
  const std::string text = upper(comment);
  // Looked for first, because the word also contains "FORMAT". Its value is digit counts alone,
  // not a list of parts.
  const std::size_t fileFormat = text.find("FILE_FORMAT");
  if (fileFormat != std::string::npos) {
    const std::size_t equals = text.find('=', fileFormat);
    return equals != std::string::npos &&
           readDigits(trimmed(std::string_view(text).substr(equals + 1)), statement);
  }
  const std::size_t format = text.find("FORMAT");
  if (format == std::string::npos) return false;
  std::string_view rest = std::string_view(text).substr(format + 6);
  rest = trimmed(rest);
  // The sign after the word tells a format statement from a sentence that merely mentions a
  // format.
  if (rest.empty() || (rest.front() != '=' && rest.front() != ':')) return false;
  rest.remove_prefix(1);
  rest = trimmed(rest);
  if (!rest.empty() && rest.front() == '{') rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == '}') rest.remove_suffix(1);
  // readCommentPart does not report what it understood, so the result comes from comparing the
  // statement before and after.
  const DrillFormatStatement before = statement;
  // "-:-/ ABSOLUTE / METRIC / DECIMAL" sets the unit to metric and the zeros to DECIMAL; its first
  // two parts change nothing.
  for (std::string_view part : split(rest, '/')) readCommentPart(part, statement);
  return statement.isInch != before.isInch || statement.zeros != before.zeros ||
         statement.integers != before.integers || statement.decimals != before.decimals;
}
