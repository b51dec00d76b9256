// Benchmark of --exact-size: a dense synthetic panel (20 x 16 inches: round, rectangular,
// macro and thermal pads, fine straight and arc traces, poured regions with clear
// keep-outs) is rendered by the whole program, parse included, in the default mode and
// with --exact-size, alternately (ABBA, so that neither mode always goes first) and several
// times, each run in a process of its own; the best wall time and the best processor time
// (all threads) of each are printed with their ratios. On a busy machine the processor
// time is the steadier figure.
//
// How to run (Release build; each 10000 dpi run writes a TIFF of about 200 MB):
//   cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release && cmake --build build-rel -j4
//   build-rel/exact_bench                 # 2400 dpi, 5 rounds
//   build-rel/exact_bench 10000 3         # 10000 dpi, 3 rounds
//   build-rel/exact_bench 2400 5 1        # 2400 dpi, 5 rounds, --jobs=1
//   build-rel/exact_bench --panel=PATH    # keep the panel's Gerber file at PATH
//
// Target: --exact-size within 1.2 times the default mode's time.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "main_run.h"

namespace {

/// The panel in a 2.4 inch format: 51200 pads, 12800 traces with 6400 arcs, 32 pours.
std::string buildPanel() {
  std::string text =
      "G04 exact-size benchmark panel*\n%FSLAX24Y24*%\n%MOIN*%\n"
      "%AMTHERMAL*7,0,0,0.06,0.04,0.01,45*%\n"
      "%ADD10C,0.05*%\n%ADD11R,0.06X0.04*%\n%ADD12THERMAL*%\n%ADD13O,0.07X0.035*%\n"
      "%ADD14C,0.003*%\n%ADD15C,0.006*%\n%ADD16R,0.005X0.005*%\nG01*\nG75*\n";
  char line[128];
  for (int row = 0; row < 160; ++row) {
    for (int column = 0; column < 320; ++column) {
      if (column % 80 == 0) {
        std::snprintf(line, sizeof line, "D%d*\n", 10 + (row + column / 80) % 4);
        text += line;
      }
      std::snprintf(line, sizeof line, "X%dY%dD03*\n", column * 625 + 300, row * 1000 + 300);
      text += line;
    }
  }
  // Fine traces between the pad rows: a diagonal run, then an arc back.
  for (int row = 0; row < 160; ++row) {
    for (int k = 0; k < 40; ++k) {
      const int x = k * 5000 + 800, y = row * 1000 + 650;
      std::snprintf(line, sizeof line, "D%d*\nX%dY%dD02*\nG01X%dY%dD01*\nX%dY%dD01*\n",
                    14 + (row + k) % 3, x, y, x + 1500, y + 200, x + 3000, y);
      text += line;
      std::snprintf(line, sizeof line, "D%d*\nG03X%dY%dI%dJ0D01*\nG01*\n", 14 + k % 2, x + 4000, y,
                    500);
      text += line;
    }
  }
  // Pours with a clear keep-out each.
  for (int i = 0; i < 16; ++i) {
    const int x = (i % 4) * 50000 + 2000, y = (i / 4) * 40000 + 2000;
    std::snprintf(
        line, sizeof line,
        "%%LPD*%%\nG36*\nX%dY%dD02*\nX%dY%dD01*\nX%dY%dD01*\nX%dY%dD01*\nX%dY%dD01*\nG37*\n", x, y,
        x + 30000, y + 1000, x + 32000, y + 25000, x + 1000, y + 28000, x, y);
    text += line;
    std::snprintf(
        line, sizeof line,
        "%%LPC*%%\nG36*\nX%dY%dD02*\nX%dY%dD01*\nX%dY%dD01*\nX%dY%dD01*\nG37*\n%%LPD*%%\n",
        x + 8000, y + 8000, x + 20000, y + 9000, x + 18000, y + 20000, x + 9000, y + 18000);
    text += line;
  }
  return text + "M02*\n";
}

/// Wall and processor seconds of one run.
Times runSeconds(const std::string& input, const std::string& output, const char* dpi,
                 const char* jobs, bool exactSize) {
  std::vector<std::string> args = {"plotrast", "-q", "-p", dpi, "-o", output};
  if (jobs) args.push_back(std::string("--jobs=") + jobs);
  if (exactSize) args.push_back("--exact-size");
  args.push_back(input);
  return runMainInChild(std::move(args));
}

}  // namespace

int main(int argc, char** argv) {
  std::string keptPanel;
  std::vector<const char*> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--panel=", 0) == 0)
      keptPanel = a.substr(8);
    else
      args.push_back(argv[i]);
  }
  const char* dpi = args.size() > 0 ? args[0] : "2400";
  const int rounds = args.size() > 1 ? std::max(1, std::atoi(args[1])) : 5;
  const char* jobs = args.size() > 2 ? args[2] : nullptr;
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::string input =
      keptPanel.empty() ? (dir / "plotrast_exact_bench.gbr").string() : keptPanel;
  const std::string output = (dir / "plotrast_exact_bench.tiff").string();
  std::ofstream(input) << buildPanel();

  Times best[2] = {{1e100, 1e100}, {1e100, 1e100}};
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < 2; ++k) {
      const int mode = (round + k) % 2;
      const Times t = runSeconds(input, output, dpi, jobs, mode == 1);
      best[mode].wall = std::min(best[mode].wall, t.wall);
      best[mode].cpu = std::min(best[mode].cpu, t.cpu);
    }
  }
  std::printf("panel 20 x 16 in at %s dpi, %s jobs, best of %d rounds\n", dpi,
              jobs ? jobs : "default", rounds);
  std::printf("                 wall      processor\n");
  std::printf("  default        %.3f s   %.3f s\n", best[0].wall, best[0].cpu);
  std::printf("  --exact-size   %.3f s   %.3f s\n", best[1].wall, best[1].cpu);
  std::printf("  ratio          %.2f      %.2f\n", best[1].wall / best[0].wall,
              best[1].cpu / best[0].cpu);
  if (keptPanel.empty()) std::filesystem::remove(input);
  std::filesystem::remove(output);
  return 0;
}
