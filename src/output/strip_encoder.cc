#include "output/strip_encoder.h"

#include <fcntl.h>
#include <tiffio.h>

#include <cstdio>
#include <new>

namespace {

// What libtiff writes before a strip: the header, never wanted here.
constexpr toff_t kHeaderBytes = 16;
// libtiff's buffer of encoded bytes, passed on whenever it fills.
constexpr tmsize_t kRawBufferBytes = tmsize_t{1} << 18;

/// The file of the private TIFF, which keeps no bytes. Only strip 0 is ever written, and
/// libtiff puts it either where it was or at the end, which here are the same place, just
/// past the header: the file never grows, and every byte written while a strip is encoded
/// is the strip's, in order, so it goes straight to the encoding.
struct StripCapture {
  std::vector<unsigned char>* into = nullptr;  // set while a strip is encoded
  std::uint64_t captured = 0;
  toff_t position = 0;
};

tmsize_t readNothing(thandle_t, void*, tmsize_t) {
  return 0;
}

tmsize_t writeCaptured(thandle_t handle, void* data, tmsize_t size) {
  StripCapture& c = *static_cast<StripCapture*>(handle);
  if (c.into) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    try {
      c.into->insert(c.into->end(), bytes, bytes + size);
    } catch (const std::bad_alloc&) {
      return -1;
    }
    c.captured += static_cast<std::uint64_t>(size);
  }
  c.position += static_cast<toff_t>(size);
  return size;
}

toff_t seekCaptured(thandle_t handle, toff_t offset, int whence) {
  StripCapture& c = *static_cast<StripCapture*>(handle);
  if (whence == SEEK_SET) c.position = offset;
  if (whence == SEEK_CUR) c.position += offset;
  if (whence == SEEK_END) c.position = kHeaderBytes + offset;
  return c.position;
}

int closeNothing(thandle_t) {
  return 0;
}

toff_t sizeCaptured(thandle_t) {
  return kHeaderBytes;
}

int mapNothing(thandle_t, void**, toff_t*) {
  return 0;
}

void unmapNothing(thandle_t, void*, toff_t) {}

}  // namespace

struct StripEncoder::PrivateTiff {
  StripCapture capture;
  TIFF* tif = nullptr;
  // Of the strip coming in pieces: the private strip it goes to, and its next row there.
  std::uint32_t pieceStrip = 0;
  std::uint32_t pieceRow = 0;
  bool isPieceOpen = false;

  ~PrivateTiff() {
    if (!tif) return;
    // Read-only first, so that the handle is freed without writing a directory: only the
    // strips are wanted.
    TIFFSetMode(tif, O_RDONLY);
    TIFFCleanup(tif);
  }
};

namespace {

/// Points the capture at `encoded` while libtiff writes, and away again however it ends.
class Capturing {
 public:
  Capturing(StripCapture& capture, std::vector<unsigned char>& encoded) : capture(capture) {
    capture.into = &encoded;
  }
  ~Capturing() { capture.into = nullptr; }
  Capturing(const Capturing&) = delete;
  Capturing& operator=(const Capturing&) = delete;

 private:
  StripCapture& capture;
};

}  // namespace

StripEncoder::StripEncoder(const TiffSettings& settings) : settings(settings) {}

StripEncoder::~StripEncoder() = default;

TIFF* StripEncoder::openedTiff() {
  if (privateTiff) return privateTiff->tif;
  auto opened = std::make_unique<PrivateTiff>();
  opened->tif = TIFFClientOpen("strip", "w", &opened->capture, readNothing, writeCaptured,
                               seekCaptured, closeNothing, sizeCaptured, mapNothing, unmapNothing);
  if (!opened->tif) throw std::bad_alloc();
  // Two strips as high as the output's: each holds every piece encoded, whatever its
  // height, and a strip coming in pieces goes to the one not written last, so that libtiff
  // starts it afresh. Image sides stay below 2^31, so the height fits.
  TiffSettings strip = settings;
  strip.imageHeight = 2 * settings.rowsPerStrip;
  setImageTags(opened->tif, strip);
  // Else libtiff would allocate room for a whole strip of rows.
  if (!TIFFWriteBufferSetup(opened->tif, nullptr, kRawBufferBytes)) throw std::bad_alloc();
  privateTiff = std::move(opened);
  return privateTiff->tif;
}

void StripEncoder::encode(const unsigned char* rows, std::size_t bytesPerRow, std::uint32_t lines,
                          std::vector<unsigned char>& encoded) {
  TIFF* tif = openedTiff();
  PrivateTiff& p = *privateTiff;
  if (p.isPieceOpen) dropOpenPiece();
  StripCapture& capture = p.capture;
  capture.captured = 0;
  const tmsize_t bytes = static_cast<tmsize_t>(std::size_t{lines} * bytesPerRow);
  tmsize_t written = -1;
  {
    const Capturing capturing(capture, encoded);
    written = TIFFWriteEncodedStrip(tif, 0, const_cast<unsigned char*>(rows), bytes);
  }
  checkCaptured(written >= 0, 0);
}

void StripEncoder::encodePiece(const unsigned char* rows, std::size_t bytesPerRow,
                               std::uint32_t lines, bool first, bool last,
                               std::vector<unsigned char>& encoded) {
  if (settings.codesRowsAlone()) {
    encode(rows, bytesPerRow, lines, encoded);
    return;
  }
  TIFF* tif = openedTiff();
  PrivateTiff& p = *privateTiff;
  if (first) {
    if (p.isPieceOpen) dropOpenPiece();
    p.pieceStrip = TIFFCurrentStrip(tif) == 0 ? 1 : 0;
    p.pieceRow = p.pieceStrip * settings.rowsPerStrip;
    p.capture.captured = 0;
    p.isPieceOpen = true;
  }
  bool ok = true;
  {
    // The codec keeps each row as the reference for the next, from call to call, and
    // libtiff passes its bytes on as its buffer fills and when the strip is flushed.
    const Capturing capturing(p.capture, encoded);
    for (std::uint32_t i = 0; ok && i < lines; ++i, ++p.pieceRow)
      ok = TIFFWriteScanline(tif, const_cast<unsigned char*>(rows + i * bytesPerRow), p.pieceRow,
                             0) >= 0;
    if (ok && last) ok = TIFFFlushData(tif) == 1;
  }
  if (!ok) {
    p.isPieceOpen = false;
    throw std::bad_alloc();
  }
  if (!last) return;
  p.isPieceOpen = false;
  checkCaptured(true, p.pieceStrip);
}

void StripEncoder::dropOpenPiece() {
  // A strip left unfinished, when a run was abandoned: its bytes are flushed to nowhere,
  // not into the next strip's encoding.
  privateTiff->isPieceOpen = false;
  if (TIFFFlushData(privateTiff->tif) != 1) throw std::bad_alloc();
}

void StripEncoder::checkCaptured(bool written, std::uint32_t strip) const {
  std::uint64_t* counts = nullptr;
  if (!written || !TIFFGetField(privateTiff->tif, TIFFTAG_STRIPBYTECOUNTS, &counts) ||
      counts[strip] != privateTiff->capture.captured)
    throw std::bad_alloc();
}
