#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output/output_file.h"
#include "output/pending_outputs.h"
#include "output/png_file.h"
#include "output/strip_deflater.h"
#include "output/strip_sink.h"
#include "unique_file.h"

/// A 1-bit PNG whose image data is the segments of rows deflated apart (StripDeflater),
/// joined in order into one zlib stream: the chunks around them are written here, the
/// deflate data by zlib. As a sink of output strips, each worker deflates its strips'
/// bands, and the file takes them in strip order. Like PngFile it takes the output's name
/// only when close() has completed it.
class JoinedPngFile : public StripSink {
 public:
  /// Writes `output`, one of the run's pending outputs, which the run puts in place;
  /// `settings.pixels` must be Bilevel.
  JoinedPngFile(OutputFile& output, const PngSettings& settings);
  /// Creates the file for `name` alone, put in place by close(); when it cannot be
  /// created it throws FatalError("error creating output file '" + name,
  /// OUTPUT_NOT_CREATED).
  JoinedPngFile(const std::string& name, const PngSettings& settings);
  /// Without close() the image is abandoned: no file appears under the output's name.
  ~JoinedPngFile() override;
  JoinedPngFile(const JoinedPngFile&) = delete;
  JoinedPngFile& operator=(const JoinedPngFile&) = delete;

  /// Deflates `count` rows here, row r at `rows + r * stride`, as the next strip.
  void writeStrip(const unsigned char* rows, std::uint32_t count, std::size_t stride);
  /// Ends the stream and completes the file, and puts a file written alone in place; a
  /// failure throws FatalError, as does a stream that does not hold every row of the
  /// image.
  void close();

  bool codesRowsAlone() const override { return true; }
  std::unique_ptr<RowEncoder> newEncoder() const override;
  /// Writes the segments of the next strip; a failure throws FatalError.
  void write(unsigned k, const unsigned char* data, std::size_t bytes) override;

 private:
  /// Writes a chunk of `type` holding `bytes` bytes of `data` followed by `moreBytes` of
  /// `more`.
  void writeChunk(const char type[4], const unsigned char* data, std::size_t bytes,
                  const unsigned char* more = nullptr, std::size_t moreBytes = 0);
  [[noreturn]] void writeFailed() const;

  /// Opens the stream on `output` and writes the header.
  void begin(OutputFile& output, const PngSettings& settings);

  // The output of a file written alone, put in place by close(); null otherwise.
  std::unique_ptr<PendingOutputs> alone;
  std::string name;
  UniqueFile stream;
  std::uint32_t width;
  std::uint64_t expectedRawBytes;
  std::uint64_t rawBytes = 0;
  std::uint32_t adler = 1;
  bool isHeaderWritten = false;
  std::vector<Segment> segments;
  // For strips deflated on the calling thread, made at the first.
  std::unique_ptr<StripDeflater> deflater;
  std::vector<unsigned char> scratch;
};
