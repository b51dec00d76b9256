#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

/// Encodes rows of the output image on one worker thread.
class RowEncoder {
 public:
  virtual ~RowEncoder() = default;
  /// Appends the encoding of `lines` rows of `bytesPerRow` bytes from `rows` to `encoded`.
  virtual void encode(const unsigned char* rows, std::size_t bytesPerRow, std::uint32_t lines,
                      std::vector<unsigned char>& encoded) = 0;
  /// Appends the encoding of `lines` more rows of one strip, whose rows may be coded
  /// against those above them: `first` starts the strip, `last` ends it, and its pieces
  /// come in order between the two. What is appended from the first to the last is the
  /// strip's encoding. By default each piece is encoded on its own, as rows coded alone
  /// join.
  virtual void encodePiece(const unsigned char* rows, std::size_t bytesPerRow, std::uint32_t lines,
                           bool /*first*/, bool /*last*/, std::vector<unsigned char>& encoded) {
    encode(rows, bytesPerRow, lines, encoded);
  }
};

/// Where the strips of the output image go: encoded on the workers, each with an encoder
/// of its own, and taken in strip order on the calling thread. An output format is a sink.
class StripSink {
 public:
  virtual ~StripSink() = default;
  /// True when rows encoded in pieces of any height and joined give what the whole strip
  /// encodes to, so that a worker may encode a strip band by band in any order; else its
  /// bands go to encodePiece from the top down.
  virtual bool codesRowsAlone() const = 0;
  /// An encoder for one worker thread.
  virtual std::unique_ptr<RowEncoder> newEncoder() const = 0;
  /// Takes output strip k, encoded; called in strip order.
  virtual void write(unsigned k, const unsigned char* data, std::size_t bytes) = 0;
};

/// Told, on a worker thread, of `lines` finished rows of output strip k from its row
/// `first`, in the output's orientation, just before they are encoded; every row of every
/// strip is told once, in no particular order between strips. A preview watches here.
class StripObserver {
 public:
  virtual ~StripObserver() = default;
  virtual void rowsFinished(unsigned k, std::uint32_t first, const unsigned char* rows,
                            std::size_t bytesPerRow, std::uint32_t lines) = 0;
};
