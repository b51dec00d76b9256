#include "raster/parallel_strips.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "raster/polygon_dealer.h"
#include "raster/strip_memory.h"

namespace {

// Two per thread: one being drawn while the other waits its turn to be written.
constexpr unsigned kStripsPerThread = 2;
// A worker draws a strip in bands of about this many bytes and encodes each band at once,
// while it is in cache; only the encoded strip is kept, so the memory per thread does not
// grow with the strip height.
constexpr std::size_t kBandBytes = std::size_t{1} << 18;
// Each band is encoded on its own, at a cost of its own: wide rows keep bands of this many.
constexpr std::size_t kMinBandRows = 32;

/// One piece of work on its way: what a worker needs and what it hands back. `k` is an
/// output strip, a band of tiles or a piece of the turned image, as the job says.
struct StripTask {
  unsigned k = 0;
  std::vector<const DrawRecord*> polygons;  // those covering a row drawn, in activation order
  std::vector<unsigned char> encoded;
  // Of a turned piece: where the encoding of each of its output strips ends in `encoded`.
  std::vector<std::size_t> stripEnds;
  std::uint64_t darkPixels = 0;
  bool done = false;
};

/// What one worker thread keeps from task to task.
struct WorkerState {
  StripBuffer band;
  std::unique_ptr<RowEncoder> encoder;
  std::unique_ptr<BandHolder> holder;
  std::unique_ptr<PieceTurner> turner;
  std::vector<std::size_t> bandEnds;
  std::vector<unsigned char> joined;
};

using Job = std::function<void(StripTask&, WorkerState&)>;

/// Worker threads running the job on the tasks handed to them, or the calling thread when
/// there are none. Tasks are only touched by the worker between submit and done, and by
/// the calling thread otherwise; the mutex orders the two. The first failure on any
/// worker ends the run: the calling thread stops waiting for earlier tasks, and the
/// workers leave theirs at the next band (isAbandoned), so a task that would take long
/// cannot keep a failed run going.
class StripWorkers {
 public:
  /// One thread per state but the first, which without threads is the calling thread's.
  StripWorkers(std::vector<WorkerState>& states, unsigned threads) : states(states) {
    for (unsigned i = 0; i < threads; ++i) {
      try {
        workers.emplace_back(&StripWorkers::work, this, std::ref(states[i]));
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

  /// Set once no task is wanted any more; read between bands without the mutex.
  bool abandoned() const { return isAbandoned; }

  StripWorkers(const StripWorkers&) = delete;
  StripWorkers& operator=(const StripWorkers&) = delete;

  std::size_t size() const { return std::max<std::size_t>(workers.size(), 1); }

  /// Sets what the workers do; only between tasks, when none is queued or running.
  void setJob(Job j) {
    const std::lock_guard<std::mutex> lock(mutex);
    job = std::move(j);
  }

  void submit(StripTask& task) {
    if (workers.empty()) {
      run(task, states[0]);
      task.done = true;
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex);
      task.done = false;
      queue.push_back(&task);
    }
    workAvailable.notify_one();
  }

  /// Drops the tasks not yet started and waits for the running ones to leave theirs: the
  /// run ends, and its tasks go with it.
  void abandon() {
    isAbandoned = true;
    std::unique_lock<std::mutex> lock(mutex);
    queue.clear();
    stripDone.wait(lock, [&] { return running == 0; });
  }

  /// Waits until `task` is done or any task has failed; returns that failure, if any.
  std::exception_ptr waitFor(const StripTask& task) {
    std::unique_lock<std::mutex> lock(mutex);
    stripDone.wait(lock, [&] { return task.done || failure; });
    return failure;
  }

 private:
  void run(StripTask& task, WorkerState& state) {
    std::exception_ptr failed;
    try {
      job(task, state);
    } catch (...) {
      failed = std::current_exception();
      isAbandoned = true;
    }
    const std::lock_guard<std::mutex> lock(mutex);
    if (failed && !failure) failure = failed;
  }

  void work(WorkerState& state) {
    for (;;) {
      StripTask* task = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex);
        workAvailable.wait(lock, [&] { return stopping || !queue.empty(); });
        if (stopping) return;
        task = queue.front();
        queue.pop_front();
        ++running;
      }
      run(*task, state);
      {
        const std::lock_guard<std::mutex> lock(mutex);
        task->done = true;
        --running;
      }
      stripDone.notify_all();
    }
  }

  std::vector<WorkerState>& states;
  Job job;
  std::mutex mutex;
  std::condition_variable workAvailable;
  std::condition_variable stripDone;
  std::deque<StripTask*> queue;
  unsigned running = 0;  // tasks taken by workers and not yet done
  bool stopping = false;
  std::exception_ptr failure;  // the first failure of any task
  std::atomic<bool> isAbandoned{false};
  std::vector<std::thread> workers;
};

/// Strips drawn, oriented and encoded: the run of renderStripsInParallel.
class StripPipeline {
 public:
  StripPipeline(const DrawingList& polygons, const StripLayout& layout, const StripOutput& output,
                unsigned jobs, bool countsDark)
      : polygons(polygons),
        layout(layout),
        output(output),
        countsDark(countsDark),
        bytesPerRow((std::size_t{layout.tiff.imageWidth} + 7) / 8),
        states(std::max(jobs, 1u)) {
    // Allocated here, so that a failure is reported as the strip buffer's always was, but
    // first written by the worker that fills its rows: bands of wide rows coded whole
    // are large, and zeroing them all here would keep the workers waiting.
    for (WorkerState& state : states) {
      state.band.allocateUnset(layout.tiff.imageWidth, bandRows());
      state.encoder = output.sink.newEncoder();
      if (output.orientation.swapAxes) {
        state.holder = std::make_unique<BandHolder>(*output.grid, output.orientation.flipY);
        state.turner = std::make_unique<PieceTurner>(*output.grid, layout.background());
      }
    }
  }

  void run(const StripWritten& written) {
    StripWorkers workers(states, states.size() > 1 ? static_cast<unsigned>(states.size()) : 0);
    running = &workers;
    if (output.orientation.swapAxes)
      runTurned(workers, written);
    else
      runDirect(workers, written);
  }

 private:
  std::uint32_t bandRows() const {
    // Rows coded against each other (Group 3 and 4) are encoded from the top down: a strip
    // drawn bottom up is encoded whole.
    if (!output.orientation.swapAxes && !output.sink.codesRowsAlone() && output.orientation.flipY)
      return layout.tiff.rowsPerStrip;
    return static_cast<std::uint32_t>(std::clamp<std::size_t>(
        std::max(kBandBytes / bytesPerRow, kMinBandRows), 1, layout.tiff.rowsPerStrip));
  }

  /// Strips of the output image drawn as such: a mirror of either line, or both.
  void runDirect(StripWorkers& workers, const StripWritten& written) {
    const bool flipY = output.orientation.flipY;
    PolygonDealer dealer(polygons, flipY);
    workers.setJob([this](StripTask& task, WorkerState& state) { drawStrip(task, state); });
    runTasks(
        workers, layout.stripCount(),
        [&](unsigned k, StripTask& task) {
          const std::int64_t first = drawnRow(k);
          dealer.deal(first, first + layout.linesOf(k) - 1, task.polygons);
        },
        [&](unsigned k, StripTask& task) {
          output.sink.write(k, task.encoded.data(), task.encoded.size());
          written(k, layout.linesOf(k), task.darkPixels);
        });
  }

  /// The quarter turns: the drawn image held in tiles, then the output turned from them.
  void runTurned(StripWorkers& workers, const StripWritten& written) {
    const TileGrid& grid = *output.grid;
    {
      PolygonDealer dealer(polygons, output.orientation.flipY);
      workers.setJob([this](StripTask& task, WorkerState& state) { holdBand(task, state); });
      // Strips as drawn are told as their rows are held, with the dark pixels since.
      unsigned told = 0;
      std::uint64_t dark = 0;
      runTasks(
          workers, grid.bands(),
          [&](unsigned b, StripTask& task) {
            const std::int64_t top = bandTop(b);
            dealer.deal(top, top + grid.rowsOf(b) - 1, task.polygons);
          },
          [&](unsigned b, StripTask& task) {
            dark += task.darkPixels;
            const std::uint64_t held = std::uint64_t{b} * grid.bandRows + grid.rowsOf(b);
            for (; told < layout.stripCount() &&
                   std::uint64_t{layout.tiff.rowsPerStrip} * told + layout.linesOf(told) <= held;
                 ++told) {
              written(told, layout.linesOf(told), dark);
              dark = 0;
            }
          });
    }
    workers.setJob([this](StripTask& task, WorkerState& state) { turnPiece(task, state); });
    runTasks(
        workers, grid.pieces(), [](unsigned, StripTask&) {},
        [&](unsigned p, StripTask& task) {
          std::size_t from = 0;
          for (unsigned j = 0; j < task.stripEnds.size(); ++j) {
            output.sink.write(grid.firstStripOf(p) + j, task.encoded.data() + from,
                              task.stripEnds[j] - from);
            from = task.stripEnds[j];
          }
        });
  }

  /// Hands out tasks 0 .. count - 1, `deal` filling each on the calling thread, and
  /// `take`s them back in order; a failure of either surfaces in that order.
  template <class Deal, class Take>
  void runTasks(StripWorkers& workers, unsigned count, Deal deal, Take take) {
    std::vector<StripTask> slots(
        std::min<std::size_t>(std::size_t{kStripsPerThread} * workers.size(), count));
    unsigned dealt = 0;
    std::exception_ptr dealFailure;
    // A failure leaves this function with workers still drawing their tasks: they must have
    // left them before the tasks go.
    struct Abandon {
      StripWorkers& workers;
      ~Abandon() {
        if (std::uncaught_exceptions() > 0) workers.abandon();
      }
    } abandonOnFailure{workers};
    for (unsigned k = 0; k < count; ++k) {
      for (; !dealFailure && dealt < count && dealt - k < slots.size(); ++dealt) {
        StripTask& task = slots[dealt % slots.size()];
        task.k = dealt;
        try {
          deal(dealt, task);
        } catch (...) {
          dealFailure = std::current_exception();
          break;
        }
        workers.submit(task);
      }
      if (k == dealt) std::rethrow_exception(dealFailure);
      StripTask& task = slots[k % slots.size()];
      if (const std::exception_ptr failure = workers.waitFor(task)) std::rethrow_exception(failure);
      take(k, task);
    }
  }

  /// The drawn pixel row of the first row that output strip k is drawn from.
  std::int64_t drawnRow(unsigned k) const {
    if (!output.orientation.flipY) return layout.stripTop(k);
    const std::uint64_t below = std::uint64_t{layout.tiff.rowsPerStrip} * k + layout.linesOf(k);
    return layout.topRow + static_cast<std::int64_t>(layout.tiff.imageHeight - below);
  }

  RowPainter painterFor(StripTask& task, std::int64_t top) const {
    RowPainter painter(task.polygons, false, layout.xOffset, layout.tiff.imageWidth,
                       layout.isPolarityDark, output.orientation.flipX);
    painter.startAt(top);
    return painter;
  }

  /// Output strip k: its rows drawn band by band from the top; with a flip about the
  /// horizontal line each band's rows are reversed and the bands joined bottom first.
  void drawStrip(StripTask& task, WorkerState& state) const {
    const bool flipY = output.orientation.flipY;
    const std::int64_t top = drawnRow(task.k);
    RowPainter painter = painterFor(task, top);
    const std::uint32_t lines = layout.linesOf(task.k);
    const std::uint32_t rows = bandRows();
    StripBuffer& band = state.band;
    task.encoded.clear();
    task.darkPixels = 0;
    state.bandEnds.clear();
    for (std::uint32_t done = 0; done < lines && !running->abandoned(); done += rows) {
      const std::uint32_t count = std::min(rows, lines - done);
      drawRows(painter, layout, top + done, count, band);
      if (flipY) reverseRows(band.bitmap.data(), bytesPerRow, count);
      if (countsDark) task.darkPixels += band.countDarkPixels(count);
      if (output.observer)
        output.observer->rowsFinished(task.k, flipY ? lines - done - count : done,
                                      band.bitmap.data(), bytesPerRow, count);
      state.encoder->encodePiece(band.bitmap.data(), bytesPerRow, count, done == 0,
                                 done + count == lines, task.encoded);
      // The encoding of a strip is held until its turn to be written, with many others:
      // room for the rest of the strip at the first band's rate keeps it from doubling
      // band after band, which would hold twice its size.
      if (done == 0 && count < lines)
        task.encoded.reserve(task.encoded.size() / count * lines + task.encoded.size() / 8);
      state.bandEnds.push_back(task.encoded.size());
    }
    if (!flipY || state.bandEnds.size() < 2) return;
    state.joined.clear();
    for (std::size_t i = state.bandEnds.size(); i-- > 0;) {
      const std::size_t from = i == 0 ? 0 : state.bandEnds[i - 1];
      state.joined.insert(state.joined.end(), task.encoded.begin() + from,
                          task.encoded.begin() + state.bandEnds[i]);
    }
    task.encoded.swap(state.joined);
  }

  /// The drawn pixel row of the first row of band b of the tiles, which are flipped with
  /// the image.
  std::int64_t bandTop(unsigned b) const {
    const TileGrid& grid = *output.grid;
    const std::uint64_t above = std::uint64_t{b} * grid.bandRows;
    if (!output.orientation.flipY) return layout.topRow + static_cast<std::int64_t>(above);
    return layout.topRow +
           static_cast<std::int64_t>(layout.tiff.imageHeight - above - grid.rowsOf(b));
  }

  /// Band b of the tiles: its rows drawn and coded into the held image.
  void holdBand(StripTask& task, WorkerState& state) const {
    const TileGrid& grid = *output.grid;
    const std::int64_t top = bandTop(task.k);
    RowPainter painter = painterFor(task, top);
    const std::uint32_t lines = grid.rowsOf(task.k);
    const std::uint32_t rows = bandRows();
    task.darkPixels = 0;
    for (std::uint32_t done = 0; done < lines && !running->abandoned(); done += rows) {
      const std::uint32_t count = std::min(rows, lines - done);
      drawRows(painter, layout, top + done, count, state.band);
      if (countsDark) task.darkPixels += state.band.countDarkPixels(count);
      state.holder->append(state.band.bitmap.data(), bytesPerRow, count);
    }
    state.holder->finish(task.k, *output.held);
  }

  /// Piece p of the turned image: its rows built from the tiles, its strips encoded.
  void turnPiece(StripTask& task, WorkerState& state) const {
    const TileGrid& grid = *output.grid;
    const unsigned char* rows = state.turner->turn(task.k, *output.held);
    const std::size_t rowBytes = state.turner->bytesPerRow();
    task.encoded.clear();
    task.stripEnds.clear();
    const unsigned first = grid.firstStripOf(task.k);
    const std::uint64_t pieceTop = std::uint64_t{task.k} * grid.pieceColumns;
    for (unsigned j = first; j < first + grid.stripsOf(task.k); ++j) {
      const std::uint64_t stripTop = std::uint64_t{j} * grid.outputRowsPerStrip;
      const auto lines = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(grid.outputRowsPerStrip, grid.width - stripTop));
      const unsigned char* strip = rows + (stripTop - pieceTop) * rowBytes;
      if (output.observer) output.observer->rowsFinished(j, 0, strip, rowBytes, lines);
      state.encoder->encode(strip, rowBytes, lines, task.encoded);
      task.stripEnds.push_back(task.encoded.size());
    }
  }

  const DrawingList& polygons;
  const StripLayout& layout;
  const StripOutput& output;
  const bool countsDark;
  const std::size_t bytesPerRow;
  std::vector<WorkerState> states;
  const StripWorkers* running = nullptr;
};

}  // namespace

unsigned defaultJobs(std::size_t stripBytes) {
  return jobsWithinMemory(stripBytes, std::max(1u, std::thread::hardware_concurrency()));
}

unsigned jobsWithinMemory(std::size_t stripBytes, unsigned wanted) {
  // Every strip in flight holds its encoding, taken as large as the strip; every thread
  // its band and the band's encoding.
  return threadsWithinMemory(static_cast<double>(stripBytes) * kStripsPerThread + 2.0 * kBandBytes,
                             wanted);
}

void renderStripsInParallel(const DrawingList& polygons, const StripLayout& layout,
                            const StripOutput& output, unsigned jobs, bool countsDark,
                            const StripWritten& written) {
  StripPipeline(polygons, layout, output, jobs, countsDark).run(written);
}
