/*
 * Chooses between the Gerber and the drill reader for one input, and may go over the input up to
 * three times: to probe its start, to read it as Gerber, and to read it as drill data. Each pass
 * begins at the same offset, so with isModern the stream must be able to seek or be replaced by a
 * copy. Without isModern the input goes straight to the Gerber reader, unprobed.
 */
#include "read/layer_input.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "fatal_error.h"
#include "read/drill_detection.h"
#include "read/gerber.h"
#include "unique_file.h"

namespace {

// The message takes its reason from errno, so call this before anything else can change it.
[[noreturn]] void failToRead() {
  throw FatalError(std::string("read error on drill input: ") + std::strerror(errno),
                   FatalError::SCANNER_FAILURE);
}

/// Up to `limit` bytes from the stream's position; a read error gives what came before
/// it, and the stream is left without the error, for the reader to meet again.
std::string readStart(std::FILE* fp, std::size_t limit) {
  std::string text(limit, '\0');
  text.resize(std::fread(text.data(), 1, limit, fp));
  std::clearerr(fp);
  return text;
}

std::string readAll(std::FILE* fp) {
  std::string text;
  char block[65536];
  std::size_t n = 0;
  while ((n = std::fread(block, 1, sizeof block, fp)) > 0) text.append(block, n);
  if (std::ferror(fp)) failToRead();
  return text;
}

/// A copy of the rest of `fp` in a temporary file, at its start.
UniqueFile spooled(std::FILE* fp) {
  UniqueFile copy(std::tmpfile());
  if (!copy) throw FatalError(std::string("cannot copy the input: ") + std::strerror(errno));
  char block[65536];
  std::size_t n = 0;
  while ((n = std::fread(block, 1, sizeof block, fp)) > 0)
    if (std::fwrite(block, 1, n, copy.get()) != n) failToRead();
  if (std::ferror(fp) || std::fflush(copy.get()) != 0) failToRead();
  std::rewind(copy.get());
  return copy;
}

}  // namespace

std::unique_ptr<Gerber> readLayer(std::FILE* fp, const ReaderSettings& s) {
  const auto gerber = [&](std::FILE* file) {
    return std::make_unique<Gerber>(file, s.dotsPerInch, s.growSize, s.scaleX, s.scaleY, s.isModern,
                                    s.isExactSize);
  };
  if (!s.isModern) return gerber(fp);
  // Declared outside the branch because `fp` borrows its stream for the rest of the function.
  UniqueFile copy;
  long start = std::ftell(fp);
  // Seeking to the current position changes nothing but shows whether the stream can go back;
  // `start` need not be 0.
  if (start < 0 || std::fseek(fp, start, SEEK_SET) != 0) {
    copy = spooled(fp);
    fp = copy.get();
    start = 0;
  }
  const bool isDrill = startsDrillFile(readStart(fp, kDrillDetectionBytes));
  if (std::fseek(fp, start, SEEK_SET) != 0) failToRead();
  if (!isDrill) {
    std::unique_ptr<Gerber> g = gerber(fp);
    if (!g->isDrillFile) return g;
    if (std::fseek(fp, start, SEEK_SET) != 0) failToRead();
  }
  const std::string text = readAll(fp);
  // The callback holds `text` by reference, so it may run only before this function returns.
  auto drill =
      std::make_unique<Gerber>([&](Gerber& g) { drawDrillFile(text, g, s.drill); }, s.dotsPerInch,
                               s.growSize, s.scaleX, s.scaleY, s.isModern, s.isExactSize);
  drill->isDrillLayer = true;
  return drill;
}
