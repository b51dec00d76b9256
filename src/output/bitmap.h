#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

/// nbitsTable[i] is the number of set bits of the byte value i.
extern const std::array<unsigned char, 256> nbitsTable;

/// An allocator whose vectors leave the elements they add unset when resized without a
/// value: memory not yet written costs nothing until it is, on the thread that writes it.
template <class T>
struct UnsetAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() = default;
  template <class U>
  UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

/// One strip of the image, 1 bit per pixel. Row r starts at byte r * bytesPerScanline;
/// pixel x is bit 0x80 >> (x % 8) of byte x / 8; a set bit is a dark pixel.
class StripBuffer {
 public:
  int bytesPerScanline = 0;
  std::size_t bitmapBytes = 0;
  std::vector<unsigned char, UnsetAllocator<unsigned char>> bitmap;

  /// Sizes the buffer for `rowsPerStrip` rows of an image `imageWidth` pixels wide, every
  /// byte 0. Throws FatalError("cannot allocate memory") when the size overflows or the
  /// memory cannot be had.
  void allocate(std::uint32_t imageWidth, std::uint32_t rowsPerStrip);
  /// The same with the bytes left unset, for a buffer whose rows are always filled before
  /// they are read: no page of it is touched until then.
  void allocateUnset(std::uint32_t imageWidth, std::uint32_t rowsPerStrip);
  /// Sets every byte of rows first .. first + count - 1 to `background`.
  void fillRows(std::uint32_t first, std::uint32_t count, unsigned char background);
  /// Sets (dark) or clears the pixels x1 .. x2 inclusive of row y; the ends may come in
  /// either order. The caller keeps both ends inside the row.
  void horizontalLine(int x1, int x2, int y, bool isPolarityDark) {
    if (x1 > x2) std::swap(x1, x2);
    unsigned char* first = bitmap.data() + static_cast<std::size_t>(y) * bytesPerScanline + x1 / 8;
    // Most spans lie within the eight bytes from their first one: one read and one write
    // of those, when they are inside the row.
    const int reach = x2 - (x1 & ~7);
    if (reach < 64 && x1 / 8 + 8 <= bytesPerScanline) {
      std::uint64_t word;
      std::memcpy(&word, first, 8);
      const std::uint64_t mask =
          inMemoryOrder((~std::uint64_t{0} >> (x1 % 8)) & (~std::uint64_t{0} << (63 - reach)));
      word = isPolarityDark ? word | mask : word & ~mask;
      std::memcpy(first, &word, 8);
      return;
    }
    // Spans of up to two words the same way, a word after the other.
    if (reach < 128 && x1 / 8 + 16 <= bytesPerScanline) {
      applyMask(first, inMemoryOrder(~std::uint64_t{0} >> (x1 % 8)), isPolarityDark);
      applyMask(first + 8, inMemoryOrder(~std::uint64_t{0} << (127 - reach)), isPolarityDark);
      return;
    }
    longLine(x1, x2, y, isPolarityDark);
  }
  /// Set bits in the first `lines` rows, padding bits included.
  std::uint64_t countDarkPixels(unsigned lines) const;

 private:
  /// Sizes the buffer; `zeroed` sets its bytes to 0.
  void size(std::uint32_t imageWidth, std::uint32_t rowsPerStrip, bool zeroed);
  /// horizontalLine byte by byte, x1 <= x2.
  void longLine(int x1, int x2, int y, bool isPolarityDark);
  /// Sets (dark) or clears the pixels of `mask` in the eight bytes from `bytes`.
  static void applyMask(unsigned char* bytes, std::uint64_t mask, bool isPolarityDark) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    word = isPolarityDark ? word | mask : word & ~mask;
    std::memcpy(bytes, &word, 8);
  }
  /// The 64 pixels of a word, first pixel in the top bit, as the word that holds them in
  /// memory.
  static std::uint64_t inMemoryOrder(std::uint64_t pixels) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap64(pixels);
#else
    return pixels;
#endif
  }
};
