#pragma once

#include <cstdint>
#include <vector>

#include "raster/bit_plane.h"
#include "raster/check_disc.h"

/// The opening of the pixels of one class by a check's disc, 64 pixels at a time: the
/// pixels that some disc lying wholly in the class covers. It erodes (the anchors whose
/// disc lies in the class) and dilates the erosion again, both row of the disc after row:
/// a row of the disc is a run of pixels, and the runs of every length a row needs come
/// from runs of half the length, so a row of the band costs a few shifted words per row
/// of the disc.
class DiscOpening {
 public:
  /// For rows of `width` pixels; `reach` is the guard of the planes it reads and writes.
  DiscOpening(const CheckDisc& disc, std::uint32_t width, int reach);

  /// Sets rows first .. last of `opened` (sized by the caller) to the opening of the set
  /// pixels of `image`, or of its clear ones when `light`. `image` must hold rows
  /// first - (span - 1) .. last + (span - 1).
  void open(const BitPlane& image, bool light, std::int64_t first, std::int64_t last,
            BitPlane& opened);

 private:
  /// Runs of every chord length of `rowBits` xor `flip`, whose pixels beyond the row are
  /// `outside`: the pixels x whose run x .. x + L - 1 is all set (`isAnd`) or holds a set
  /// pixel, into ring slot `slot`.
  void computeRuns(const std::uint64_t* rowBits, std::uint64_t flip, std::uint64_t outside,
                   bool isAnd, std::size_t slot);
  const std::uint64_t* run(std::size_t slot, int chord) const;
  std::uint64_t* scratchRow(std::size_t k) { return scratch.data() + k * stride + guard; }

  const CheckDisc& disc;
  std::ptrdiff_t words;
  std::ptrdiff_t guard;
  std::size_t stride;
  BitPlane eroded;
  // The distinct chord lengths, and for each chord the index of its length.
  std::vector<int> lengths;
  std::vector<std::size_t> lengthOf;
  // Ring of `span` source rows, each with its runs of every length.
  std::vector<std::uint64_t> ring;
  // Runs of the powers of two below the longest chord, and the inverted source row.
  std::vector<std::uint64_t> scratch;
  std::vector<std::uint64_t> accumulator;
};
