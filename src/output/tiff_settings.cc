/*
 * Copies the layout in a TiffSettings onto a libtiff handle, turns codec names into libtiff
 * constants and tells which codecs let separately coded rows be joined.
 */
#include "output/tiff_settings.h"

bool TiffSettings::codesRowsAlone() const {
  // Group 3 and 4 code a row against the one before, or without byte alignment.
  return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_PACKBITS ||
         compression == COMPRESSION_NONE;
}

void setImageTags(TIFF* tif, const TiffSettings& settings) {
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // With this photometric value a 0 bit is white and a 1 bit black.
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, settings.compression);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, settings.imageHeight);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, settings.imageWidth);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, settings.yDpi);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, settings.xDpi);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, settings.rowsPerStrip);
}

// `compression` is written only on a match, so after false the caller's value is unchanged. The
// comparison is exact: "g4" matches, "G4" does not.
bool compressionByName(const std::string& name, std::uint16_t& compression) {
  const struct {
    const char* name;
    std::uint16_t compression;
  } names[] = {{"rle", COMPRESSION_CCITTRLE},
               {"g3", COMPRESSION_CCITTFAX3},
               {"g4", COMPRESSION_CCITTFAX4},
               {"packbits", COMPRESSION_PACKBITS},
               {"none", COMPRESSION_NONE}};
  for (const auto& n : names) {
    if (name == n.name) {
      compression = n.compression;
      return true;
    }
  }
  return false;
}
