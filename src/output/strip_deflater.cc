#include "output/strip_deflater.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Filtered rows are handed to zlib in blocks of about this size: few calls, and the
// calls fall on the same rows however the strip arrives.
constexpr std::size_t kGatherBytes = std::size_t{1} << 18;
// The least free room in the piece before each call of deflate.
constexpr std::size_t kMinOutputRoom = std::size_t{1} << 16;
// With run coding every level is the same.
constexpr int kLevel = 1;
constexpr unsigned char kFilterNone = 0;
constexpr unsigned char kFilterUp = 2;

}  // namespace

namespace {

void putBigEndian(unsigned char* to, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    to[i] = static_cast<unsigned char>(value >> (8 * (bytes - 1 - i)));
}

std::uint64_t bigEndian(const unsigned char* from, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | from[i];
  return value;
}

/// out[i] = above[i] - in[i] for i < bytes, each byte apart, eight at a time.
void upFilter(const unsigned char* above, const unsigned char* in, unsigned char* out,
              std::size_t bytes) {
  constexpr std::uint64_t high = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, above + i, 8);
    std::memcpy(&y, in + i, 8);
    // Subtracts the low seven bits of every byte without borrowing from the next, then
    // sets each top bit as the byte's difference has it.
    const std::uint64_t d = ((x | high) - (y & ~high)) ^ ((x ^ ~y) & high);
    std::memcpy(out + i, &d, 8);
  }
  for (; i < bytes; ++i) out[i] = static_cast<unsigned char>(above[i] - in[i]);
}

}  // namespace

bool segmentsOf(const unsigned char* encoded, std::size_t bytes, std::vector<Segment>& segments) {
  // Read from the end, where each trailer says how far its segment reaches back.
  const std::size_t found = segments.size();
  while (bytes > 0) {
    if (bytes < kSegmentTrailerBytes) return false;
    const unsigned char* trailer = encoded + bytes - kSegmentTrailerBytes;
    const std::uint64_t data = bigEndian(trailer, 8);
    if (data > bytes - kSegmentTrailerBytes) return false;
    bytes -= kSegmentTrailerBytes + static_cast<std::size_t>(data);
    segments.push_back({encoded + bytes, static_cast<std::size_t>(data),
                        static_cast<std::uint32_t>(bigEndian(trailer + 8, 4)),
                        bigEndian(trailer + 12, 8)});
  }
  std::reverse(segments.begin() + static_cast<std::ptrdiff_t>(found), segments.end());
  return true;
}

StripDeflater::StripDeflater(std::uint32_t width)
    : rowBytes((std::size_t{width} + 7) / 8),
      lastByteMask(static_cast<unsigned char>(0xFF00u >> (width % 8 == 0 ? 8 : width % 8))) {
  // Raw deflate: the zlib header and checksum belong to the stream the pieces are joined in.
  if (deflateInit2(&stream, kLevel, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) throw std::bad_alloc();
  isOpen = true;
  gathered.resize(std::max(kGatherBytes / (rowBytes + 1), std::size_t{1}) * (rowBytes + 1));
}

StripDeflater::~StripDeflater() {
  if (isOpen) deflateEnd(&stream);
}

void StripDeflater::encode(const unsigned char* rows, std::size_t bytesPerRow, std::uint32_t lines,
                           std::vector<unsigned char>& encoded) {
  const std::size_t start = encoded.size();
  for (std::uint32_t r = 0; r < lines; ++r) {
    if (gatheredBytes == gathered.size()) deflateGathered(encoded, Z_NO_FLUSH);
    const unsigned char* in = rows + std::size_t{r} * bytesPerRow;
    unsigned char* out = gathered.data() + gatheredBytes;
    unsigned char* row = out + 1;
    const std::size_t bytes = rowBytes;
    const std::size_t last = bytes - 1;
    if (r == 0) {
      out[0] = kFilterNone;
      for (std::size_t i = 0; i < bytes; ++i) row[i] = static_cast<unsigned char>(~in[i]);
      row[last] &= lastByteMask;
    } else {
      // Stored bytes are the inverted ones, and ~b - ~a is a - b: the Up filter is the row
      // above less this one, as they come.
      const unsigned char* above = in - bytesPerRow;
      out[0] = kFilterUp;
      upFilter(above, in, row, bytes);
      row[last] = static_cast<unsigned char>((~in[last] & lastByteMask) -
                                             (~above[last] & lastByteMask));
    }
    gatheredBytes += rowBytes + 1;
  }
  // A sync flush ends the segment on a byte boundary without ending the stream; the reset
  // lets the next segment start with nothing before it.
  deflateGathered(encoded, Z_SYNC_FLUSH);
  if (deflateReset(&stream) != Z_OK) throw std::bad_alloc();
  unsigned char trailer[kSegmentTrailerBytes];
  putBigEndian(trailer, encoded.size() - start, 8);
  putBigEndian(trailer + 8, adler, 4);
  putBigEndian(trailer + 12, rawBytes, 8);
  encoded.insert(encoded.end(), trailer, trailer + kSegmentTrailerBytes);
  adler = 1;
  rawBytes = 0;
}

void StripDeflater::deflateGathered(std::vector<unsigned char>& encoded, int flush) {
  adler = static_cast<std::uint32_t>(
      adler32_combine(adler, adler32(1, gathered.data(), static_cast<uInt>(gatheredBytes)),
                      static_cast<z_off_t>(gatheredBytes)));
  rawBytes += gatheredBytes;
  stream.next_in = gathered.data();
  stream.avail_in = static_cast<uInt>(gatheredBytes);
  std::size_t used = encoded.size();
  for (;;) {
    if (encoded.size() - used < kMinOutputRoom)
      encoded.resize(used + std::max(kMinOutputRoom, used / 2));
    stream.next_out = encoded.data() + used;
    stream.avail_out = static_cast<uInt>(std::min<std::size_t>(encoded.size() - used, 1u << 30));
    const uInt room = stream.avail_out;
    const int status = deflate(&stream, flush);
    used += room - stream.avail_out;
    if (status == Z_STREAM_ERROR) throw std::bad_alloc();
    // Done when zlib has taken every byte and had room to spare for what it holds back.
    if (stream.avail_in == 0 && stream.avail_out != 0) break;
  }
  encoded.resize(used);
  gatheredBytes = 0;
}
