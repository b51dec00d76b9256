// Reader benchmark of --modern: a large synthetic board with nothing of the current
// format in it (header parameters, standard and macro apertures, many flashes, traces and
// regions) is interpreted in the default mode and in the current-format mode, alternately
// and several times, and the best time of each is printed with their ratio. The mode
// adds scanner rules and start conditions only; on such a board it should cost nothing.
//
// How to run (Release build):
//   cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release && cmake --build build-rel -j4
//   build-rel/modern_bench            # 7 rounds
//   build-rel/modern_bench 15         # 15 rounds
//
// Target: a ratio within the noise of the machine, about 1.00 +- 0.03.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "read/gerber.h"

namespace {

/// A 20 x 20 inch board: 160000 flashes of four apertures, 20000 traces, 400 regions.
std::string buildBoard() {
  std::string text =
      "G04 synthetic board*\n%FSLAX24Y24*%\n%MOIN*%\n%IPPOS*%\n%LPD*%\n"
      "%AMTHERMAL*7,0,0,0.06,0.04,0.01,45*%\n"
      "%AMBOX*21,1,$1,$2,0,0,0*1,1,$3,0,0*%\n"
      "%ADD10C,0.05*%\n%ADD11R,0.06X0.04*%\n%ADD12THERMAL*%\n%ADD13BOX,0.06X0.06X0.02*%\n"
      "%ADD14C,0.008*%\nG01*\nG75*\n";
  char line[96];
  for (int row = 0; row < 400; ++row) {
    for (int column = 0; column < 400; ++column) {
      if (column % 100 == 0) {
        std::snprintf(line, sizeof line, "D%d*\n", 10 + (row + column / 100) % 4);
        text += line;
      }
      std::snprintf(line, sizeof line, "X%dY%dD03*\n", column * 500 + 250, row * 500 + 250);
      text += line;
    }
  }
  text += "D14*\n";
  for (int i = 0; i < 20000; ++i) {
    const int x = (i * 7919) % 190000 + 5000, y = (i * 104729) % 190000 + 5000;
    std::snprintf(line, sizeof line, "X%dY%dD02*\nX%dY%dD01*\nY%dD01*\n", x, y, x + 3000, y + 3000,
                  y + 6000);
    text += line;
  }
  for (int i = 0; i < 400; ++i) {
    const int x = (i % 20) * 10000, y = (i / 20) * 10000;
    std::snprintf(line, sizeof line, "G36*\nX%dY%dD02*\nX%dD01*\nY%dD01*\nX%dD01*\nG37*\n", x, y,
                  x + 4000, y + 4000, x);
    text += line;
  }
  return text + "M02*\n";
}

/// Seconds to interpret `text` once in the given mode.
double readOnce(std::string& text, bool isModern, std::size_t& polygons) {
  resetPrescanBudget();
  FILE* in = fmemopen(text.data(), text.size(), "rb");
  if (!in) std::abort();
  const auto start = std::chrono::steady_clock::now();
  Gerber reader(in, 2400.0, 0.0, 1.0, 1.0, isModern);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fclose(in);
  if (reader.isError) {
    std::fprintf(stderr, "%s\n", reader.errorMessage.str().c_str());
    std::exit(1);
  }
  polygons = reader.polygons.size();
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::string text = buildBoard();
  std::size_t polygons = 0;
  double bestDefault = 1e9, bestModern = 1e9;
  for (int round = 0; round < rounds; ++round) {
    bestDefault = std::min(bestDefault, readOnce(text, false, polygons));
    bestModern = std::min(bestModern, readOnce(text, true, polygons));
  }
  std::printf("board: %.1f MB of Gerber, %zu polygons, best of %d rounds\n",
              static_cast<double>(text.size()) / 1e6, polygons, rounds);
  std::printf("default mode:  %.3f s\n", bestDefault);
  std::printf("--modern:      %.3f s\n", bestModern);
  std::printf("ratio:         %.3f\n", bestModern / bestDefault);
  return 0;
}
