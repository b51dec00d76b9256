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

PieceTrailer trailerOf(const unsigned char* piece, std::size_t bytes) {
  const unsigned char* t = piece + bytes - kPieceTrailerBytes;
  PieceTrailer trailer;
  trailer.adler = 0;
  for (int i = 0; i < 4; ++i) trailer.adler = (trailer.adler << 8) | t[i];
  for (int i = 0; i < 8; ++i) trailer.rawBytes = (trailer.rawBytes << 8) | t[4 + i];
  return trailer;
}

StripDeflater::StripDeflater(std::uint32_t width)
    : rowBytes((std::size_t{width} + 7) / 8),
      lastByteMask(static_cast<unsigned char>(0xFF00u >> (width % 8 == 0 ? 8 : width % 8))) {
  // Raw deflate: the zlib header and checksum belong to the stream the pieces are joined in.
  if (deflateInit2(&stream, kLevel, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) throw std::bad_alloc();
  isOpen = true;
  gathered.resize(std::max(kGatherBytes / (rowBytes + 1), std::size_t{1}) * (rowBytes + 1));
  previous.resize(rowBytes);
}

StripDeflater::~StripDeflater() {
  if (isOpen) deflateEnd(&stream);
}

void StripDeflater::add(const unsigned char* rowData, std::uint32_t count, std::size_t stride,
                        std::vector<unsigned char>& piece) {
  for (std::uint32_t r = 0; r < count; ++r) {
    if (gatheredBytes == gathered.size()) deflateGathered(piece, Z_NO_FLUSH);
    const unsigned char* in = rowData + std::size_t{r} * stride;
    unsigned char* out = gathered.data() + gatheredBytes;
    unsigned char* last = previous.data();
    unsigned char* row = out + 1;
    out[0] = hasPrevious ? kFilterUp : kFilterNone;
    for (std::size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<unsigned char>(~in[i]);
    row[rowBytes - 1] &= lastByteMask;
    if (hasPrevious) {
      for (std::size_t i = 0; i < rowBytes; ++i) {
        const unsigned char stored = row[i];
        row[i] = static_cast<unsigned char>(stored - last[i]);
        last[i] = stored;
      }
    } else {
      std::memcpy(last, row, rowBytes);
    }
    hasPrevious = true;
    gatheredBytes += rowBytes + 1;
  }
}

void StripDeflater::finish(std::vector<unsigned char>& piece) {
  // A sync flush ends the piece on a byte boundary without ending the stream; the reset
  // lets the next piece start with nothing before it.
  deflateGathered(piece, Z_SYNC_FLUSH);
  if (deflateReset(&stream) != Z_OK) throw std::bad_alloc();
  hasPrevious = false;
  unsigned char trailer[kPieceTrailerBytes];
  for (int i = 0; i < 4; ++i) trailer[i] = static_cast<unsigned char>(rows.adler >> (24 - 8 * i));
  for (int i = 0; i < 8; ++i)
    trailer[4 + i] = static_cast<unsigned char>(rows.rawBytes >> (56 - 8 * i));
  piece.insert(piece.end(), trailer, trailer + kPieceTrailerBytes);
  rows = PieceTrailer();
}

void StripDeflater::deflateGathered(std::vector<unsigned char>& piece, int flush) {
  rows.adler = static_cast<std::uint32_t>(
      adler32_combine(rows.adler, adler32(1, gathered.data(), static_cast<uInt>(gatheredBytes)),
                      static_cast<z_off_t>(gatheredBytes)));
  rows.rawBytes += gatheredBytes;
  stream.next_in = gathered.data();
  stream.avail_in = static_cast<uInt>(gatheredBytes);
  std::size_t used = piece.size();
  for (;;) {
    if (piece.size() - used < kMinOutputRoom)
      piece.resize(used + std::max(kMinOutputRoom, used / 2));
    stream.next_out = piece.data() + used;
    stream.avail_out = static_cast<uInt>(std::min<std::size_t>(piece.size() - used, 1u << 30));
    const uInt room = stream.avail_out;
    const int status = deflate(&stream, flush);
    used += room - stream.avail_out;
    if (status == Z_STREAM_ERROR) throw std::bad_alloc();
    // Done when zlib has taken every byte and had room to spare for what it holds back.
    if (stream.avail_in == 0 && stream.avail_out != 0) break;
  }
  piece.resize(used);
  gatheredBytes = 0;
}
