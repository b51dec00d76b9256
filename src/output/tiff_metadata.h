#pragma once

#include <tiffio.h>

#include <ctime>
#include <string>
#include <string_view>

/// The text tags --metadata adds to an image, saying where it came from. The texts are
/// 7-bit ASCII already (tiffAscii).
struct ImageProvenance {
  /// The Software tag: the program and its version.
  std::string software;
  /// The DateTime tag, "YYYY:MM:DD HH:MM:SS".
  std::string dateTime;
  /// The ImageDescription tag.
  std::string description;
};

/// `text` as TIFF text, which is 7-bit ASCII: a byte outside printable ASCII becomes
/// \xNN and a backslash \\, so that every name stays readable and unambiguous.
std::string tiffAscii(std::string_view text);

/// The DateTime of `seconds` since the epoch, in UTC or in local time; empty when the
/// time has no calendar date.
std::string tiffDateTime(std::time_t seconds, bool utc);

/// Sets the Software, DateTime and ImageDescription tags of `provenance` on `tif`.
void setProvenanceTags(TIFF* tif, const ImageProvenance& provenance);
