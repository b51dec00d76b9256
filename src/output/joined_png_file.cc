/*
 * Builds a PNG by hand around deflate data that was compressed in separate segments. The
 * constructors write the signature and the leading chunks, write() appends segments as IDAT chunks
 * while it combines their checksums, and close() adds the end of the zlib stream. The running
 * checksum and the count of raw bytes follow the order of the calls, so strips must come in image
 * order.
 */
#include "output/joined_png_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <utility>

#include "fatal_error.h"
#include "numeric.h"

namespace {

// A chunk holds at most 2^31 - 1 bytes; longer pieces go into several.
constexpr std::size_t kMaxChunkBytes = 0x7fffffff;
// The stream's header: deflate with a 32 KB window, level flags of the fastest level,
// the check bits making it a multiple of 31.
constexpr unsigned char kZlibHeader[] = {0x78, 0x01};
// A final empty block with fixed codes: the pieces never end the stream themselves.
constexpr unsigned char kFinalBlock[] = {0x03, 0x00};

// Most significant byte first, as PNG and the zlib trailer want it: 300 becomes 0, 0, 1, 44.
void putBigEndian(unsigned char* to, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) to[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

using Bytes = std::pair<const unsigned char*, std::size_t>;

}  // namespace

// Each row counts one byte more than its pixels, for the filter type in front of it: 20 rows of 10
// bytes make 220.
JoinedPngFile::JoinedPngFile(OutputFile& output, const PngSettings& settings)
    : name(output.name()),
      width(settings.width),
      expectedRawBytes((settings.rowBytes() + 1) * std::uint64_t{settings.height}) {
  begin(output, settings);
}

JoinedPngFile::JoinedPngFile(const std::string& name, const PngSettings& settings)
    : alone(std::make_unique<PendingOutputs>()),
      name(name),
      width(settings.width),
      expectedRawBytes((settings.rowBytes() + 1) * std::uint64_t{settings.height}) {
  begin(alone->add(name), settings);
}

void JoinedPngFile::begin(OutputFile& output, const PngSettings& settings) {
  if (settings.pixels != PngPixels::Bilevel)
    throw std::logic_error("joined PNG streams hold 1-bit rows only");
  stream = openPngStream(output, name);
  static const unsigned char signature[] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (std::fwrite(signature, 1, sizeof signature, stream.get()) != sizeof signature) writeFailed();
  // Width, height, bit depth 1, grey, deflate, adaptive filtering, no interlace.
  unsigned char header[13] = {};
  putBigEndian(header, settings.width);
  putBigEndian(header + 4, settings.height);
  header[8] = 1;
  writeChunk("IHDR", header, sizeof header);
  unsigned char physical[9];
  putBigEndian(physical, dotsPerMetre(settings.xDpi));
  putBigEndian(physical + 4, dotsPerMetre(settings.yDpi));
  physical[8] = 1;  // per metre
  writeChunk("pHYs", physical, sizeof physical);
}

JoinedPngFile::~JoinedPngFile() = default;

std::unique_ptr<RowEncoder> JoinedPngFile::newEncoder() const {
  return std::make_unique<StripDeflater>(width);
}

void JoinedPngFile::write(unsigned, const unsigned char* data, std::size_t bytes) {
  segments.clear();
  if (!segmentsOf(data, bytes, segments)) writeFailed();
  for (const Segment& segment : segments) {
    const unsigned char* at = segment.data;
    std::size_t left = segment.bytes;
    // The second condition lets the zlib header out even when the first segment is empty. The
    // header shares the first chunk, which therefore has room for two data bytes fewer.
    while (left > 0 || !isHeaderWritten) {
      const std::size_t header = isHeaderWritten ? 0 : sizeof kZlibHeader;
      const std::size_t chunk = std::min(left, kMaxChunkBytes - header);
      writeChunk("IDAT", kZlibHeader, header, at, chunk);
      isHeaderWritten = true;
      at += chunk;
      left -= chunk;
    }
    // Joins the two checksums without the raw data; the length of the later part is needed for
    // that. The start value 1 is the Adler-32 of no bytes.
    adler = static_cast<std::uint32_t>(
        adler32_combine(adler, segment.adler, static_cast<z_off_t>(segment.rawBytes)));
    rawBytes += segment.rawBytes;
  }
}

void JoinedPngFile::writeStrip(const unsigned char* rows, std::uint32_t count, std::size_t stride) {
  // Kept for later strips, which then pass through write() like those deflated by workers.
  if (!deflater) deflater = std::make_unique<StripDeflater>(width);
  scratch.clear();
  deflater->encode(rows, stride, count, scratch);
  write(0, scratch.data(), scratch.size());
}

void JoinedPngFile::close() {
  // Checked before the trailer, so an image with missing or surplus rows is never completed.
  if (rawBytes != expectedRawBytes) writeFailed();
  unsigned char trailer[sizeof kFinalBlock + 4];
  std::copy(std::begin(kFinalBlock), std::end(kFinalBlock), trailer);
  putBigEndian(trailer + sizeof kFinalBlock, adler);
  writeChunk("IDAT", trailer, sizeof trailer);
  writeChunk("IEND", nullptr, 0);
  const bool written = std::fflush(stream.get()) == 0 && !std::ferror(stream.get());
  // Closed even after a failed flush, so the handle is not leaked; both results are judged
  // afterwards, and only a success reaches the commit.
  const bool closed = std::fclose(stream.release()) == 0;
  if (!written || !closed) writeFailed();
  if (alone) alone->commit();
}

void JoinedPngFile::writeChunk(const char type[4], const unsigned char* data, std::size_t bytes,
                               const unsigned char* more, std::size_t moreBytes) {
  unsigned char head[8];
  // The length counts the data alone, whereas the CRC also covers the four type bytes.
  putBigEndian(head, static_cast<std::uint32_t>(bytes + moreBytes));
  std::copy(type, type + 4, head + 4);
  uLong crc = crc32(0, head + 4, 4);
  for (const Bytes& part : {Bytes{data, bytes}, Bytes{more, moreBytes}})
    if (part.second > 0) crc = crc32_z(crc, part.first, part.second);
  unsigned char tail[4];
  putBigEndian(tail, static_cast<std::uint32_t>(crc));
  std::FILE* f = stream.get();
  if (std::fwrite(head, 1, sizeof head, f) != sizeof head ||
      (bytes > 0 && std::fwrite(data, 1, bytes, f) != bytes) ||
      (moreBytes > 0 && std::fwrite(more, 1, moreBytes, f) != moreBytes) ||
      std::fwrite(tail, 1, sizeof tail, f) != sizeof tail)
    writeFailed();
}

void JoinedPngFile::writeFailed() const {
  throw cannotWrite(name);
}
