#pragma once

#include <string>
#include <string_view>

/// The file attributes of the current Gerber standard that say what a layer is: the
/// value of .FileFunction ("Copper,L1,Top"; layerFunctionOf reads it) and of
/// .FilePolarity ("Negative"), empty while not seen.
struct FileAttributes {
  std::string function;
  std::string polarity;

  /// Takes an attribute ".FileFunction,..." or ".FilePolarity,..." as written after TF;
  /// others are ignored. The first of each counts: file attributes never change.
  void take(std::string_view attribute);
};
