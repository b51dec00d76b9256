#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "output/output_file.h"
#include "output/pending_outputs.h"
#include "unique_file.h"

/// The pixels of a PNG that plotrast writes.
enum class PngPixels {
  /// 1 bit, rows as a StripBuffer holds them (a set bit is dark), written dark as black.
  Bilevel,
  /// 8-bit grey, 0 black.
  Grey,
  /// 8 bits each of red, green and blue.
  Rgb
};

/// What the header of a PNG says: its size, pixels and resolutions.
struct PngSettings {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PngPixels pixels = PngPixels::Bilevel;
  /// Pixels per inch along a row and down the image; pHYs carries them per metre.
  double xDpi = 2400.0;
  double yDpi = 2400.0;

  /// Bytes of one row as the caller hands it over.
  std::size_t rowBytes() const;
};

/// Opens the stream that writes `output`, named `name` for messages; throws
/// FatalError("error creating output file '" + name, OUTPUT_NOT_CREATED) when it cannot.
UniqueFile openPngStream(OutputFile& output, const std::string& name);

/// A PNG written by libpng row after row, taking the output's name only when close() has
/// completed it (OutputFile). Rows of any width the image size allows are accepted: the
/// library's default limit of a million pixels a row is lifted.
class PngFile {
 public:
  /// Writes `output`, one of the run's pending outputs, which the run puts in place.
  PngFile(OutputFile& output, const PngSettings& settings);
  /// Creates the file for `name` alone, put in place by close(); when it cannot be
  /// created it throws FatalError("error creating output file '" + name,
  /// OUTPUT_NOT_CREATED).
  PngFile(const std::string& name, const PngSettings& settings);
  /// Without close() the image is abandoned: no file appears under the output's name.
  ~PngFile();
  PngFile(const PngFile&) = delete;
  PngFile& operator=(const PngFile&) = delete;

  /// Writes the next `count` rows, row r at `rows + r * stride`; a failure throws
  /// FatalError.
  void writeRows(const unsigned char* rows, std::uint32_t count, std::size_t stride);
  /// Completes the file, and puts a file written alone in place; a failure throws
  /// FatalError.
  void close();

 private:
  struct Library;

  /// Opens the stream on `output` and writes the header.
  void begin(OutputFile& output, const PngSettings& settings);
  [[noreturn]] void writeFailed() const;

  // The output of a file written alone, put in place by close(); null otherwise.
  std::unique_ptr<PendingOutputs> alone;
  std::string name;
  UniqueFile stream;
  std::unique_ptr<Library> png;
};
