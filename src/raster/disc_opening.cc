#include "raster/disc_opening.h"

#include <algorithm>

#include "fatal_error.h"
#include "numeric.h"

namespace {

// Active runs of words this close are worked on as one: a call costs more than the words.
constexpr std::size_t kJoinedGap = 32;
// Words of a stretch of columns worked on at a time.
constexpr std::ptrdiff_t kTileWords = 256;

/// How a moved word w goes into out[i]: and-ed or or-ed into it, the same with in[i] in
/// place of out[i] (a step of the runs, which writes a row other than `in`), or alone.
enum class Put { AND, OR, AND_STEP, OR_STEP, MOVE };

template <Put put>
std::uint64_t putWord(std::uint64_t out, std::uint64_t own, std::uint64_t w) {
  if constexpr (put == Put::AND) return out & w;
  if constexpr (put == Put::OR) return out | w;
  if constexpr (put == Put::AND_STEP) return own & w;
  if constexpr (put == Put::OR_STEP) return own | w;
  return w;
}

/// The inner loop of combineShifted over n words, nothing aliased, so that it runs on
/// vectors: word i + q of `in` and the next, shifted by r bits, put into out[i].
template <Put put>
__attribute__((always_inline)) inline void shiftedWordsBody(std::uint64_t* __restrict out,
                                                            const std::uint64_t* __restrict in,
                                                            std::ptrdiff_t n, std::ptrdiff_t q,
                                                            unsigned r) {
  const std::uint64_t* __restrict read = in + q;
  if (r == 0) {
    for (std::ptrdiff_t i = 0; i < n; ++i) out[i] = putWord<put>(out[i], in[i], read[i]);
  } else {
    const unsigned back = 64 - r;
    for (std::ptrdiff_t i = 0; i < n; ++i)
      out[i] = putWord<put>(out[i], in[i], (read[i] << r) | (read[i + 1] >> back));
  }
}

// Out of line, where the compiler knows that nothing is aliased. Chosen by hand rather than
// by target_clones, whose start-up resolver the thread sanitizer's runtime cannot run.
template <Put put>
__attribute__((noinline, target("avx2"))) void shiftedWordsWide(std::uint64_t* __restrict out,
                                                                const std::uint64_t* __restrict in,
                                                                std::ptrdiff_t n, std::ptrdiff_t q,
                                                                unsigned r) {
  shiftedWordsBody<put>(out, in, n, q, r);
}

template <Put put>
__attribute__((noinline)) void shiftedWordsPlain(std::uint64_t* __restrict out,
                                                 const std::uint64_t* __restrict in,
                                                 std::ptrdiff_t n, std::ptrdiff_t q, unsigned r) {
  shiftedWordsBody<put>(out, in, n, q, r);
}

const bool hasAvx2 = __builtin_cpu_supports("avx2");

template <Put put>
void shiftedWords(std::uint64_t* out, const std::uint64_t* in, std::ptrdiff_t n, std::ptrdiff_t q,
                  unsigned r) {
  if (hasAvx2)
    shiftedWordsWide<put>(out, in, n, q, r);
  else
    shiftedWordsPlain<put>(out, in, n, q, r);
}

/// For the words i in [from, to) of a row whose words lie in [lo, hi) from its pixel 0:
/// puts word i of `in`, moved so that pixel x reads pixel x + s, into out[i]. Words beyond
/// [lo, hi) read as `outside`, which is what every plane holds that far out.
template <Put put>
void combineShifted(std::uint64_t* out, const std::uint64_t* in, std::ptrdiff_t lo,
                    std::ptrdiff_t hi, std::ptrdiff_t from, std::ptrdiff_t to, std::int64_t s,
                    std::uint64_t outside) {
  const auto q = static_cast<std::ptrdiff_t>(floorDiv(s, 64));
  const auto r = static_cast<unsigned>(s - 64 * static_cast<std::int64_t>(q));
  const auto at = [&](std::ptrdiff_t k) { return k >= lo && k < hi ? in[k] : outside; };
  const auto apply = [&](std::ptrdiff_t i) {
    const std::uint64_t w = r == 0 ? at(i + q) : (at(i + q) << r) | (at(i + q + 1) >> (64 - r));
    out[i] = putWord<put>(out[i], in[i], w);
  };
  // Words i whose reads i + q and i + q + 1 both lie in [lo, hi).
  const std::ptrdiff_t fastFrom = std::clamp(lo - q, from, to);
  const std::ptrdiff_t fastTo = std::clamp(hi - q - 1, fastFrom, to);
  for (std::ptrdiff_t i = from; i < fastFrom; ++i) apply(i);
  shiftedWords<put>(out + fastFrom, in + fastFrom, fastTo - fastFrom, q, r);
  for (std::ptrdiff_t i = fastTo; i < to; ++i) apply(i);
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
  std::size_t powers = 1;
  while ((2 << (powers - 1)) <= disc.span) ++powers;
  // A chord's run and its shift reach at most span + 1 pixels from the anchor.
  reachWords = static_cast<std::size_t>(ceilDiv(disc.span + 1, 64));
  runMargin = reachWords + powers + 1;
  try {
    ring.assign(static_cast<std::size_t>(disc.span) * lengths.size() * stride, 0);
    scratch.assign((powers + 1) * stride, 0);
  } catch (const std::bad_alloc&) {
    throw FatalError("cannot allocate memory");
  }
}

const std::uint64_t* DiscOpening::run(std::size_t slot, std::size_t chord) const {
  const std::size_t k = slot * lengths.size() + lengthOf[chord];
  return ring.data() + k * stride + guard;
}

template <typename Changed>
void DiscOpening::activeWords(std::int64_t from, std::int64_t to, int sign, const Changed& changed,
                              Active& active) const {
  const std::size_t bits = stride;
  active.out.assign(from, to, bits);
  const std::size_t setWords = active.out.setWords();
  std::vector<std::uint64_t> window(setWords);
  for (std::int64_t y = from; y <= to; ++y) {
    std::fill(window.begin(), window.end(), std::uint64_t{0});
    for (const CheckDisc::Chord& c : disc.chords)
      orSet(window.data(), changed(y + sign * c.dy), setWords);
    std::uint64_t* out = active.out.of(y);
    spreadSet(out, window.data(), setWords, reachWords);
    closeGaps(out, bits, kJoinedGap);
  }
  // A source row's runs are read by every output row whose disc holds it.
  const int low = sign > 0 ? disc.firstRow() : -disc.lastRow();
  const int high = sign > 0 ? disc.lastRow() : -disc.firstRow();
  active.source.assign(from + low, to + high, bits);
  for (std::int64_t s = from + low; s <= to + high; ++s) {
    std::fill(window.begin(), window.end(), std::uint64_t{0});
    for (std::int64_t y = std::max(from, s - high); y <= std::min(to, s - low); ++y)
      orSet(window.data(), active.out.of(y), setWords);
    spreadSet(active.source.of(s), window.data(), setWords, runMargin);
  }
}

void DiscOpening::computeRuns(const std::uint64_t* rowBits, std::uint64_t flip,
                              std::uint64_t outside, bool isAnd, std::size_t slot,
                              const std::uint64_t* need, Clip clip) {
  const std::ptrdiff_t lo = -guard, hi = words + guard;
  const int longest = *std::max_element(lengths.begin(), lengths.end());
  forEachRun(need, stride, [&](std::size_t b, std::size_t e) {
    const std::ptrdiff_t from = std::max(static_cast<std::ptrdiff_t>(b) + lo, clip.from);
    const std::ptrdiff_t to = std::min(static_cast<std::ptrdiff_t>(e) + lo, clip.to);
    if (from >= to) return;
    // Power k of the scratch holds the runs of length 2^k; the row itself is power 0.
    std::uint64_t* base = scratchRow(0);
    for (std::ptrdiff_t i = from; i < to; ++i) base[i] = rowBits[i] ^ flip;
    std::size_t level = 0;
    for (int length = 1; 2 * length <= longest; length *= 2, ++level) {
      if (isAnd)
        combineShifted<Put::AND_STEP>(scratchRow(level + 1), scratchRow(level), lo, hi, from, to,
                                      length, outside);
      else
        combineShifted<Put::OR_STEP>(scratchRow(level + 1), scratchRow(level), lo, hi, from, to,
                                     length, outside);
    }
    for (std::size_t l = 0; l < lengths.size(); ++l) {
      // Two runs of the largest power of two at most the length, overlapping, cover it.
      std::size_t power = 0;
      while ((2 << power) <= lengths[l]) ++power;
      const int covered = 1 << power;
      const std::uint64_t* half = scratchRow(power);
      std::uint64_t* out = ring.data() + (slot * lengths.size() + l) * stride + guard;
      if (covered == lengths[l]) {
        std::copy(half + from, half + to, out + from);
      } else if (isAnd) {
        combineShifted<Put::AND_STEP>(out, half, lo, hi, from, to, lengths[l] - covered, outside);
      } else {
        combineShifted<Put::OR_STEP>(out, half, lo, hi, from, to, lengths[l] - covered, outside);
      }
    }
  });
}

template <bool isAnd>
void DiscOpening::combine(std::uint64_t* out, const std::uint64_t* base, std::uint64_t flip,
                          const std::uint64_t* active, const std::vector<std::size_t>& slots,
                          const std::vector<std::int64_t>& shifts, std::uint64_t outside,
                          Clip clip) {
  const std::ptrdiff_t lo = -guard, hi = words + guard;
  std::ptrdiff_t copied = clip.from;
  const auto copyBase = [&](std::ptrdiff_t to) {
    for (std::ptrdiff_t i = copied; i < to; ++i) out[i] = base[i] ^ flip;
  };
  constexpr Put into = isAnd ? Put::AND : Put::OR;
  forEachRun(active, stride, [&](std::size_t b, std::size_t e) {
    const std::ptrdiff_t from = std::max(static_cast<std::ptrdiff_t>(b) + lo, clip.from);
    const std::ptrdiff_t to = std::min(static_cast<std::ptrdiff_t>(e) + lo, clip.to);
    if (from >= to) return;
    copyBase(from);
    combineShifted<Put::MOVE>(out, run(slots[0], 0), lo, hi, from, to, shifts[0], outside);
    for (std::size_t j = 1; j < slots.size(); ++j)
      combineShifted<into>(out, run(slots[j], j), lo, hi, from, to, shifts[j], outside);
    copied = to;
  });
  copyBase(clip.to);
}

void DiscOpening::open(const BitPlane& image, const RowWordSets& changes, bool light,
                       std::int64_t first, std::int64_t last, BitPlane& opened) {
  const std::uint64_t flip = light ? ~std::uint64_t{0} : 0;
  const std::uint64_t outside = image.outsideWord() ^ flip;
  const auto span = static_cast<std::int64_t>(disc.span);
  const auto slot = [&](std::int64_t y) { return static_cast<std::size_t>(floorMod(y, span)); };
  std::vector<std::size_t> slots(disc.chords.size());
  std::vector<std::int64_t> shifts(disc.chords.size());
  // The anchors whose disc lies in the class: every chord's run is all set.
  const std::int64_t erodedFirst = first - disc.lastRow();
  const std::int64_t erodedLast = last - disc.firstRow();
  eroded.resize(erodedFirst, static_cast<int>(erodedLast - erodedFirst + 1), outside != 0);
  activeWords(
      erodedFirst, erodedLast, 1, [&](std::int64_t s) { return changes.of(s); }, erosion);
  // Every pixel of a disc at such an anchor: some chord's run, reflected, meets one. The
  // erosion changes only where it was worked on.
  activeWords(
      first, last, -1, [&](std::int64_t e) { return erosion.out.of(e); }, dilation);

  // Both passes go through the band a stretch of columns at a time, so that the erosion
  // and the rings of runs stay in the cache. A stretch of the opening reads the erosion a
  // reach further, whose runs read a reach and their chain further still.
  const std::ptrdiff_t lo = -guard, hi = words + guard;
  const auto reach = static_cast<std::ptrdiff_t>(reachWords);
  const auto chain = static_cast<std::ptrdiff_t>(runMargin - reachWords);
  for (std::ptrdiff_t from = lo; from < hi; from += kTileWords) {
    const std::ptrdiff_t to = std::min(hi, from + kTileWords);
    const std::ptrdiff_t erodedFrom = std::max(lo, from - reach);
    const std::ptrdiff_t erodedTo = std::min(hi, to + reach + chain + 1);
    const Clip erosionRuns{std::max(lo, erodedFrom - reach),
                           std::min(hi, erodedTo + reach + chain)};
    const Clip erosionOut{erodedFrom, erodedTo};
    for (std::int64_t s = erodedFirst + disc.firstRow(); s < erodedFirst + disc.lastRow(); ++s)
      computeRuns(image.row(s), flip, outside, true, slot(s), erosion.source.of(s), erosionRuns);
    for (std::size_t j = 0; j < disc.chords.size(); ++j) shifts[j] = disc.chords[j].left;
    for (std::int64_t a = erodedFirst; a <= erodedLast; ++a) {
      const std::int64_t newest = a + disc.lastRow();
      computeRuns(image.row(newest), flip, outside, true, slot(newest), erosion.source.of(newest),
                  erosionRuns);
      for (std::size_t j = 0; j < disc.chords.size(); ++j) slots[j] = slot(a + disc.chords[j].dy);
      combine<true>(eroded.row(a), image.row(a + disc.firstRow()), flip, erosion.out.of(a), slots,
                    shifts, outside, erosionOut);
    }

    const Clip dilationRuns{std::max(lo, from - reach), std::min(hi, to + reach + chain)};
    const Clip dilationOut{from, to};
    for (std::int64_t e = first - disc.lastRow(); e < first - disc.firstRow(); ++e)
      computeRuns(eroded.row(e), 0, outside, false, slot(e), dilation.source.of(e), dilationRuns);
    for (std::size_t j = 0; j < disc.chords.size(); ++j) shifts[j] = -disc.chords[j].right;
    for (std::int64_t y = first; y <= last; ++y) {
      const std::int64_t newest = y - disc.firstRow();
      computeRuns(eroded.row(newest), 0, outside, false, slot(newest), dilation.source.of(newest),
                  dilationRuns);
      for (std::size_t j = 0; j < disc.chords.size(); ++j) slots[j] = slot(y - disc.chords[j].dy);
      combine<false>(opened.row(y), eroded.row(y - disc.lastRow()), 0, dilation.out.of(y), slots,
                     shifts, outside, dilationOut);
    }
  }
}
