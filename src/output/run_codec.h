#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/// A fast codec for bitmaps that are mostly large areas of one colour: the bytes are coded
/// as runs of 0x00, runs of 0xFF and literal bytes. A token byte holds the kind in its top
/// two bits (0: zeros, 1: ones, 2: literals, which follow) and the length in the low six;
/// a length of 0 there means a LEB128 length follows. Streams join: the concatenation of
/// two streams decodes to the concatenation of their bytes.
class RunEncoder {
 public:
  /// Codes `n` more bytes; a run may go on from the bytes of the call before.
  void append(const unsigned char* bytes, std::size_t n);
  /// Ends the stream and hands it over; the encoder starts a new one.
  std::vector<unsigned char> finish();
  /// Ends the stream and appends it to `out`; the encoder starts a new one.
  void finishInto(std::vector<unsigned char>& out);

 private:
  static std::size_t runFrom(const unsigned char* bytes, std::size_t n, unsigned char b);
  void flushRun();
  void token(unsigned kind, std::size_t length);

  std::vector<unsigned char> stream;
  unsigned char runByte = 0;
  std::size_t runLength = 0;
};

/// Decodes `size` bytes of `stream` into exactly `bytes` bytes at `out`. False when the
/// stream does not code exactly that many.
bool decodeRuns(const unsigned char* stream, std::size_t size, unsigned char* out,
                std::size_t bytes);

/// True, with the byte in `value`, when `stream` codes `bytes` bytes all of one value.
bool isSingleRun(const unsigned char* stream, std::size_t size, std::size_t bytes,
                 unsigned char& value);
