/*
 * Turns bytes into run and literal tokens and back. append() leaves its last run open in runByte
 * and runLength, so that a run spread over several calls becomes one token; finish() and
 * finishInto() flush it before they give up the stream. Both decoding functions read tokens
 * through readToken(), and decodeRuns() checks each length against what is left before it copies
 * or fills.
 */
#include "output/run_codec.h"

#include <cstring>

namespace {

constexpr unsigned kZeros = 0;
constexpr unsigned kOnes = 1;
constexpr unsigned kLiterals = 2;
constexpr std::size_t kShortLength = 63;

bool isRunByte(unsigned char b) {
  return b == 0x00 || b == 0xFF;
}

/// Reads one token at `p` (before `end`): its kind and length. False when cut short.
bool readToken(const unsigned char*& p, const unsigned char* end, unsigned& kind,
               std::size_t& length) {
  if (p == end) return false;
  const unsigned char t = *p++;
  kind = t >> 6;
  length = t & kShortLength;
  if (length != 0) return true;
  // Seven bits a byte, lowest first; a length that still continues after ten bytes is refused.
  for (unsigned shift = 0; shift < 64; shift += 7) {
    if (p == end) return false;
    const unsigned char b = *p++;
    length |= std::size_t{b & 0x7Fu} << shift;
    if (!(b & 0x80)) return true;
  }
  return false;
}

}  // namespace

void RunEncoder::token(unsigned kind, std::size_t length) {
  if (length <= kShortLength) {
    stream.push_back(static_cast<unsigned char>(kind << 6 | length));
    return;
  }
  // A run of 200 ones becomes 0x40, 0xC8, 0x01: the kind with length 0, then 72 with the
  // continuation bit, then 1 (128).
  stream.push_back(static_cast<unsigned char>(kind << 6));
  for (; length >= 0x80; length >>= 7) stream.push_back(static_cast<unsigned char>(length | 0x80));
  stream.push_back(static_cast<unsigned char>(length));
}

void RunEncoder::flushRun() {
  // A token of length 0 would announce a long length, so an empty run must write nothing.
  if (runLength == 0) return;
  token(runByte ? kOnes : kZeros, runLength);
  runLength = 0;
}

// The bytes from `bytes` on, below `n`, equal to `b` (0x00 or 0xFF): runs are long in these
// images, so their bytes are compared eight words at a time.
std::size_t RunEncoder::runFrom(const unsigned char* bytes, std::size_t n, unsigned char b) {
  const std::uint64_t word = b ? ~std::uint64_t{0} : 0;
  std::size_t j = 0;
  for (; j + 64 <= n; j += 64) {
    std::uint64_t w[8];
    std::memcpy(w, bytes + j, 64);
    // The OR is zero only if all eight words are, the AND all ones only if all are. A block that
    // fails merely ends this loop; the two below find the exact end.
    const std::uint64_t any = w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7];
    const std::uint64_t all = w[0] & w[1] & w[2] & w[3] & w[4] & w[5] & w[6] & w[7];
    if ((b ? all : any) != word) break;
  }
  for (std::uint64_t w; j + 8 <= n && (std::memcpy(&w, bytes + j, 8), w == word);) j += 8;
  while (j < n && bytes[j] == b) ++j;
  return j;
}

void RunEncoder::append(const unsigned char* bytes, std::size_t n) {
  std::size_t i = 0;
  if (runLength != 0) {
    // Mostly the whole piece goes on with the run.
    i = runFrom(bytes, n, runByte);
    runLength += i;
    if (i == n) return;
    flushRun();
  }
  while (i < n) {
    const unsigned char b = bytes[i];
    // Literals are written at once, so those of two calls stay two tokens; only runs carry over.
    if (!isRunByte(b)) {
      flushRun();
      std::size_t j = i + 1;
      while (j < n && !isRunByte(bytes[j])) ++j;
      token(kLiterals, j - i);
      stream.insert(stream.end(), bytes + i, bytes + j);
      i = j;
      continue;
    }
    // Needed when one run directly follows another, as in 00 00 FF FF; after literals there is
    // nothing to flush.
    flushRun();
    runByte = b;
    const std::size_t length = runFrom(bytes + i, n - i, b);
    runLength = length;
    i += length;
  }
}

std::vector<unsigned char> RunEncoder::finish() {
  flushRun();
  std::vector<unsigned char> done;
  done.swap(stream);
  return done;
}

void RunEncoder::finishInto(std::vector<unsigned char>& out) {
  flushRun();
  out.insert(out.end(), stream.begin(), stream.end());
  stream.clear();
}

bool decodeRuns(const unsigned char* stream, std::size_t size, unsigned char* out,
                std::size_t bytes) {
  const unsigned char* p = stream;
  const unsigned char* const end = stream + size;
  std::size_t done = 0;
  while (p != end) {
    unsigned kind;
    std::size_t length;
    // `done` never exceeds `bytes`, so the subtraction cannot wrap, whereas done + length could
    // for a huge coded length.
    if (!readToken(p, end, kind, length) || kind > kLiterals || length > bytes - done) return false;
    if (kind == kLiterals) {
      if (length > static_cast<std::size_t>(end - p)) return false;
      std::memcpy(out + done, p, length);
      p += length;
    } else {
      std::memset(out + done, kind == kOnes ? 0xFF : 0x00, length);
    }
    done += length;
  }
  return done == bytes;
}

// Reads one token and requires it to end the stream, so nothing is decoded; a run split into two
// tokens gives false. `value` is set only on success.
bool isSingleRun(const unsigned char* stream, std::size_t size, std::size_t bytes,
                 unsigned char& value) {
  const unsigned char* p = stream;
  unsigned kind;
  std::size_t length;
  if (!readToken(p, stream + size, kind, length) || p != stream + size || length != bytes ||
      kind >= kLiterals)
    return false;
  value = kind == kOnes ? 0xFF : 0x00;
  return true;
}
