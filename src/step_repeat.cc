#include "step_repeat.h"

#include <iterator>
#include <list>

#include "gerber.h"
#include "gerber_parse.h"
#include "object_block.h"

namespace {

/// More copies than this are refused: each costs a record, and no panel has as many.
constexpr long long kMaxCopies = 1 << 20;

int copyCount(Gerber& g, double count) {
  if (count >= 1) return truncateToInt(count);
  g.warning("step and repeat count below 1 taken as 1");
  return 1;
}

}  // namespace

void StepAndRepeat::open(Gerber& g, const char* text) {
  close(g);
  double counts[2] = {1, 1};
  double steps[2] = {0, 0};
  getNumberAfterChar(text, 'X', &counts[0], 1);
  getNumberAfterChar(text, 'Y', &counts[1], 1);
  getNumberAfterChar(text, 'I', &steps[0], 1);
  getNumberAfterChar(text, 'J', &steps[1], 1);
  countX = copyCount(g, counts[0]);
  countY = copyCount(g, counts[1]);
  if (static_cast<long long>(countX) * countY > kMaxCopies)
    throw InputError("step and repeat of more than " + std::to_string(kMaxCopies) + " copies");
  // Image pixels have y pointing down.
  stepX = steps[0] * g.dotsPerUnit() * g.scaleFactor[0];
  stepY = -steps[1] * g.dotsPerUnit() * g.scaleFactor[1];
  firstObject = g.polygons.size();
  isOpen = true;
}

void StepAndRepeat::close(Gerber& g) {
  if (!isOpen) return;
  isOpen = false;
  if (countX == 1 && countY == 1) return;  // one copy in place: the objects stay as made
  // A region left open would go on adding to a contour of the finished block.
  if (g.isPolygonFill) g.process_G_command(37);
  if (firstObject >= g.polygons.size()) return;
  std::list<Polygon> objects;
  objects.splice(objects.end(), g.polygons,
                 std::prev(g.polygons.end(), static_cast<long>(g.polygons.size() - firstObject)),
                 g.polygons.end());
  const std::shared_ptr<const ObjectBlock> block = finishBlock(std::move(objects));
  if (!block) return;
  checkCopies(*block, static_cast<double>(countX) * countY);
  // Each copy's offset is rounded on its own, so the steps do not add up rounding.
  for (int i = 0; i < countX; ++i) {
    for (int j = 0; j < countY; ++j) {
      g.polygons.push_back(placedCopy(block, roundHalfUp(i * stepX), roundHalfUp(j * stepY)));
    }
  }
}
