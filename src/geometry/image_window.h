#pragma once

#include <cstdint>
#include <string>

#include "image_settings.h"

/// An inclusive rectangle of image pixels (y grows downwards).
struct PixelBox {
  std::int64_t minx;
  std::int64_t miny;
  std::int64_t maxx;
  std::int64_t maxy;
};

/// Reads "XMIN,YMIN,XMAX,YMAX" in units of `inchesPerUnit` inches. Throws FatalError when
/// the text is not four numbers or the rectangle is empty.
ImageWindow parseWindow(const std::string& text, double inchesPerUnit);

/// The pixels of the window: its top-left corner lies in pixel (minx, miny), and it spans
/// ceil(width * xDpi) columns and ceil(height * yDpi) rows. Throws FatalError("image too
/// large") beyond the image size limit.
PixelBox windowPixels(const ImageWindow& window, double xDpi, double yDpi);

/// The "--window-mm=XMIN,YMIN,XMAX,YMAX" option whose window gives exactly the pixels of
/// `box`. Each edge is printed half a pixel inside the rounding step, so the printed
/// decimals cannot move it.
std::string windowOption(const PixelBox& box, double xDpi, double yDpi);
/// The four numbers of windowOption, in millimetres to six decimals.
std::string windowNumbers(const PixelBox& box, double xDpi, double yDpi);
/// The four numbers of windowNumbers, in millimetres as printed (the fields of the
/// result hold millimetres here, not inches).
ImageWindow windowMillimetres(const PixelBox& box, double xDpi, double yDpi);
/// The window that the printed windowOption reads back as, so that a run on it covers
/// what a later run given the printed option covers.
ImageWindow printedWindow(const PixelBox& box, double xDpi, double yDpi);
