/*
 * Makes text and times into the ASCII strings that TIFF tags hold, and sets three descriptive tags
 * from strings passed on as given.
 */
#include "output/tiff_metadata.h"

#include <cstdio>

std::string tiffAscii(std::string_view text) {
  std::string ascii;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Doubled, so that a backslash in the text cannot be read as the start of an escape.
    if (byte == '\\') {
      ascii += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7f) {
      ascii += c;
    } else {
      // Four characters and the terminating null: byte 0xE9 becomes \xE9.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      ascii += escaped;
    }
  }
  return ascii;
}

std::string tiffDateTime(std::time_t seconds, bool utc) {
  std::tm parts{};
  if (!(utc ? gmtime_r(&seconds, &parts) : localtime_r(&seconds, &parts))) return "";
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0: second 0 in UTC gives "1970:01:01 00:00:00".
  std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

void setProvenanceTags(TIFF* tif, const ImageProvenance& provenance) {
  TIFFSetField(tif, TIFFTAG_SOFTWARE, provenance.software.c_str());
  TIFFSetField(tif, TIFFTAG_DATETIME, provenance.dateTime.c_str());
  TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, provenance.description.c_str());
}
