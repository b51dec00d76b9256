#include "read/step_repeat.h"

#include <string>

#include "input_error.h"
#include "numeric.h"
#include "read/gerber_parse.h"

namespace {

/// More copies than this are refused: each costs a record, and no panel has as many.
constexpr long long kMaxCopies = 1 << 20;

int copyCount(const ReaderWarning& warning, double count) {
  if (count >= 1) return truncateToInt(count);
  warning("step and repeat count below 1 taken as 1");
  return 1;
}

}  // namespace

void StepAndRepeat::open(const char* text, double dotsPerUnit, const double scaleFactor[2]) {
  close();
  double counts[2] = {1, 1};
  double steps[2] = {0, 0};
  getNumberAfterChar(text, 'X', &counts[0], 1);
  getNumberAfterChar(text, 'Y', &counts[1], 1);
  getNumberAfterChar(text, 'I', &steps[0], 1);
  getNumberAfterChar(text, 'J', &steps[1], 1);
  countX = copyCount(objects.warning, counts[0]);
  countY = copyCount(objects.warning, counts[1]);
  if (static_cast<long long>(countX) * countY > kMaxCopies)
    throw InputError("step and repeat of more than " + std::to_string(kMaxCopies) + " copies");
  // Image pixels have y pointing down.
  stepX = steps[0] * dotsPerUnit * scaleFactor[0];
  stepY = -steps[1] * dotsPerUnit * scaleFactor[1];
  firstObject = objects.polygons.size();
  isOpen = true;
}

void StepAndRepeat::close() {
  if (!isOpen) return;
  isOpen = false;
  if (countX == 1 && countY == 1) return;  // one copy in place: the objects stay as made
  objects.closeRegion();
  DrawingList& polygons = objects.polygons;
  if (firstObject >= polygons.size()) return;
  const ShapeRef<const ObjectBlock> block = finishBlock(takeFrom(polygons, firstObject));
  if (!block) return;
  checkCopies(*block, static_cast<double>(countX) * countY);
  // Each copy's offset is rounded on its own, so the steps do not add up rounding.
  for (int i = 0; i < countX; ++i) {
    for (int j = 0; j < countY; ++j) {
      polygons.push_back(placedCopy(block, roundHalfUp(i * stepX), roundHalfUp(j * stepY)));
    }
  }
}
