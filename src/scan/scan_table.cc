#include "scan/scan_table.h"

#include <atomic>
#include <new>

#include "scan/centre_sampling.h"

namespace {

// Entries (rows plus x values) that later tables may still store.
std::atomic<std::size_t> prescanBudgetLeft{kDefaultPrescanBudget};

}  // namespace

// Here, where the sub-pixel outline it may hold is complete.
ScanTable::ScanTable() = default;
ScanTable::~ScanTable() = default;

void resetPrescanBudget(std::size_t entries) {
  prescanBudgetLeft.store(entries);
}

void chargePrescanBudget(std::size_t entries) {
  std::size_t left = prescanBudgetLeft.load();
  do {
    if (entries > left) throw std::bad_alloc();
  } while (!prescanBudgetLeft.compare_exchange_weak(left, left - entries));
}

void refundPrescanBudget(std::size_t entries) {
  prescanBudgetLeft.fetch_add(entries);
}

std::size_t prescanBudget() {
  return prescanBudgetLeft.load();
}
