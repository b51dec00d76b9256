// Orientation and several-inputs benchmark.
//
// By default: the rendering benchmark's 20 x 16 inch panel rendered by the plotrast
// binary plain and with each mirror and rotation, at 2400 and 10000 dpi, with the default
// jobs and with --jobs=1; every run a process of its own, the runs of one round one after
// the other, best of the rounds. Prints each run's best wall time, its ratio to the plain
// run's, its peak memory and the scratch bytes it reports under -v.
//
// `inputs`: 8 layers of one board (the panel, 8 times), read with -t in 8 runs of one
// input each and in one run of all 8, in turn (--jobs=1) and with the default jobs.
//
//   build-release/orientation_bench                 # both resolutions, 5 rounds
//   build-release/orientation_bench 2400 --rounds=3 # one resolution
//   build-release/orientation_bench --jobs=1        # only --jobs=1 (or --jobs=default)
//   build-release/orientation_bench inputs          # the several-inputs comparison
//   --plotrast=PATH another binary (default: beside the bench); --panel=PATH keeps the panel

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "binary_run.h"
#include "panel_runs.h"

namespace {

const char* const kOrientations[] = {"",
                                     "--mirror=x",
                                     "--mirror=y",
                                     "--rotate=180",
                                     "--rotate=90",
                                     "--rotate=270",
                                     "--rotate=270 --mirror=xy"};

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = std::min(text.find(' ', from), text.size());
    if (end > from) out.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return out;
}

/// The scratch line of a -v run's output, or "-".
std::string scratchOf(const std::string& path) {
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::smatch m;
  if (!std::regex_search(text, m,
                         std::regex("scratch \\(bytes\\): +([0-9]+) in memory, ([0-9]+) on disk")))
    return "-";
  const auto mb = [](const std::string& bytes) {
    return std::to_string(std::stoull(bytes) / 1000000) + " MB";
  };
  return mb(m[1]) + " / " + mb(m[2]);
}

struct Best {
  double seconds = 1e30;
  double peak = 0;
  std::string scratch = "-";
  int status = 0;
};

void runOrientations(double dpi, const std::string& jobs, int rounds, const std::string& plotrast,
                     const std::string& panel, const std::string& dir) {
  const std::string out = dir + "/o.tif", printed = dir + "/o.txt";
  std::vector<Best> best(std::size(kOrientations));
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < best.size(); ++i) {
      std::vector<std::string> argv = {plotrast, "-v", "--dpi=" + std::to_string(dpi), "-o", out};
      if (jobs != "default") argv.push_back("--jobs=" + jobs);
      for (const std::string& w : words(kOrientations[i])) argv.push_back(w);
      argv.push_back(panel);
      const BinaryRun r = runBinary(argv, printed);
      if (r.status != 0) best[i].status = r.status;
      if (r.seconds < best[i].seconds) best[i].seconds = r.seconds;
      best[i].peak = std::max(best[i].peak, r.peakMegabytes);
      best[i].scratch = scratchOf(printed);
      std::filesystem::remove(out);
    }
  }
  std::printf("%6.0f dpi, jobs %s, best of %d (%u hardware threads):\n", dpi, jobs.c_str(), rounds,
              std::thread::hardware_concurrency());
  for (std::size_t i = 0; i < best.size(); ++i) {
    std::printf("  %-26s %7.2f s  ratio %5.2f  peak %6.0f MB  scratch in memory / on disk %s%s\n",
                *kOrientations[i] ? kOrientations[i] : "plain", best[i].seconds,
                best[i].seconds / best[0].seconds, best[i].peak, best[i].scratch.c_str(),
                best[i].status ? "  FAILED" : "");
  }
  std::fflush(stdout);
}

void runInputs(int rounds, const std::string& plotrast, const std::string& panel,
               const std::string& dir) {
  std::vector<std::string> layers;
  for (int i = 1; i <= 8; ++i) {
    layers.push_back(dir + "/layer" + std::to_string(i) + ".gbr");
    std::filesystem::copy_file(panel, layers.back());
  }
  double single = 1e30, inTurn = 1e30, together = 1e30;
  for (int round = 0; round < rounds; ++round) {
    double sum = 0;
    for (const std::string& layer : layers) sum += runBinary({plotrast, "-q", "-t", layer}).seconds;
    single = std::min(single, sum);
    std::vector<std::string> argv = {plotrast, "-q", "-t", "--jobs=1"};
    argv.insert(argv.end(), layers.begin(), layers.end());
    inTurn = std::min(inTurn, runBinary(argv).seconds);
    argv.erase(argv.begin() + 3);
    together = std::min(together, runBinary(argv).seconds);
  }
  std::printf(
      "8 layers of %.1f MB, -t, best of %d (%u hardware threads):\n"
      "  8 runs of one input      %6.2f s\n"
      "  one run, --jobs=1        %6.2f s  ratio %.2f\n"
      "  one run, default jobs    %6.2f s  ratio %.2f\n",
      static_cast<double>(std::filesystem::file_size(panel)) / 1e6, rounds,
      std::thread::hardware_concurrency(), single, inTurn, inTurn / single, together,
      together / single);
}

}  // namespace

int main(int argc, char** argv) {
  const PanelRuns runs(argc, argv, "plotrast-orient");
  if (runs.has("inputs")) {
    runInputs(runs.rounds, runs.plotrast, runs.panel, runs.dir);
  } else {
    for (const std::string& j : runs.jobs)
      for (double dpi : runs.resolutions)
        runOrientations(dpi, j, runs.rounds, runs.plotrast, runs.panel, runs.dir);
  }
  return 0;
}
