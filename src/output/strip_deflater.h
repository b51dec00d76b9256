#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "output/strip_sink.h"

/// Rows of a 1-bit PNG deflated on their own are a segment of the image's zlib stream:
/// deflate data that refers to nothing before it and ends on a byte boundary in a block
/// that is not the last, followed by a trailer of kSegmentTrailerBytes, big-endian: the
/// length of the deflate data (8 bytes), and the Adler-32 checksum (4 bytes) and length
/// (8 bytes) of the filtered rows it holds, from which the stream's checksum is combined.
/// Segments may be moved about whole, as a strip drawn bottom up moves its bands.
constexpr std::size_t kSegmentTrailerBytes = 20;

/// One segment, found in encoded bytes.
struct Segment {
  const unsigned char* data;
  std::size_t bytes;
  std::uint32_t adler;
  std::uint64_t rawBytes;
};

/// The segments that `bytes` bytes of encoded rows hold, in order; false, with what was
/// found so far, when they are not segments.
bool segmentsOf(const unsigned char* encoded, std::size_t bytes, std::vector<Segment>& segments);

/// Deflates the rows of a 1-bit PNG, `width` pixels wide, on the thread of a strip's
/// worker, every call a segment. Rows come as a StripBuffer holds them (a set bit is dark)
/// and go into the stream dark as black, their padding bits cleared. The first row of a
/// segment is unfiltered, the others go through the Up filter (a row that repeats the one
/// above is all zeros), and zlib codes runs: on rows of bits that is three times as fast
/// as its default and smaller. A segment depends on its rows alone.
class StripDeflater : public RowEncoder {
 public:
  explicit StripDeflater(std::uint32_t width);
  ~StripDeflater() override;
  StripDeflater(const StripDeflater&) = delete;
  StripDeflater& operator=(const StripDeflater&) = delete;

  /// Appends the segment of `lines` rows, row r at `rows + r * bytesPerRow`, to `encoded`.
  /// Throws std::bad_alloc when zlib or the segment cannot have memory.
  void encode(const unsigned char* rows, std::size_t bytesPerRow, std::uint32_t lines,
              std::vector<unsigned char>& encoded) override;

 private:
  /// Deflates the gathered rows into `encoded` with `flush`.
  void deflateGathered(std::vector<unsigned char>& encoded, int flush);

  std::size_t rowBytes;
  unsigned char lastByteMask;
  z_stream stream{};
  bool isOpen = false;
  // Filtered rows gathered for one call of deflate, up to capacity.
  std::vector<unsigned char> gathered;
  std::size_t gatheredBytes = 0;
  // The filtered rows of the segment so far.
  std::uint32_t adler = 1;
  std::uint64_t rawBytes = 0;
};
