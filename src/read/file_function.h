#pragma once

#include <string>
#include <string_view>

#include "board_side.h"

/// The file attributes of the current Gerber standard that say what a layer is: the
/// value of .FileFunction ("Copper,L1,Top") and of .FilePolarity ("Negative"), empty
/// while not seen.
struct FileAttributes {
  std::string function;
  std::string polarity;

  /// Takes an attribute ".FileFunction,..." or ".FilePolarity,..." as written after TF;
  /// others are ignored. The first of each counts: file attributes never change.
  void take(std::string_view attribute);
};

/// The face that file function `function` names: its field Top or Bot, none for inner
/// layers (Inr), drill files and the profile; UNKNOWN when empty or silent about it.
BoardSide sideOf(const std::string& function);

/// True when file function `function` is a copper layer.
bool isCopperFunction(const std::string& function);

/// "top", "bottom" or "none"; empty for UNKNOWN.
const char* sideName(BoardSide side);
