// Width and spacing check benchmark.
//
// The rendering benchmark's 20 x 16 inch panel rendered by the plotrast binary, plain and
// with --check-width-mm=0.1 --check-space-mm=0.1, in the default mode and with
// --exact-size, with the default jobs and with --jobs=1; every run a process of its own
// that writes the TIFF, the runs of a round one after the other, the best time of each
// over the rounds. Prints the best wall times, each check's ratio to the plain run before
// it, the peak memory and the findings the check printed.
//
//   build-release/check_bench                  # 2400 dpi, both job counts, 5 rounds
//   build-release/check_bench 10000 --rounds=3 # another resolution
//   build-release/check_bench --jobs=default   # one job count (or --jobs=1)
//   --plotrast=PATH another binary (default: beside the bench); --panel=PATH keeps the panel
//
// Target: the check within 3 times the plain run with the default jobs at 2400 dpi.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "binary_run.h"
#include "panel_runs.h"

namespace {

const std::vector<std::string> kChecks = {"--check-width-mm=0.1", "--check-space-mm=0.1"};

/// The plain run and the checked one, in each mode.
struct Variant {
  const char* name;
  bool exactSize;
  bool checked;
};

const Variant kVariants[] = {
    {"plain", false, false},
    {"checked", false, true},
    {"--exact-size", true, false},
    {"--exact-size checked", true, true},
};

/// The summary line that a check run printed, or "-".
std::string summaryIn(const std::string& path) {
  std::ifstream in(path);
  std::string line, summary = "-";
  while (std::getline(in, line))
    if (line.find(") Check: ") != std::string::npos) summary = line.substr(line.find("Check: "));
  return summary;
}

void runChecks(double dpi, const std::string& jobs, int rounds, const std::string& plotrast,
               const std::string& panel, const std::string& dir) {
  const std::string image = dir + "/c.tif", printed = dir + "/c.txt";
  std::vector<double> seconds(std::size(kVariants), 1e30), peak(std::size(kVariants), 0);
  std::vector<std::string> summary(std::size(kVariants), "-");
  std::vector<int> status(std::size(kVariants), 0);
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < std::size(kVariants); ++i) {
      std::vector<std::string> argv = {plotrast, "--dpi=" + std::to_string(dpi), "-o", image};
      if (jobs != "default") argv.push_back("--jobs=" + jobs);
      if (kVariants[i].exactSize) argv.push_back("--exact-size");
      if (kVariants[i].checked) argv.insert(argv.end(), kChecks.begin(), kChecks.end());
      argv.push_back(panel);
      const BinaryRun r = runBinary(argv, printed);
      if (r.status != 0) status[i] = r.status;
      seconds[i] = std::min(seconds[i], r.seconds);
      peak[i] = std::max(peak[i], r.peakMegabytes);
      summary[i] = summaryIn(printed);
      std::error_code ignored;
      std::filesystem::remove(image, ignored);
    }
  }
  std::printf("%6.0f dpi, jobs %s, best of %d (%u hardware threads):\n", dpi, jobs.c_str(), rounds,
              std::thread::hardware_concurrency());
  for (std::size_t i = 0; i < std::size(kVariants); ++i) {
    std::printf("  %-22s %7.3f s  peak %6.0f MB", kVariants[i].name, seconds[i], peak[i]);
    // Each checked run against the plain one of its mode.
    if (kVariants[i].checked)
      std::printf("  ratio %5.2f  %s", seconds[i] / seconds[i - 1], summary[i].c_str());
    std::printf("%s\n", status[i] ? "  FAILED" : "");
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  PanelRuns runs(argc, argv, "plotrast-check");
  // The check's figure is at 2400 dpi unless a resolution is asked for.
  bool asked = false;
  for (int i = 1; i < argc; ++i) asked = asked || std::atof(argv[i]) > 0;
  if (!asked) runs.resolutions = {2400.0};
  for (const std::string& j : runs.jobs)
    for (double dpi : runs.resolutions)
      runChecks(dpi, j, runs.rounds, runs.plotrast, runs.panel, runs.dir);
  return 0;
}
