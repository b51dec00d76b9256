#include "raster/parallel_strips.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "output/strip_encoder.h"
#include "raster/strip_memory.h"

namespace {

// Two per thread: one being drawn while the other waits its turn to be written.
constexpr unsigned kStripsPerThread = 2;
// A worker draws a strip in bands of about this many bytes and encodes each band at once,
// while it is in cache; only the encoded strip is kept, so the memory per thread does not
// grow with the strip height.
constexpr std::size_t kBandBytes = std::size_t{1} << 20;

/// One strip on its way: what a worker needs to draw it and what it hands back.
struct StripTask {
  unsigned k = 0;
  std::vector<Polygon*> polygons;  // those covering a row of the strip, in activation order
  std::vector<unsigned char> encoded;
  std::uint64_t darkPixels = 0;
  bool done = false;
};

/// Worker threads drawing and encoding the tasks handed to them. Tasks are only touched by
/// the worker between submit and done, and by the calling thread otherwise; the mutex
/// orders the two. The first failure on any worker ends the run: the calling thread stops
/// waiting for earlier strips, and the workers leave their strips at the next band, so a
/// strip that would take long cannot keep a failed run going.
class StripWorkers {
 public:
  StripWorkers(const StripLayout& layout, bool countsDark, unsigned threads)
      : layout(layout), countsDark(countsDark), bands(threads) {
    // Allocated here, so that a failure is reported as the strip buffer's always was.
    for (StripBuffer& band : bands) band.allocate(layout.tiff.imageWidth, bandRows());
    for (unsigned i = 0; i < threads; ++i) {
      try {
        workers.emplace_back(&StripWorkers::work, this, std::ref(bands[i]));
      } catch (const std::system_error&) {
        break;  // run with the threads the system gave
      }
    }
  }

  ~StripWorkers() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    isAbandoned = true;
    workAvailable.notify_all();
    for (std::thread& t : workers) t.join();
  }

  StripWorkers(const StripWorkers&) = delete;
  StripWorkers& operator=(const StripWorkers&) = delete;

  std::size_t size() const { return workers.size(); }

  void submit(StripTask& task) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      task.done = false;
      queue.push_back(&task);
    }
    workAvailable.notify_one();
  }

  /// Waits until `task` is done or any task has failed; returns that failure, if any.
  std::exception_ptr waitFor(const StripTask& task) {
    std::unique_lock<std::mutex> lock(mutex);
    stripDone.wait(lock, [&] { return task.done || failure; });
    return failure;
  }

 private:
  std::uint32_t bandRows() const {
    // Rows coded against each other (Group 3 and 4) are encoded as whole strips.
    if (!layout.tiff.codesRowsAlone()) return layout.tiff.rowsPerStrip;
    const std::size_t rowBytes = (std::size_t{layout.tiff.imageWidth} + 7) / 8;
    return static_cast<std::uint32_t>(
        std::clamp<std::size_t>(kBandBytes / rowBytes, 1, layout.tiff.rowsPerStrip));
  }

  void work(StripBuffer& band) {
    StripEncoder encoder(layout.tiff);
    for (;;) {
      StripTask* task = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex);
        workAvailable.wait(lock, [&] { return stopping || !queue.empty(); });
        if (stopping) return;
        task = queue.front();
        queue.pop_front();
      }
      std::exception_ptr failed;
      try {
        draw(*task, band, encoder);
      } catch (...) {
        failed = std::current_exception();
        isAbandoned = true;
      }
      {
        const std::lock_guard<std::mutex> lock(mutex);
        if (failed && !failure) failure = failed;
        task->done = true;
      }
      stripDone.notify_all();
    }
  }

  void draw(StripTask& task, StripBuffer& band, StripEncoder& encoder) const {
    const std::int64_t top = layout.stripTop(task.k);
    RowPainter painter(task.polygons, false, layout.xOffset, layout.tiff.imageWidth,
                       layout.isPolarityDark);
    painter.startAt(top);
    const std::uint32_t lines = layout.linesOf(task.k);
    const std::uint32_t rows = bandRows();
    task.encoded.clear();
    task.darkPixels = 0;
    for (std::uint32_t done = 0; done < lines && !isAbandoned; done += rows) {
      const std::uint32_t count = std::min(rows, lines - done);
      drawRows(painter, layout, top + done, count, band);
      if (countsDark) task.darkPixels += band.countDarkPixels(count);
      encoder.encode(band, count, task.encoded);
    }
  }

  const StripLayout& layout;
  const bool countsDark;
  std::mutex mutex;
  std::condition_variable workAvailable;
  std::condition_variable stripDone;
  std::deque<StripTask*> queue;
  bool stopping = false;
  std::exception_ptr failure;  // the first failure of any task
  // Read between bands without the mutex: once set, no strip is wanted any more.
  std::atomic<bool> isAbandoned{false};
  std::vector<StripBuffer> bands;  // one per worker
  std::vector<std::thread> workers;
};

/// Hands out the polygons of each strip in turn: keeps those that reach the strip and
/// prepares the ones that start in it.
class PolygonDealer {
 public:
  PolygonDealer(const std::vector<Polygon*>& polygons, const StripLayout& layout)
      : polygons(polygons), layout(layout) {}

  /// Fills `task` for strip k; strips are dealt in increasing k.
  void deal(unsigned k, StripTask& task) {
    const std::int64_t top = layout.stripTop(k);
    const std::int64_t bottom =
        std::min(top + std::int64_t{layout.tiff.rowsPerStrip} - 1, layout.lastRow);
    live.erase(
        std::remove_if(live.begin(), live.end(), [&](const Polygon* p) { return p->maxy < top; }),
        live.end());
    for (; next < polygons.size() && polygons[next]->miny <= bottom; ++next) {
      polygons[next]->initialiseScan(false);
      live.push_back(polygons[next]);
    }
    task.k = k;
    task.polygons.assign(live.begin(), live.end());
  }

 private:
  const std::vector<Polygon*>& polygons;
  const StripLayout& layout;
  std::size_t next = 0;
  std::vector<Polygon*> live;  // prepared, and not finished above the current strip
};

}  // namespace

unsigned defaultJobs(std::size_t stripBytes) {
  return jobsWithinMemory(stripBytes, std::max(1u, std::thread::hardware_concurrency()));
}

unsigned jobsWithinMemory(std::size_t stripBytes, unsigned wanted) {
  const std::uint64_t memory = physicalMemoryBytes();
  if (memory == 0) return wanted;
  const double quarter = static_cast<double>(memory) / 4;
  // Every strip in flight holds its encoding, taken as large as the strip; every thread
  // its band and the band's encoding.
  const double perThread = static_cast<double>(stripBytes) * kStripsPerThread + 2.0 * kBandBytes;
  return static_cast<unsigned>(std::clamp(quarter / perThread, 1.0, static_cast<double>(wanted)));
}

bool renderStripsInParallel(const std::vector<Polygon*>& polygons, const StripLayout& layout,
                            unsigned jobs, bool countsDark, TiffFile& tif,
                            const StripWritten& written) {
  const unsigned count = layout.stripCount();
  std::vector<StripTask> slots(std::min<std::size_t>(std::size_t{kStripsPerThread} * jobs, count));
  StripWorkers workers(layout, countsDark, jobs);
  if (workers.size() == 0) return false;

  PolygonDealer dealer(polygons, layout);
  unsigned dealt = 0;
  std::exception_ptr dealFailure;
  for (unsigned k = 0; k < count; ++k) {
    for (; !dealFailure && dealt < count && dealt - k < slots.size(); ++dealt) {
      StripTask& task = slots[dealt % slots.size()];
      try {
        dealer.deal(dealt, task);
      } catch (...) {
        dealFailure = std::current_exception();
        break;
      }
      workers.submit(task);
    }
    if (k == dealt) std::rethrow_exception(dealFailure);
    StripTask& task = slots[k % slots.size()];
    if (const std::exception_ptr failure = workers.waitFor(task)) std::rethrow_exception(failure);
    tif.writeRawStrip(k, task.encoded.data(), task.encoded.size());
    written(k, layout.linesOf(k), task.darkPixels);
  }
  return true;
}
