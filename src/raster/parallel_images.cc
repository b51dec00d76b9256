#include "raster/parallel_images.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

void renderImagesInParallel(std::size_t count, unsigned threads,
                            const std::function<void(std::size_t)>& render) {
  // Only images above the lowest one that failed are skipped: those below are rendered
  // whenever they begin, so the lowest failure is the same whatever the timing.
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> lowestFailed{std::numeric_limits<std::size_t>::max()};
  std::vector<std::exception_ptr> failures(count);
  const auto work = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= count || i > lowestFailed.load()) return;
      try {
        render(i);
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
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // go on with the threads the system gave
    }
  }
  work();
  for (std::thread& worker : workers) worker.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}
