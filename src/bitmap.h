#pragma once

#include <tiffio.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// nbitsTable[i] is the number of set bits of the byte value i.
extern const std::array<unsigned char, 256> nbitsTable;

/// One strip of the image, 1 bit per pixel. Row r starts at byte r * bytesPerScanline;
/// pixel x is bit 0x80 >> (x % 8) of byte x / 8; a set bit is a dark pixel.
class StripBuffer {
 public:
  int bytesPerScanline = 0;
  std::size_t bitmapBytes = 0;
  std::vector<unsigned char> bitmap;

  /// Sizes the buffer for `rowsPerStrip` rows of an image `imageWidth` pixels wide.
  /// Throws FatalError("cannot allocate memory") when the size overflows or the memory
  /// cannot be had.
  void allocate(std::uint32_t imageWidth, std::uint32_t rowsPerStrip);
  /// Sets every byte of rows first .. first + count - 1 to `background`.
  void fillRows(std::uint32_t first, std::uint32_t count, unsigned char background);
  /// Sets (dark) or clears the pixels x1 .. x2 inclusive of row y; the ends may come in
  /// either order. The caller keeps both ends inside the row.
  void horizontalLine(int x1, int x2, int y, bool isPolarityDark);
  /// Set bits in the first `lines` rows, padding bits included.
  std::uint64_t countDarkPixels(unsigned lines) const;
};

/// What the tags of an image say: its size, resolution and strip height.
struct TiffSettings {
  std::uint32_t imageWidth;
  std::uint32_t imageHeight;
  double dpi;
  std::uint32_t rowsPerStrip;
};

/// Sets the nine tags of `settings` on `tif`, in the order the file carries them.
void setImageTags(TIFF* tif, const TiffSettings& settings);

/// The output TIFF file: one 1-bit min-is-white image in CCITT modified Huffman strips.
/// Completed by close(); the destructor releases an unfinished file as it stands.
class TiffFile {
 public:
  /// Creates `name` and sets the nine tags. When the file cannot be created it throws
  /// FatalError("error creating output file '" + name, OUTPUT_NOT_CREATED).
  TiffFile(const std::string& name, const TiffSettings& settings);
  TiffFile(const std::string& name, std::uint32_t imageWidth, std::uint32_t imageHeight, double dpi,
           std::uint32_t rowsPerStrip)
      : TiffFile(name, TiffSettings{imageWidth, imageHeight, dpi, rowsPerStrip}) {}
  ~TiffFile();
  TiffFile(const TiffFile&) = delete;
  TiffFile& operator=(const TiffFile&) = delete;

  /// Encodes `bytes` bytes of `data` as strip k; a failure throws FatalError.
  void writeStrip(unsigned k, const unsigned char* data, std::size_t bytes);
  /// Writes strip k as encoded already (by a StripEncoder with the same settings); a
  /// failure throws FatalError.
  void writeRawStrip(unsigned k, const unsigned char* data, std::size_t bytes);
  /// Completes the file; a failure throws FatalError.
  void close();

 private:
  std::string name;
  TIFF* tif = nullptr;
};
