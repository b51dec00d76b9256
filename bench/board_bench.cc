// Cost of a whole board in one run: the 13 layers of the test board rendered at 2400 dpi by
// one --separate run, against 13 single runs on the same window (the one --print-window
// prints for all of them, taken once beforehand and not timed), as a shell loop would run
// them. The two ways alternate, each run a process of its own, and the best total of each
// is printed with their ratio; the images of the two ways are compared byte for byte.
//
// How to run (Release build):
//   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release && cmake --build build-release -j
//   build-release/board_bench                       # 7 rounds at 2400 dpi
//   build-release/board_bench 15 --dpi=4800 --jobs=1 --board=DIR --plotrast=PATH
//
// Target: the --separate run takes at most 0.6 of the single runs' total.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "binary_run.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The Gerber files of the board, in name order.
std::vector<std::string> layersOf(const std::string& board) {
  std::vector<std::string> layers;
  for (const fs::directory_entry& entry : fs::directory_iterator(board))
    if (entry.path().extension() == ".gbr") layers.push_back(entry.path().string());
  std::sort(layers.begin(), layers.end());
  return layers;
}

void fail(const std::string& what) {
  std::fprintf(stderr, "board_bench: %s\n", what.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7;
  std::string dpi = "2400";
  std::string board = BOARD_DIR;
  std::string plotrast = (fs::path(argv[0]).parent_path() / "plotrast").string();
  std::vector<std::string> extra = {"-q", "--modern"};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--dpi=", 0) == 0)
      dpi = arg.substr(6);
    else if (arg.rfind("--board=", 0) == 0)
      board = arg.substr(8);
    else if (arg.rfind("--plotrast=", 0) == 0)
      plotrast = arg.substr(11);
    else if (arg.rfind("--jobs=", 0) == 0)
      extra.push_back(arg);
    else
      rounds = std::max(1, std::atoi(arg.c_str()));
  }
  extra.insert(extra.end(), {"-p", dpi});

  const std::vector<std::string> layers = layersOf(board);
  if (layers.empty()) fail("no Gerber files in " + board);
  const fs::path dir = fs::temp_directory_path() / ("plotrast-board-" + std::to_string(getpid()));
  fs::create_directories(dir / "single");
  fs::create_directories(dir / "separate");
  const std::string windowFile = (dir / "window").string();

  std::vector<std::string> printWindow = {plotrast};
  printWindow.insert(printWindow.end(), extra.begin(), extra.end());
  printWindow.push_back("--print-window");
  printWindow.insert(printWindow.end(), layers.begin(), layers.end());
  if (runBinary(printWindow, windowFile).status != 0) fail("--print-window failed");
  std::string window = slurp(windowFile);
  window.erase(window.find_last_not_of('\n') + 1);

  std::vector<std::string> separate = {plotrast};
  separate.insert(separate.end(), extra.begin(), extra.end());
  separate.insert(separate.end(), {"--separate", "--into=" + (dir / "separate").string()});
  separate.insert(separate.end(), layers.begin(), layers.end());

  double bestSingles = 1e30;
  double bestSeparate = 1e30;
  double separatePeak = 0;
  double singlePeak = 0;
  for (int round = 0; round < rounds; ++round) {
    double total = 0;
    for (const std::string& layer : layers) {
      std::vector<std::string> single = {plotrast};
      single.insert(single.end(), extra.begin(), extra.end());
      const std::string image =
          (dir / "single" / (fs::path(layer).filename().string() + ".tiff")).string();
      single.insert(single.end(), {window, "-o", image, layer});
      const BinaryRun r = runBinary(single);
      if (r.status != 0) fail("a single run failed on " + layer);
      total += r.seconds;
      singlePeak = std::max(singlePeak, r.peakMegabytes);
    }
    bestSingles = std::min(bestSingles, total);
    const BinaryRun r = runBinary(separate);
    if (r.status != 0) fail("the --separate run failed");
    bestSeparate = std::min(bestSeparate, r.seconds);
    separatePeak = std::max(separatePeak, r.peakMegabytes);
  }

  int differing = 0;
  for (const std::string& layer : layers) {
    const std::string name = fs::path(layer).filename().string() + ".tiff";
    if (slurp((dir / "single" / name).string()) != slurp((dir / "separate" / name).string())) {
      std::printf("  %s differs between the two ways\n", name.c_str());
      ++differing;
    }
  }
  fs::remove_all(dir);

  std::printf("%zu layers of %s at %s dpi, %s, best of %d rounds:\n", layers.size(), board.c_str(),
              dpi.c_str(), window.c_str(), rounds);
  std::printf("  %zu single runs   %7.3f s in all, peak memory %6.1f MB each\n", layers.size(),
              bestSingles, singlePeak);
  std::printf("  --separate run    %7.3f s,        peak memory %6.1f MB\n", bestSeparate,
              separatePeak);
  std::printf("  ratio             %7.3f (target at most 0.6)\n", bestSeparate / bestSingles);
  return differing == 0 ? 0 : 1;
}
