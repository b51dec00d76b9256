#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

/// One strip of a 1-bit PNG deflated on its own is a piece of the image's zlib stream: its
/// deflate data, which refers to nothing before it and ends on a byte boundary in a block
/// that is not the last, followed by a trailer of kPieceTrailerBytes: the Adler-32
/// checksum (4 bytes) and the length (8 bytes) of the filtered rows it holds, big-endian,
/// from which the stream's checksum is combined.
constexpr std::size_t kPieceTrailerBytes = 12;

/// What the trailer of a piece says.
struct PieceTrailer {
  std::uint32_t adler = 1;
  std::uint64_t rawBytes = 0;
};

/// The trailer of the piece `piece`, `bytes` >= kPieceTrailerBytes long.
PieceTrailer trailerOf(const unsigned char* piece, std::size_t bytes);

/// Deflates the rows of a 1-bit PNG, `width` pixels wide, one strip at a time, wherever
/// the strip was drawn. Rows come as a StripBuffer holds them (a set bit is dark) and go
/// into the stream dark as black, their padding bits cleared. The first row of a strip is
/// unfiltered, the others go through the Up filter (a row that repeats the one above is
/// all zeros), and zlib codes runs: on rows of bits that is three times as fast as its
/// default and smaller. The piece a strip gives depends on its rows alone, not on how
/// they were handed over.
class StripDeflater {
 public:
  explicit StripDeflater(std::uint32_t width);
  ~StripDeflater();
  StripDeflater(const StripDeflater&) = delete;
  StripDeflater& operator=(const StripDeflater&) = delete;

  /// Adds the next `count` rows of the strip, row r at `rows + r * stride`, appending
  /// their deflate data to `piece`. Throws std::bad_alloc when zlib or the piece cannot
  /// have memory.
  void add(const unsigned char* rows, std::uint32_t count, std::size_t stride,
           std::vector<unsigned char>& piece);
  /// Ends the strip's piece in `piece`, its trailer included; the next add starts a new
  /// strip.
  void finish(std::vector<unsigned char>& piece);

 private:
  /// Deflates the gathered rows into `piece` with `flush`.
  void deflateGathered(std::vector<unsigned char>& piece, int flush);

  std::size_t rowBytes;
  unsigned char lastByteMask;
  // The last row of the strip so far, as stored before filtering; none at its start.
  std::vector<unsigned char> previous;
  bool hasPrevious = false;
  z_stream stream{};
  bool isOpen = false;
  // Filtered rows gathered for one call of deflate, up to capacity.
  std::vector<unsigned char> gathered;
  std::size_t gatheredBytes = 0;
  // The rows of the strip so far.
  PieceTrailer rows;
};
