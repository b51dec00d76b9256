#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

/// Calls work(i) for every i below `count` on up to `threads` threads, the calling one
/// among them, which take the indices in order, and returns when every call has returned.
/// After a call throws, indices not yet begun above it are skipped, and the exception of
/// the lowest i that threw is rethrown here, so that which failure a run reports does not
/// depend on timing. When the system gives fewer threads, those it gave do the rest.
template <class Work>
void forEachInParallel(std::size_t count, unsigned threads, const Work& work) {
  // Only indices above the lowest one that failed are skipped: those below are done
  // whenever they begin, so the lowest failure is the same whatever the timing.
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> lowestFailed{std::numeric_limits<std::size_t>::max()};
  std::vector<std::exception_ptr> failures(count);
  const auto take = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= count || i > lowestFailed.load()) return;
      try {
        work(i);
      } catch (...) {
        failures[i] = std::current_exception();
        std::size_t lowest = lowestFailed.load();
        while (i < lowest && !lowestFailed.compare_exchange_weak(lowest, i)) {
        }
      }
    }
  };
  std::vector<std::thread> workers;
  const std::size_t wanted = std::min<std::size_t>(threads, count);
  for (std::size_t t = 1; t < wanted; ++t) {
    try {
      workers.emplace_back(take);
    } catch (const std::system_error&) {
      break;  // go on with the threads the system gave
    }
  }
  take();
  for (std::thread& worker : workers) worker.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}
