#include "read/undefined_variables.h"

#include <algorithm>
#include <climits>
#include <string>

namespace {

bool isStandardShape(PRIMITIVE primitive) {
  return primitive == STANDARD_CIRCLE || primitive == STANDARD_RECTANGLE ||
         primitive == STANDARD_ORBROUND || primitive == STANDARD_POLYGON;
}

/// The lowest and highest variable index at or above `assigned` that the trees read;
/// lowest stays above highest when there is none.
struct UnassignedRange {
  long long lowest;
  long long highest;
};

// Iterative, like evaluation: a long chain of operators must not exhaust the stack.
void widen(UnassignedRange& range, const NodeT* root, std::size_t assigned) {
  std::vector<const NodeT*> pending{root};
  while (!pending.empty()) {
    const NodeT* node = pending.back();
    pending.pop_back();
    switch (node->type) {
      case CONSTANT:
        break;
      case VAR: {
        const auto index = static_cast<unsigned>(node->arg1.varID);
        if (index >= assigned) {
          range.lowest = std::min<long long>(range.lowest, index);
          range.highest = std::max<long long>(range.highest, index);
        }
        break;
      }
      case OPNEG:
        pending.push_back(node->arg1.node);
        break;
      default:
        pending.push_back(node->arg1.node);
        pending.push_back(node->arg2.node);
        break;
    }
  }
}

// No real macro reads this many variables; one beyond is left to fail as unassigned.
constexpr long long kMaxPaddedVariables = 1 << 16;

}  // namespace

void readUndefinedVariablesAsZero(std::vector<double>& variables,
                                  const std::vector<const Aperture*>& templates,
                                  const ReaderWarning& warning) {
  const std::size_t assigned = variables.size();
  UnassignedRange range{LLONG_MAX, -1};
  for (const Aperture* templ : templates) {
    if (isStandardShape(templ->primitive)) continue;
    for (const NodeT* root : templ->parameter) widen(range, root, assigned);
  }
  if (range.lowest > range.highest) return;
  warning("undefined macro variable $" + std::to_string(range.lowest + 1) + " taken as 0");
  const long long padded = std::min(range.highest + 1, kMaxPaddedVariables);
  if (padded > static_cast<long long>(assigned))
    variables.resize(static_cast<std::size_t>(padded), 0.0);
}
