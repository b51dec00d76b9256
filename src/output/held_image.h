#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

/// The drawn image held compressed between drawing and writing, tile by tile: in memory up
/// to a budget, past it in an unnamed scratch file beside the output, which exists only
/// from the first tile that does not fit. Every tile is put once, from any thread; tiles
/// are read, from any thread, only after all of them have been put.
class HeldImage {
 public:
  /// Room for `tiles` tiles, `memoryBudget` bytes of them in memory, the scratch file in
  /// `scratchDirectory`. Its failures are reported as failed writes of the output `name`.
  HeldImage(std::size_t tiles, std::uint64_t memoryBudget, const std::string& scratchDirectory,
            const std::string& name);
  ~HeldImage();
  HeldImage(const HeldImage&) = delete;
  HeldImage& operator=(const HeldImage&) = delete;

  /// Stores the coded bytes of `tile`.
  void put(std::size_t tile, std::vector<unsigned char> stream);
  /// The coded bytes of `tile`, in memory or read into `buffer`; `size` gets their count.
  const unsigned char* get(std::size_t tile, std::size_t& size,
                           std::vector<unsigned char>& buffer) const;

  /// Reports a tile that does not decode as its writer coded it: the scratch file failed.
  [[noreturn]] void damaged() const;

  std::uint64_t bytesInMemory() const { return inMemory; }
  std::uint64_t bytesOnDisk() const { return onDisk; }

  /// The budget of a run: a quarter of the machine's memory.
  static std::uint64_t defaultBudget();

 private:
  struct OnDisk {
    std::uint64_t offset = 0;
    std::size_t size = 0;
  };

  [[noreturn]] void writeFailed() const;

  const std::string scratchDirectory;
  const std::string name;
  const std::uint64_t budget;
  std::mutex mutex;  // orders the puts' bookkeeping
  std::vector<std::vector<unsigned char>> inMemoryTiles;
  std::vector<OnDisk> onDiskTiles;
  std::uint64_t inMemory = 0;
  std::uint64_t onDisk = 0;
  int scratch = -1;
};
