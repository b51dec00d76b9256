#include "raster/disc_opening.h"

#include <algorithm>

#include "fatal_error.h"
#include "numeric.h"

namespace {

/// out[i] = out[i] & (or |) the word i of `in` moved so that pixel x reads pixel x + s,
/// for every word i of the row and its guard, [lo, hi) from the row's pixel 0. Words
/// beyond [lo, hi) read as `outside`, which is what every plane holds that far out.
template <bool isAnd>
void combineShifted(std::uint64_t* out, const std::uint64_t* in, std::ptrdiff_t lo,
                    std::ptrdiff_t hi, std::int64_t s, std::uint64_t outside) {
  const auto q = static_cast<std::ptrdiff_t>(floorDiv(s, 64));
  const auto r = static_cast<unsigned>(s - 64 * static_cast<std::int64_t>(q));
  const auto at = [&](std::ptrdiff_t k) { return k >= lo && k < hi ? in[k] : outside; };
  const auto apply = [&](std::ptrdiff_t i, std::uint64_t w) {
    out[i] = isAnd ? out[i] & w : out[i] | w;
  };
  // Words i whose reads i + q and i + q + 1 both lie in [lo, hi).
  const std::ptrdiff_t first = std::clamp(lo - q, lo, hi);
  const std::ptrdiff_t last = std::clamp(hi - q - 1, first, hi);
  for (std::ptrdiff_t i = lo; i < first; ++i)
    apply(i, r == 0 ? at(i + q) : (at(i + q) << r) | (at(i + q + 1) >> (64 - r)));
  if (r == 0) {
    for (std::ptrdiff_t i = first; i < last; ++i) apply(i, in[i + q]);
  } else {
    for (std::ptrdiff_t i = first; i < last; ++i)
      apply(i, (in[i + q] << r) | (in[i + q + 1] >> (64 - r)));
  }
  for (std::ptrdiff_t i = last; i < hi; ++i)
    apply(i, r == 0 ? at(i + q) : (at(i + q) << r) | (at(i + q + 1) >> (64 - r)));
}

}  // namespace

DiscOpening::DiscOpening(const CheckDisc& disc, std::uint32_t width, int reach)
    : disc(disc), eroded(width, reach) {
  words = eroded.imageWords();
  guard = eroded.guardWords();
  stride = static_cast<std::size_t>(words + 2 * guard);
  for (const CheckDisc::Chord& c : disc.chords) {
    const int length = c.right - c.left + 1;
    auto at = std::find(lengths.begin(), lengths.end(), length);
    if (at == lengths.end()) at = lengths.insert(lengths.end(), length);
    lengthOf.push_back(static_cast<std::size_t>(at - lengths.begin()));
  }
  int powers = 1;
  while ((2 << (powers - 1)) <= disc.span) ++powers;
  try {
    ring.assign(static_cast<std::size_t>(disc.span) * lengths.size() * stride, 0);
    scratch.assign(static_cast<std::size_t>(powers + 1) * stride, 0);
    accumulator.assign(stride, 0);
  } catch (const std::bad_alloc&) {
    throw FatalError("cannot allocate memory");
  }
}

const std::uint64_t* DiscOpening::run(std::size_t slot, int chord) const {
  const std::size_t k = slot * lengths.size() + lengthOf[static_cast<std::size_t>(chord)];
  return ring.data() + k * stride + guard;
}

void DiscOpening::computeRuns(const std::uint64_t* rowBits, std::uint64_t flip,
                              std::uint64_t outside, bool isAnd, std::size_t slot) {
  // Power k of the scratch holds the runs of length 2^k; the row itself is power 0.
  std::uint64_t* base = scratchRow(0);
  for (std::ptrdiff_t i = -guard; i < words + guard; ++i) base[i] = rowBits[i] ^ flip;
  const int longest = *std::max_element(lengths.begin(), lengths.end());
  std::size_t k = 0;
  for (int length = 1; 2 * length <= longest; length *= 2, ++k) {
    std::uint64_t* next = scratchRow(k + 1);
    std::copy(scratchRow(k) - guard, scratchRow(k) + words + guard, next - guard);
    if (isAnd)
      combineShifted<true>(next, scratchRow(k), -guard, words + guard, length, outside);
    else
      combineShifted<false>(next, scratchRow(k), -guard, words + guard, length, outside);
  }
  for (std::size_t l = 0; l < lengths.size(); ++l) {
    // Two runs of the largest power of two at most the length, overlapping, cover it.
    std::size_t power = 0;
    while ((2 << power) <= lengths[l]) ++power;
    const int covered = 1 << power;
    const std::uint64_t* half = scratchRow(power);
    std::uint64_t* out = ring.data() + (slot * lengths.size() + l) * stride + guard;
    std::copy(half - guard, half + words + guard, out - guard);
    if (covered == lengths[l]) continue;
    if (isAnd)
      combineShifted<true>(out, half, -guard, words + guard, lengths[l] - covered, outside);
    else
      combineShifted<false>(out, half, -guard, words + guard, lengths[l] - covered, outside);
  }
}

void DiscOpening::open(const BitPlane& image, bool light, std::int64_t first, std::int64_t last,
                       BitPlane& opened) {
  const std::uint64_t flip = light ? ~std::uint64_t{0} : 0;
  const std::uint64_t outside = image.outsideWord() ^ flip;
  const auto span = static_cast<std::int64_t>(disc.span);
  const auto slot = [&](std::int64_t y) { return static_cast<std::size_t>(floorMod(y, span)); };
  const std::ptrdiff_t lo = -guard;
  const std::ptrdiff_t hi = words + guard;

  // The anchors whose disc lies in the class: every chord's run is all set.
  const std::int64_t erodedFirst = first - disc.lastRow();
  const std::int64_t erodedLast = last - disc.firstRow();
  eroded.resize(erodedFirst, static_cast<int>(erodedLast - erodedFirst + 1), outside != 0);
  for (std::int64_t s = erodedFirst + disc.firstRow(); s < erodedFirst + disc.lastRow(); ++s)
    computeRuns(image.row(s), flip, outside, true, slot(s));
  for (std::int64_t a = erodedFirst; a <= erodedLast; ++a) {
    const std::int64_t newest = a + disc.lastRow();
    computeRuns(image.row(newest), flip, outside, true, slot(newest));
    std::uint64_t* out = eroded.row(a);
    std::fill(out + lo, out + hi, ~std::uint64_t{0});
    for (std::size_t j = 0; j < disc.chords.size(); ++j) {
      const CheckDisc::Chord& c = disc.chords[j];
      combineShifted<true>(out, run(slot(a + c.dy), static_cast<int>(j)), lo, hi, c.left, outside);
    }
  }

  // Every pixel of a disc at such an anchor: some chord's run, reflected, meets one.
  for (std::int64_t e = first - disc.lastRow(); e < first - disc.firstRow(); ++e)
    computeRuns(eroded.row(e), 0, outside, false, slot(e));
  for (std::int64_t y = first; y <= last; ++y) {
    const std::int64_t newest = y - disc.firstRow();
    computeRuns(eroded.row(newest), 0, outside, false, slot(newest));
    std::uint64_t* out = opened.row(y);
    std::fill(out + lo, out + hi, std::uint64_t{0});
    for (std::size_t j = 0; j < disc.chords.size(); ++j) {
      const CheckDisc::Chord& c = disc.chords[j];
      combineShifted<false>(out, run(slot(y - c.dy), static_cast<int>(j)), lo, hi, -c.right,
                            outside);
    }
  }
}
