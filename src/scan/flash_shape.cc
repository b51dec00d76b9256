#include "scan/flash_shape.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "numeric.h"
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

/// The merged shapes of `records` replaced by their parts, where another input holds a
/// record of the other polarity (`othersDark`, `othersClear`).
void expandList(DrawingList& records, bool othersDark, bool othersClear) {
  const auto mixes = [&](const DrawRecord& p) {
    return isMergedShape(p) && (p.isPolarityDark ? othersClear : othersDark);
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
  struct Polarities {
    bool dark = false;
    bool clear = false;
  };
  std::vector<Polarities> held(lists.size());
  for (std::size_t i = 0; i < lists.size(); ++i)
    for (const DrawRecord& p : lists[i]) (p.isPolarityDark ? held[i].dark : held[i].clear) = true;

  // Each list is expanded on its own, from what the others hold: the lists go to threads
  // in turn.
  std::atomic<std::size_t> nextList{0};
  std::mutex failed;
  std::exception_ptr failure;
  const auto expandLists = [&] {
    try {
      for (std::size_t i; (i = nextList++) < lists.size();) {
        bool othersDark = false;
        bool othersClear = false;
        for (std::size_t j = 0; j < lists.size(); ++j) {
          if (j == i) continue;
          othersDark = othersDark || held[j].dark;
          othersClear = othersClear || held[j].clear;
        }
        expandList(lists[i], othersDark, othersClear);
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(failed);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < std::min<std::size_t>(threads, lists.size()); ++t) {
    try {
      helpers.emplace_back(expandLists);
    } catch (const std::system_error&) {
      break;  // the calling thread does the rest
    }
  }
  expandLists();
  for (std::thread& t : helpers) t.join();
  if (failure) std::rethrow_exception(failure);
}
