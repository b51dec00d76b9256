// Picture benchmark.
//
// The rendering benchmark's 20 x 16 inch panel rendered by the plotrast binary, at 2400
// and 10000 dpi, with the default jobs and with --jobs=1, written as a TIFF of the
// default codec, as Group 4, as a PNG, and as the default TIFF with a preview beside it;
// and a run with -t that writes the preview alone. Every run is a process of its own; the
// runs of a round follow each other, and each takes its best time over the rounds.
// Prints the best wall times, the file sizes, the peak memory and the ratios that matter:
// the PNG against Group 4, and the run with a preview against the run without.
//
//   build-release/picture_bench                  # both resolutions, both job counts, 5 rounds
//   build-release/picture_bench 2400 --rounds=3  # one resolution
//   build-release/picture_bench --jobs=1         # one job count (or --jobs=default)
//   --plotrast=PATH another binary (default: beside the bench); --panel=PATH keeps the panel

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "binary_run.h"
#include "panel_runs.h"

namespace {

/// One way of writing the panel: its options, and the files it writes.
struct Variant {
  const char* name;
  std::vector<std::string> options;
  const char* image;
  bool writesPreview;
};

const Variant kVariants[] = {
    {"TIFF", {}, "p.tif", false},
    {"TIFF --preview", {"--preview=@v.png"}, "p.tif", true},
    {"TIFF G4", {"--compression=g4"}, "p.tif", false},
    {"PNG", {"--format=png"}, "p.png", false},
    {"PNG --preview", {"--format=png", "--preview=@v.png"}, "p.png", true},
    {"-t --preview", {"-t", "--preview=@v.png"}, nullptr, true},
};

struct Best {
  double seconds = 1e30;
  double peak = 0;
  double imageMegabytes = 0;
  double previewKilobytes = 0;
  int status = 0;
};

double megabytes(const std::string& path) {
  return static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

void runVariants(double dpi, const std::string& jobs, int rounds, const std::string& plotrast,
                 const std::string& panel, const std::string& dir) {
  std::vector<Best> best(std::size(kVariants));
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < best.size(); ++i) {
      const Variant& v = kVariants[i];
      std::vector<std::string> argv = {plotrast, "-q", "--dpi=" + std::to_string(dpi)};
      if (jobs != "default") argv.push_back("--jobs=" + jobs);
      for (std::string option : v.options) {
        const std::size_t at = option.find('@');
        if (at != std::string::npos) option.replace(at, 1, dir + "/");
        argv.push_back(option);
      }
      if (v.image) argv.insert(argv.end(), {"-o", dir + "/" + v.image});
      argv.push_back(panel);
      const BinaryRun r = runBinary(argv);
      Best& b = best[i];
      if (r.status != 0) b.status = r.status;
      b.seconds = std::min(b.seconds, r.seconds);
      b.peak = std::max(b.peak, r.peakMegabytes);
      if (v.image && r.status == 0) b.imageMegabytes = megabytes(dir + "/" + v.image);
      if (v.writesPreview && r.status == 0) b.previewKilobytes = 1000 * megabytes(dir + "/v.png");
      std::error_code ignored;
      if (v.image) std::filesystem::remove(dir + "/" + v.image, ignored);
      std::filesystem::remove(dir + "/v.png", ignored);
    }
  }
  std::printf("%6.0f dpi, jobs %s, best of %d (%u hardware threads):\n", dpi, jobs.c_str(), rounds,
              std::thread::hardware_concurrency());
  for (std::size_t i = 0; i < best.size(); ++i) {
    const Best& b = best[i];
    std::printf("  %-16s %7.3f s  peak %6.0f MB", kVariants[i].name, b.seconds, b.peak);
    if (kVariants[i].image) std::printf("  image %7.2f MB", b.imageMegabytes);
    if (kVariants[i].writesPreview) std::printf("  preview %5.0f kB", b.previewKilobytes);
    std::printf("%s\n", b.status ? "  FAILED" : "");
  }
  std::printf("  PNG / TIFF G4 %.2f; with preview / without: TIFF %.2f, PNG %.2f\n",
              best[3].seconds / best[2].seconds, best[1].seconds / best[0].seconds,
              best[4].seconds / best[3].seconds);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const PanelRuns runs(argc, argv, "plotrast-picture");
  for (const std::string& j : runs.jobs)
    for (double dpi : runs.resolutions)
      runVariants(dpi, j, runs.rounds, runs.plotrast, runs.panel, runs.dir);
  return 0;
}
