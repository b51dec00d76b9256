/*
 * Each coded tile goes either into its own vector or into a byte range of one scratch file, and is
 * handed back from wherever it went. The puts share the byte counters under a mutex, while get
 * takes no lock and relies on every put having finished. An on-disk size of 0 marks a tile as held
 * in memory.
 */
#include "output/held_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fatal_error.h"
#include "output/temporary_file.h"

namespace {

/// An unnamed read-write file in `directory`, else in the temporary directory.
int openScratchFile(const std::string& directory) {
  std::vector<std::string> directories = temporaryDirectories();
  directories.insert(directories.begin(), directory);
  return openUnnamedFile(directories).release();
}

}  // namespace

HeldImage::HeldImage(std::size_t tiles, std::uint64_t memoryBudget,
                     const std::string& scratchDirectory, const std::string& name)
    : scratchDirectory(scratchDirectory),
      name(name),
      budget(memoryBudget),
      inMemoryTiles(tiles),
      onDiskTiles(tiles) {}

HeldImage::~HeldImage() {
  if (scratch >= 0) close(scratch);
}

void HeldImage::put(std::size_t tile, std::vector<unsigned char> stream) {
  OnDisk place;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    // With a budget of 100, tiles of 60, 50 and 30 bytes go to memory, disk and memory. The total
    // never passes the budget, so an empty tile always fits here and its on-disk size of 0 stays
    // right.
    if (inMemory + stream.size() <= budget) {
      inMemory += stream.size();
      inMemoryTiles[tile] = std::move(stream);
      return;
    }
    if (scratch < 0) scratch = openScratchFile(scratchDirectory);
    if (scratch < 0) writeFailed();
    place = {onDisk, stream.size()};
    // Reserved before the lock is released, so the next put starts past this range even while it
    // is still being written.
    onDisk += stream.size();
    onDiskTiles[tile] = place;
  }
  // Each put writes its own range of the file, so the writes need no lock.
  const unsigned char* from = stream.data();
  for (std::size_t left = place.size; left > 0;) {
    const ssize_t n = pwrite(scratch, from, left, static_cast<off_t>(place.offset));
    if (n <= 0) writeFailed();
    from += n;
    place.offset += static_cast<std::uint64_t>(n);
    left -= static_cast<std::size_t>(n);
  }
}

const unsigned char* HeldImage::get(std::size_t tile, std::size_t& size,
                                    std::vector<unsigned char>& buffer) const {
  const OnDisk& place = onDiskTiles[tile];
  if (place.size == 0) {
    size = inMemoryTiles[tile].size();
    return inMemoryTiles[tile].data();
  }
  buffer.resize(place.size);
  std::uint64_t offset = place.offset;
  for (std::size_t done = 0; done < place.size;) {
    const ssize_t n =
        pread(scratch, buffer.data() + done, place.size - done, static_cast<off_t>(offset));
    // Zero means the file ended before the tile did; without this the loop would never finish.
    if (n <= 0) writeFailed();
    done += static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  size = place.size;
  return buffer.data();
}

void HeldImage::damaged() const {
  writeFailed();
}

void HeldImage::writeFailed() const {
  throw FatalError("cannot write output file '" + name + "'");
}

std::uint64_t HeldImage::defaultBudget() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  // sysconf gives -1 for a value it cannot tell; the budget is then 1 GiB.
  if (pages <= 0 || pageSize <= 0) return std::uint64_t{1} << 30;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 4;
}
