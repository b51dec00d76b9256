#pragma once

/// The face of the board a layer belongs to, as its file function says.
enum class BoardSide {
  /// The file function is missing or does not tell.
  UNKNOWN,
  TOP,
  BOTTOM,
  /// Inner layers, drill files and the profile: no face of their own.
  NEITHER
};
