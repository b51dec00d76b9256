#include "scan/flash_shape.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "numeric.h"
#include "parallel_for.h"
#include "scan/transparent_holes.h"

namespace {

bool isMergedShape(const DrawRecord& p) {
  return p.isPrescanned() && p.table().polygonCount > 1 && p.table().composedOf;
}

/// The parts of merged shape `shape`, placed, numbered and coloured as the flash placed it.
void appendPartsOf(const DrawRecord& shape, DrawingList& out) {
  int number = shape.number;
  for (const DrawRecord& part : *shape.table().composedOf) {
    DrawRecord& placed = out.emplace_back(part);
    placed.xOffset = saturatingAdd(part.xOffset, shape.xOffset);
    placed.yOffset = saturatingAdd(part.yOffset, shape.yOffset);
    placed.minx = saturatingAdd(placed.minx, placed.xOffset);
    placed.maxx = saturatingAdd(placed.maxx, placed.xOffset);
    placed.miny = saturatingAdd(placed.miny, placed.yOffset);
    placed.maxy = saturatingAdd(placed.maxy, placed.yOffset);
    placed.number = number++;
    placed.isPolarityDark = shape.isPolarityDark;
  }
}

}  // namespace

bool isMergeable(const DrawRecord& p) {
  return p.isPolarityDark && p.isPrescanned();
}

DrawRecord mergedFlashShape(DrawingList parts) {
  parts.erase(std::remove_if(parts.begin(), parts.end(),
                             [](const DrawRecord& p) { return p.drawsNothing(); }),
              parts.end());
  if (parts.empty()) return DrawRecord();
  if (parts.size() == 1) return std::move(parts.front());

  // Bounds of the parts, not of the pixels: the image is sized by them as it would be by
  // the parts themselves.
  int miny = 0;
  int maxy = 0;
  ShapeRef<ScanTable> table = composedRows(parts, miny, maxy);
  int minx = INT_MAX;
  int maxx = INT_MIN;
  for (const DrawRecord& p : parts) {
    minx = std::min(minx, saturatingAdd(p.minx, p.xOffset));
    maxx = std::max(maxx, saturatingAdd(p.maxx, p.xOffset));
  }
  table->polygonCount = static_cast<int>(parts.size());
  table->composedOf = std::make_shared<const DrawingList>(std::move(parts));
  return tableRecord(std::move(table), minx, miny, maxx, maxy);
}

namespace {

/// The numbers of a run's records, one bit each: those of the records that a merged shape
/// of each polarity cannot be drawn across.
struct Crossings {
  /// Clear records and placed blocks: a dark shape's parts drawn around one of them do not
  /// give the union.
  std::vector<std::uint64_t> ofDark;
  /// Dark records and placed blocks, for a clear shape.
  std::vector<std::uint64_t> ofClear;

  /// True when a record that `shape` cannot be drawn across takes one of its numbers.
  bool cross(const DrawRecord& shape) const {
    const std::vector<std::uint64_t>& bits = shape.isPolarityDark ? ofDark : ofClear;
    const auto last = std::int64_t{shape.number} + shape.polygonCount() - 1;
    for (std::int64_t n = shape.number; n <= last; ++n) {
      const auto word = static_cast<std::size_t>(n >> 6);
      if (word < bits.size() && (bits[word] >> (n & 63) & 1) != 0) return true;
    }
    return false;
  }
};

void setNumbers(std::vector<std::uint64_t>& bits, const DrawRecord& r) {
  const auto last = std::int64_t{r.number} + r.polygonCount() - 1;
  if (r.number < 0 || last < r.number) return;
  const auto words = static_cast<std::size_t>(last >> 6) + 1;
  if (bits.size() < words) bits.resize(words, 0);
  for (std::int64_t n = r.number; n <= last; ++n)
    bits[static_cast<std::size_t>(n >> 6)] |= std::uint64_t{1} << (n & 63);
}

/// What one list holds: whether it has records of each polarity, and their numbers.
struct ListContents {
  bool dark = false;
  bool clear = false;
  Crossings crossings;
};

ListContents contentsOf(const DrawingList& records) {
  ListContents held;
  for (const DrawRecord& p : records) {
    (p.isPolarityDark ? held.dark : held.clear) = true;
    const bool isBlock = p.kind == DrawKind::Block;
    if (!p.isPolarityDark || isBlock) setNumbers(held.crossings.ofDark, p);
    if (p.isPolarityDark || isBlock) setNumbers(held.crossings.ofClear, p);
  }
  return held;
}

void addBits(std::vector<std::uint64_t>& to, const std::vector<std::uint64_t>& from) {
  if (to.size() < from.size()) to.resize(from.size(), 0);
  for (std::size_t w = 0; w < from.size(); ++w) to[w] |= from[w];
}

/// The merged shapes of `records` replaced by their parts, where another input holds a
/// record of the other polarity (`othersDark`, `othersClear`) and some input a record that
/// the shape cannot be drawn across within its numbers (`crossings`).
void expandList(DrawingList& records, bool othersDark, bool othersClear,
                const Crossings& crossings) {
  const auto mixes = [&](const DrawRecord& p) {
    return isMergedShape(p) && (p.isPolarityDark ? othersClear : othersDark) && crossings.cross(p);
  };
  if (std::none_of(records.begin(), records.end(), mixes)) return;
  DrawingList kept;
  DrawingList parts;
  for (DrawRecord& p : records) {
    if (mixes(p)) {
      appendPartsOf(p, parts);
    } else {
      kept.push_back(std::move(p));
    }
  }
  // Numbers follow the order of creation and no two are equal (a merged shape holds those
  // of its parts), so the list, sorted by miny stably, is sorted by miny and number: the
  // parts, sorted so, merge into the place a stable sort by miny gave them when the file
  // was read.
  const auto before = [](const DrawRecord& a, const DrawRecord& b) {
    return a.miny < b.miny || (a.miny == b.miny && a.number < b.number);
  };
  std::sort(parts.begin(), parts.end(), before);
  records.clear();
  std::merge(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()),
             std::make_move_iterator(parts.begin()), std::make_move_iterator(parts.end()),
             std::back_inserter(records), before);
}

}  // namespace

void expandMergedFlashes(std::vector<DrawingList>& lists, unsigned threads) {
  if (lists.size() < 2) return;  // nothing from another input comes between parts
  std::vector<ListContents> held(lists.size());
  forEachInParallel(lists.size(), threads, [&](std::size_t i) { held[i] = contentsOf(lists[i]); });
  // A list's own records never take the numbers of its merged shapes, so the numbers of
  // every list together say what crosses a shape.
  Crossings crossings;
  for (ListContents& h : held) {
    addBits(crossings.ofDark, h.crossings.ofDark);
    addBits(crossings.ofClear, h.crossings.ofClear);
    h.crossings = {};
  }
  forEachInParallel(lists.size(), threads, [&](std::size_t i) {
    bool othersDark = false;
    bool othersClear = false;
    for (std::size_t j = 0; j < lists.size(); ++j) {
      if (j == i) continue;
      othersDark = othersDark || held[j].dark;
      othersClear = othersClear || held[j].clear;
    }
    expandList(lists[i], othersDark, othersClear, crossings);
  });
}
