/*
 * Stores a layer's function and polarity as text, and answers from the function's comma-separated
 * fields which face it is on and whether it is copper. Both queries split the string afresh and
 * ignore case, while the attribute prefixes must match exactly.
 */
#include "read/file_function.h"

#include <strings.h>

#include <vector>

namespace {

std::vector<std::string> fieldsOf(const std::string& function) {
  // Starting with one field keeps front() valid for an empty string; a trailing comma adds an
  // empty last field.
  std::vector<std::string> fields(1);
  for (const char c : function) {
    if (c == ',')
      fields.emplace_back();
    else
      fields.back() += c;
  }
  return fields;
}

// Writers differ in case ("SolderMask", "Soldermask"); the standard's names never clash
// when case is ignored.
bool isNamed(const std::string& field, const char* name) {
  return strcasecmp(field.c_str(), name) == 0;
}

// Functions that belong to the whole board, not to one face.
const char* const kWholeBoardFunctions[] = {
    "Profile", "Plated", "NonPlated", "Drillmap", "Vcut", "ArrayDrawing", "FabricationDrawing"};

void takeValue(std::string& value, std::string_view text) {
  if (value.empty()) value.assign(text);
}

}  // namespace

void FileAttributes::take(std::string_view attribute) {
  constexpr std::string_view kFunction = ".FileFunction,";
  constexpr std::string_view kPolarity = ".FilePolarity,";
  // For an attribute shorter than the prefix, substr stops at its end and the comparison fails.
  if (attribute.substr(0, kFunction.size()) == kFunction)
    takeValue(function, attribute.substr(kFunction.size()));
  else if (attribute.substr(0, kPolarity.size()) == kPolarity)
    takeValue(polarity, attribute.substr(kPolarity.size()));
}

BoardSide sideOf(const std::string& function) {
  if (function.empty()) return BoardSide::UNKNOWN;
  const std::vector<std::string> fields = fieldsOf(function);
  // The first field naming a side wins over the whole-board names: "Plated,1,2,PTH" names none, so
  // the second loop gives NEITHER.
  for (const std::string& field : fields) {
    if (isNamed(field, "Top")) return BoardSide::TOP;
    if (isNamed(field, "Bot")) return BoardSide::BOTTOM;
    if (isNamed(field, "Inr")) return BoardSide::NEITHER;
  }
  for (const char* name : kWholeBoardFunctions)
    if (isNamed(fields.front(), name)) return BoardSide::NEITHER;
  return BoardSide::UNKNOWN;
}

bool isCopperFunction(const std::string& function) {
  return isNamed(fieldsOf(function).front(), "Copper");
}

const char* sideName(BoardSide side) {
  switch (side) {
    case BoardSide::TOP:
      return "top";
    case BoardSide::BOTTOM:
      return "bottom";
    case BoardSide::NEITHER:
      return "none";
    case BoardSide::UNKNOWN:
      // Shares the empty string below with values outside the enumerators.
      break;
  }
  return "";
}
