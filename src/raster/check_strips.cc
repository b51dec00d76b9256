#include "raster/check_strips.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "numeric.h"
#include "raster/bit_plane.h"
#include "raster/disc_opening.h"
#include "raster/open_parts.h"
#include "raster/residue_parts.h"
#include "raster/strip_memory.h"
#include "raster/word_changes.h"

namespace {

// A band's planes hold about this many bytes, unless the halo asks for more rows.
constexpr std::size_t kBandBytes = std::size_t{1} << 20;
// A band has at least this many times the rows of its halo, so that drawing the halo
// again costs a fraction of the band.
constexpr std::uint32_t kBandsPerHalo = 4;
// Bands done ahead of the one being joined, per thread.
constexpr unsigned kBandsAheadPerThread = 4;

/// Where the bands lie, and what surrounds the rows of each.
struct BandLayout {
  std::uint32_t height;
  std::uint32_t rows;  // per band
  int halo;            // image rows drawn beyond a band
  int partReach;       // rows of the opening needed beyond a band

  unsigned count() const { return static_cast<unsigned>(ceilDiv(height, rows)); }
  std::int64_t first(unsigned k) const { return std::int64_t{rows} * k; }
  std::int64_t last(unsigned k) const {
    return std::min<std::int64_t>(first(k) + rows, height) - 1;
  }
};

/// What one thread needs to check a band: the drawn rows, the image and the opening as
/// words, and per check its opening and its parts.
class BandChecker {
 public:
  BandChecker(const CheckedImage& image, const std::vector<ResidueRule>& rules,
              const BandLayout& bands, CheckPicture* picture)
      : image(image),
        rules(rules),
        bands(bands),
        picture(picture),
        pixels(image.width, reach(bands)),
        opened(image.width, reach(bands)) {
    strip.allocate(image.width, bands.rows + 2 * static_cast<std::uint32_t>(bands.halo));
    for (const ResidueRule& rule : rules) {
      openings.push_back(std::make_unique<DiscOpening>(rule.disc, image.width, reach(bands)));
      parts.emplace_back(rule);
    }
  }

  /// The parts of band k, one set per check.
  std::vector<BandParts> check(unsigned k) {
    const std::int64_t first = bands.first(k), last = bands.last(k);
    const std::int64_t drawFrom = std::max<std::int64_t>(first - bands.halo, 0);
    const std::int64_t drawTo = std::min<std::int64_t>(last + bands.halo, bands.height - 1);
    const auto drawn = static_cast<std::uint32_t>(drawTo - drawFrom + 1);
    image.draw(static_cast<std::uint32_t>(drawFrom), drawn, strip);
    // Rows beyond the image keep the background.
    pixels.resize(first - bands.halo, static_cast<int>(last - first + 1) + 2 * bands.halo,
                  image.isBackgroundDark);
    pixels.fillOutside(pixels.firstRow(), drawFrom - 1);
    pixels.copyRows(strip, drawFrom, drawn);
    pixels.fillOutside(drawTo + 1, pixels.lastRow());
    if (picture) {
      const std::size_t stride = static_cast<std::size_t>(strip.bytesPerScanline);
      picture->addRows(static_cast<std::uint32_t>(first),
                       strip.bitmap.data() + static_cast<std::size_t>(first - drawFrom) * stride,
                       static_cast<std::uint32_t>(last - first + 1), stride);
    }
    changes.compute(pixels);
    std::vector<BandParts> found;
    for (std::size_t i = 0; i < rules.size(); ++i) {
      const ResidueRule& rule = rules[i];
      opened.resize(first - bands.partReach,
                    static_cast<int>(last - first + 1) + 2 * bands.partReach,
                    image.isBackgroundDark != rule.inLight);
      openings[i]->open(pixels, changes.sets(), rule.inLight, first - bands.partReach,
                        last + bands.partReach, opened);
      found.push_back(parts[i].find(pixels, opened, openings[i]->worked(), first, last, first == 0,
                                    last == bands.height - 1));
    }
    return found;
  }

  /// The guard of the planes: the widest disc and the searches round a pixel.
  static int reach(const BandLayout& bands) { return 2 * bands.halo + 4; }

 private:
  const CheckedImage& image;
  const std::vector<ResidueRule>& rules;
  const BandLayout& bands;
  CheckPicture* picture;
  StripBuffer strip;
  BitPlane pixels;
  WordChanges changes;
  BitPlane opened;
  std::vector<std::unique_ptr<DiscOpening>> openings;
  std::vector<ResidueParts> parts;
};

/// Bands checked on worker threads and handed back in order.
class BandWorkers {
 public:
  BandWorkers(const CheckedImage& image, const std::vector<ResidueRule>& rules,
              const BandLayout& bands, CheckPicture* picture, unsigned threads)
      : image(image),
        rules(rules),
        picture(picture),
        results(bands.count()),
        bands(bands),
        ahead(kBandsAheadPerThread * threads) {
    for (unsigned i = 0; i < threads; ++i) {
      try {
        workers.emplace_back(&BandWorkers::work, this);
      } catch (const std::system_error&) {
        break;  // run with the threads the system gave
      }
    }
  }

  ~BandWorkers() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    for (std::thread& t : workers) t.join();
  }

  BandWorkers(const BandWorkers&) = delete;
  BandWorkers& operator=(const BandWorkers&) = delete;

  std::size_t size() const { return workers.size(); }

  /// The parts of band k, once checked; bands are taken in increasing k.
  std::vector<BandParts> take(unsigned k) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return results[k].done; });
    Result r = std::move(results[k]);
    taken = k + 1;
    lock.unlock();
    changed.notify_all();
    if (r.failure) std::rethrow_exception(r.failure);
    return std::move(r.parts);
  }

 private:
  struct Result {
    std::vector<BandParts> parts;
    std::exception_ptr failure;
    bool done = false;
  };

  void work() {
    // Made on its own thread, which so has its pages first; a checker that cannot be made
    // fails every band its thread takes.
    std::unique_ptr<BandChecker> checker;
    std::exception_ptr unmade;
    try {
      checker = std::make_unique<BandChecker>(image, rules, bands, picture);
    } catch (...) {
      unmade = std::current_exception();
    }
    for (;;) {
      unsigned k;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock,
                     [&] { return stopping || next >= results.size() || next < taken + ahead; });
        if (stopping || next >= results.size()) return;
        k = next++;
      }
      Result r;
      try {
        if (unmade) std::rethrow_exception(unmade);
        r.parts = checker->check(k);
      } catch (...) {
        r.failure = std::current_exception();
      }
      r.done = true;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        results[k] = std::move(r);
      }
      changed.notify_all();
    }
  }

  const CheckedImage& image;
  const std::vector<ResidueRule>& rules;
  CheckPicture* picture;
  std::vector<Result> results;
  const BandLayout& bands;
  const unsigned ahead;
  std::mutex mutex;
  std::condition_variable changed;
  unsigned next = 0;
  unsigned taken = 0;
  bool stopping = false;
  std::vector<std::thread> workers;
};

}  // namespace

std::vector<Finding> checkImage(const CheckedImage& image, const CheckSizes& sizes, unsigned jobs,
                                CheckPicture* picture, std::uint32_t bandRows) {
  std::vector<ResidueRule> rules;
  if (sizes.width > 0) rules.emplace_back(sizes.width, false);
  if (sizes.space > 0) rules.emplace_back(sizes.space, true);
  BandLayout bands{image.height, 0, 0, 0};
  for (const ResidueRule& rule : rules) {
    bands.halo = std::max(bands.halo, rule.halo());
    bands.partReach = std::max(bands.partReach, rule.partReach());
  }
  const std::size_t rowBytes = (std::size_t{image.width} + 7) / 8;
  std::uint32_t rows = bandRows;
  if (rows == 0)
    rows = static_cast<std::uint32_t>(std::max<std::size_t>(
        kBandsPerHalo * static_cast<std::size_t>(std::max(bands.halo, 1)), kBandBytes / rowBytes));
  bands.rows = std::min(rows, image.height);

  std::vector<Finding> findings;
  std::vector<OpenParts> open;
  for (const ResidueRule& rule : rules) open.emplace_back(rule);
  const auto join = [&](const std::vector<BandParts>& parts) {
    for (std::size_t i = 0; i < rules.size(); ++i) open[i].add(parts[i], findings);
  };
  // Drawn rows, the image and the opening, the erosion and the ring of runs per check.
  const double bytesPerThread =
      static_cast<double>(rowBytes) * (bands.rows + 2.0 * bands.halo) * (4.0 + 2.0 * rules.size());
  jobs = threadsWithinMemory(bytesPerThread,
                             jobs > 0 ? jobs : std::max(1u, std::thread::hardware_concurrency()));
  jobs = std::min(jobs, bands.count());
  std::unique_ptr<BandWorkers> workers;
  if (jobs > 1) {
    workers = std::make_unique<BandWorkers>(image, rules, bands, picture, jobs);
    if (workers->size() == 0) workers.reset();
  }
  if (workers) {
    for (unsigned k = 0; k < bands.count(); ++k) join(workers->take(k));
  } else {
    BandChecker checker(image, rules, bands, picture);
    for (unsigned k = 0; k < bands.count(); ++k) join(checker.check(k));
  }
  std::sort(findings.begin(), findings.end(), reportedBefore);
  return findings;
}
