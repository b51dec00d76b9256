#pragma once

// Plain settings of the image that several stages read: the window it covers and how
// the finished image is turned. What makes and uses them lives in the stages.

/// The largest image side: libtiff and the row arithmetic keep sizes in 32-bit ints.
constexpr double kMaxImageSide = 2147483647.0;

/// The format of the image file.
enum class ImageFormat { Tiff, Png };

/// A fixed rectangle of Gerber coordinates, in inches, after the files' own transforms and
/// the scale options, that the image covers whatever the layers contain.
struct ImageWindow {
  double xmin;
  double ymin;
  double xmax;
  double ymax;
};

/// A mirror of the finished image followed by a counter-clockwise rotation.
struct ImageTransform {
  /// About the vertical centre line (x) and the horizontal one (y).
  bool mirrorX = false;
  bool mirrorY = false;
  /// Degrees counter-clockwise: 0, 90, 180 or 270.
  int rotation = 0;

  bool isIdentity() const { return !mirrorX && !mirrorY && rotation == 0; }
  /// True when width and height (and the two resolutions) trade places.
  bool swapsAxes() const { return rotation == 90 || rotation == 270; }
  // Mirror first, then turn: a half turn reverses both axes, a quarter turn swaps them
  // and reverses the one that ends up the other way.
  /// True when the columns of the image before the transform run the other way after it.
  bool reversesColumns() const { return mirrorX != (rotation == 180 || rotation == 90); }
  /// True when its rows run the other way after it.
  bool reversesRows() const { return mirrorY != (rotation == 180 || rotation == 270); }
  /// The mirror that, after the rotation, does what this mirror does before it: the same
  /// axes, exchanged by a quarter turn. Mirrors undo themselves, so it also takes the
  /// mirror off the finished image.
  ImageTransform mirrorAfterTurn() const {
    return swapsAxes() ? ImageTransform{mirrorY, mirrorX, 0} : ImageTransform{mirrorX, mirrorY, 0};
  }
};
