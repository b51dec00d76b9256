#pragma once

#include <cstdint>
#include <vector>

#include "raster/bit_plane.h"
#include "raster/check_disc.h"
#include "raster/word_changes.h"

/// The opening of the pixels of one class by a check's disc, 64 pixels at a time: the
/// pixels that some disc lying wholly in the class covers. It erodes (the anchors whose
/// disc lies in the class) and dilates the erosion again, both row of the disc after row:
/// a row of the disc is a run of pixels, and the runs of every length a row needs come
/// from runs of half the length, so a word costs a few shifted words per row of the disc.
/// Only the words near a change of the image are worked on: elsewhere the disc sees one
/// value, which erosion and dilation keep.
class DiscOpening {
 public:
  /// For rows of `width` pixels; `reach` is the guard of the planes it reads and writes.
  DiscOpening(const CheckDisc& disc, std::uint32_t width, int reach);

  /// Sets rows first .. last of `opened` (sized by the caller) to the opening of the set
  /// pixels of `image`, or of its clear ones when `light`; `changes` are the image's.
  /// `image` must hold rows first - (span - 1) .. last + (span - 1).
  void open(const BitPlane& image, const RowWordSets& changes, bool light, std::int64_t first,
            std::int64_t last, BitPlane& opened);
  /// The words of rows first .. last of the last opening that it worked on: elsewhere the
  /// opening is the class itself.
  const RowWordSets& worked() const { return dilation.out; }

 private:
  /// The words that one pass works on, per output row, and those whose runs it reads, per
  /// source row.
  struct Active {
    RowWordSets out;
    RowWordSets source;
  };
  /// The active words of the output rows from..to of a pass whose output row y reads
  /// source rows y + sign * dy for the disc's rows dy, from the changed words `changed`
  /// of each source row (a function of the row).
  template <typename Changed>
  void activeWords(std::int64_t from, std::int64_t to, int sign, const Changed& changed,
                   Active& active) const;
  /// The words [from, to) of a row that a pass works on now.
  struct Clip {
    std::ptrdiff_t from;
    std::ptrdiff_t to;
  };
  /// Runs of every chord length of `rowBits` xor `flip`, whose pixels beyond the row are
  /// `outside`: the pixels x whose run x .. x + L - 1 is all set (`isAnd`) or holds a set
  /// pixel, into ring slot `slot`, over the words of `need` within `clip`.
  void computeRuns(const std::uint64_t* rowBits, std::uint64_t flip, std::uint64_t outside,
                   bool isAnd, std::size_t slot, const std::uint64_t* need, Clip clip);
  /// The words of output row `out` within `clip`: `base` xor `flip`, and over the words of
  /// `active` the chords' runs from ring slots `slots`, shifted by `shifts`, and-ed or
  /// or-ed.
  template <bool isAnd>
  void combine(std::uint64_t* out, const std::uint64_t* base, std::uint64_t flip,
               const std::uint64_t* active, const std::vector<std::size_t>& slots,
               const std::vector<std::int64_t>& shifts, std::uint64_t outside, Clip clip);
  const std::uint64_t* run(std::size_t slot, std::size_t chord) const;
  std::uint64_t* scratchRow(std::size_t k) { return scratch.data() + k * stride + guard; }

  const CheckDisc& disc;
  std::ptrdiff_t words;
  std::ptrdiff_t guard;
  std::size_t stride;
  // How far, in words, a word's value reaches through one pass, and how far around the
  // active words the runs must be right (the chained runs lose a word a step).
  std::size_t reachWords;
  std::size_t runMargin;
  BitPlane eroded;
  // The distinct chord lengths, and for each chord the index of its length.
  std::vector<int> lengths;
  std::vector<std::size_t> lengthOf;
  // Ring of `span` source rows, each with its runs of every length.
  std::vector<std::uint64_t> ring;
  // Runs of the powers of two below the longest chord, and the inverted source row.
  std::vector<std::uint64_t> scratch;
  Active erosion;
  Active dilation;
};
