/*
 * Matches an attribute against two exact, case-sensitive prefixes and keeps what follows the
 * comma.
 */
#include "read/file_attributes.h"

namespace {

void takeValue(std::string& value, std::string_view text) {
  // An empty value leaves the field unset, so a later one can fill it.
  if (value.empty()) value.assign(text);
}

}  // namespace

void FileAttributes::take(std::string_view attribute) {
  constexpr std::string_view kFunction = ".FileFunction,";
  constexpr std::string_view kPolarity = ".FilePolarity,";
  if (attribute.substr(0, kFunction.size()) == kFunction)
    takeValue(function, attribute.substr(kFunction.size()));
  else if (attribute.substr(0, kPolarity.size()) == kPolarity)
    takeValue(polarity, attribute.substr(kPolarity.size()));
}
