// Drill benchmark: 100,000 hits of four tools in one drill file (the decimal metric form
// current CAD tools write) against the same flashes in a Gerber file, each rendered with
// --modern at 2400 dpi through the whole program, alternately and in a process of its own;
// prints the best wall and processor time of each and their ratio.
//
// How to run (Release build):
//   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release && cmake --build build-release -j8
//   build-release/drill_bench            # 2400 dpi, 5 rounds
//   build-release/drill_bench 2400 9     # 9 rounds
//
// Target: the drill file within 1.2 times the Gerber file's time.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "main_run.h"

namespace {

constexpr int kColumns = 400;
constexpr int kRows = 250;
constexpr int kTools = 4;
const double kToolMillimetres[kTools] = {0.3, 0.6, 0.8, 1.0};

/// The hits of tool `tool`: every fourth row of a 400 x 250 grid at a 1.27 mm pitch.
template <class Hit>
void forEachHit(int tool, Hit hit) {
  for (int row = tool; row < kRows; row += kTools)
    for (int column = 0; column < kColumns; ++column)
      hit(column * 1.27 + 0.635, row * 1.27 + 0.635);
}

std::string drillFile() {
  std::string text = "M48\n; FORMAT={-:-/ absolute / metric / decimal}\nFMAT,2\nMETRIC\n";
  char line[64];
  for (int t = 0; t < kTools; ++t) {
    std::snprintf(line, sizeof line, "T%dC%.3f\n", t + 1, kToolMillimetres[t]);
    text += line;
  }
  text += "%\nG90\nG05\n";
  for (int t = 0; t < kTools; ++t) {
    std::snprintf(line, sizeof line, "T%d\n", t + 1);
    text += line;
    forEachHit(t, [&](double x, double y) {
      std::snprintf(line, sizeof line, "X%.3fY%.3f\n", x, y);
      text += line;
    });
  }
  return text + "M30\n";
}

std::string gerberFile() {
  std::string text = "%FSLAX33Y33*%\n%MOMM*%\n";
  char line[64];
  for (int t = 0; t < kTools; ++t) {
    std::snprintf(line, sizeof line, "%%ADD%dC,%.3f*%%\n", 11 + t, kToolMillimetres[t]);
    text += line;
  }
  for (int t = 0; t < kTools; ++t) {
    std::snprintf(line, sizeof line, "D%d*\n", 11 + t);
    text += line;
    forEachHit(t, [&](double x, double y) {
      std::snprintf(line, sizeof line, "X%.0fY%.0fD03*\n", x * 1000, y * 1000);
      text += line;
    });
  }
  return text + "M02*\n";
}

/// One whole run of the program on `input`.
Times runSeconds(const std::string& input, const std::string& output, const char* dpi) {
  return runMainInChild({"plotrast", "-q", "--modern", "-p", dpi, "-o", output, input});
}

}  // namespace

int main(int argc, char** argv) {
  const char* dpi = argc > 1 ? argv[1] : "2400";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::string inputs[2] = {(dir / "plotrast_drill_bench.gbr").string(),
                                 (dir / "plotrast_drill_bench.drl").string()};
  const std::string output = (dir / "plotrast_drill_bench.tiff").string();
  std::ofstream(inputs[0]) << gerberFile();
  std::ofstream(inputs[1]) << drillFile();

  Times best[2] = {{1e100, 1e100}, {1e100, 1e100}};
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < 2; ++k) {
      const int kind = (round + k) % 2;
      const Times t = runSeconds(inputs[kind], output, dpi);
      best[kind].wall = std::min(best[kind].wall, t.wall);
      best[kind].cpu = std::min(best[kind].cpu, t.cpu);
    }
  }
  std::printf("%d hits of %d tools at %s dpi, --modern, best of %d rounds\n", kColumns * kRows,
              kTools, dpi, rounds);
  std::printf("                 wall      processor\n");
  std::printf("  Gerber         %.3f s   %.3f s\n", best[0].wall, best[0].cpu);
  std::printf("  drill          %.3f s   %.3f s\n", best[1].wall, best[1].cpu);
  std::printf("  ratio          %.2f      %.2f\n", best[1].wall / best[0].wall,
              best[1].cpu / best[0].cpu);
  for (const std::string& input : inputs) std::filesystem::remove(input);
  std::filesystem::remove(output);
  return 0;
}
