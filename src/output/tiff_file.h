#pragma once

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "output/output_file.h"
#include "output/pending_outputs.h"
#include "output/tiff_metadata.h"
#include "output/tiff_settings.h"

/// The output TIFF file: one 1-bit min-is-white image in strips, stored as its
/// TiffSettings say.
class TiffFile {
 public:
  /// Creates the image of `output` and sets its tags, those of `provenance` too when
  /// given; the output's owner puts it in place after close(). When it cannot be created
  /// it throws FatalError("error creating output file '" + name, OUTPUT_NOT_CREATED).
  TiffFile(OutputFile& output, const TiffSettings& settings,
           const ImageProvenance* provenance = nullptr);
  /// The same for an output of its own named `name`, which takes that name when close()
  /// has completed it.
  TiffFile(const std::string& name, const TiffSettings& settings);
  /// The same on the open descriptor `fd`, which it takes over; `name` is for messages.
  TiffFile(int fd, const std::string& name, const TiffSettings& settings);
  /// Without close() the image is abandoned: no file appears under the output's name.
  ~TiffFile();
  TiffFile(const TiffFile&) = delete;
  TiffFile& operator=(const TiffFile&) = delete;

  /// Encodes `bytes` bytes of `data` as strip k; a failure throws FatalError.
  void writeStrip(unsigned k, const unsigned char* data, std::size_t bytes);
  /// Writes strip k as encoded already (by a StripEncoder with the same settings); a
  /// failure throws FatalError.
  void writeRawStrip(unsigned k, const unsigned char* data, std::size_t bytes);
  /// Completes the file (and moves an output of its own into place); a failure throws
  /// FatalError.
  void close();
  /// A directory on the output's file system, for scratch files.
  std::string scratchDirectory() const;
  /// Throws the FatalError of a failed write of this file: "cannot allocate memory" when
  /// the library ran out of memory, naming --bigtiff when it reported classic TIFF's size
  /// limit.
  [[noreturn]] void writeFailed() const;

  /// What the library's error reports told about a failure.
  struct LibraryReports {
    /// The file outgrew its container.
    bool isSizeLimitHit = false;
    /// An allocation failed.
    bool isOutOfMemory = false;
  };

 private:
  void open(int fd, const TiffSettings& settings, const ImageProvenance* provenance);

  std::string name;
  std::unique_ptr<PendingOutputs> ownOutput;
  OutputFile* output = nullptr;
  TIFF* tif = nullptr;
  LibraryReports reports;
};
