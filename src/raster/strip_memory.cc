/*
 * Bounds the thread count and the strip size by the physical memory, asked of sysconf on each
 * call; where that is unknown, neither limit applies.
 */
#include "raster/strip_memory.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "fatal_error.h"
#include "numeric.h"

std::uint64_t physicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

unsigned threadsWithinMemory(double bytesPerThread, unsigned wanted) {
  const std::uint64_t memory = physicalMemoryBytes();
  if (memory == 0) return wanted;
  const double quarter = static_cast<double>(memory) / 4;
  // `wanted` must be at least 1, or the clamp bounds cross. With 8 GiB of memory and 600 MiB a
  // thread, 2048 / 600 truncates to 3.
  return static_cast<unsigned>(
      std::clamp(quarter / bytesPerThread, 1.0, static_cast<double>(wanted)));
}

std::uint64_t stripNeedBytes(std::uint32_t width, std::uint32_t rows) {
  // Whole bytes per row: width 10 takes 2, doubled to 4 for the encoding.
  return 2 * ((std::uint64_t{width} + 7) / 8) * rows;
}

void refuseStripBeyondMemory(std::uint32_t width, std::uint32_t rows) {
  const std::uint64_t memory = physicalMemoryBytes();
  const std::uint64_t need = stripNeedBytes(width, rows);
  if (memory == 0 || need <= memory / 2) return;
  const std::int64_t megabytes = ceilDiv(static_cast<std::int64_t>(need), std::int64_t{1} << 20);
  throw FatalError("a strip of " + std::to_string(width) + " x " + std::to_string(rows) +
                   " pixels needs " + std::to_string(megabytes) +
                   " MB; use a smaller --strip-rows");
}
