// Cost of step and repeat in --modern: wraps a real board in a generated step-and-repeat
// panel (40 x 40 copies by default, each step the board's size plus a 2 mm gap), renders
// the single board and the panel at 2400 dpi in processes of their own and prints the
// wall time, the peak memory and the image size of each. A copy is a small record that
// shares the board's polygons, so the panel's memory should stay near the board's and its
// time follow the image area.
//
// How to run (Release build):
//   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release && cmake --build build-release -j
//   build-release/plotrast_panel_bench                         # the default board
//   build-release/plotrast_panel_bench board.gbr --count=20 --dpi=1200 --jobs=1
// The default board is Debian's gerbv example orcad/rs232_cm.top when it is installed,
// otherwise the bundled examples/board-top.gbr.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "binary_run.h"

namespace fs = std::filesystem;

namespace {

struct Run {
  BinaryRun run;
  std::uintmax_t tiffBytes = 0;
  std::string out;
};

/// Runs `argv` with its standard output in `outFile`, and measures it.
Run measure(const std::vector<std::string>& argv, const std::string& outFile) {
  Run r;
  r.run = runBinary(argv, outFile);
  std::ifstream in(outFile);
  r.out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return r;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The number after `label` in plotrast's -v output.
double numberAfter(const std::string& text, const std::string& label, int which = 0) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return 0;
  std::istringstream in(text.substr(at + label.size()));
  double first = 0;
  double second = 0;
  std::string x;
  in >> first >> x >> second;
  return which == 0 ? first : second;
}

/// `board` with its body inside a step-and-repeat block of count x count copies. The
/// block opens after the last format or unit parameter and closes before M02.
std::string panelOf(const std::string& board, int count, double stepX, double stepY) {
  std::size_t bodyStart = 0;
  for (const char* header : {"%FS", "%MO"}) {
    const std::size_t at = board.rfind(header);
    if (at != std::string::npos) bodyStart = std::max(bodyStart, board.find('%', at + 1) + 1);
  }
  char sr[128];
  std::snprintf(sr, sizeof sr, "\n%%SRX%dY%dI%.4fJ%.4f*%%\n", count, count, stepX, stepY);
  std::string panel = board.substr(0, bodyStart) + sr;
  std::string body = board.substr(bodyStart);
  const std::size_t end = body.rfind("M02*");
  if (end != std::string::npos) body.erase(end);
  return panel + body + "\n%SR*%\nM02*\n";
}

void print(const char* name, const Run& r, double width, double height) {
  std::printf("%-8s %6.0f x %-6.0f px  %8.2f s  %6.0f MB  %10ju bytes  status %d\n", name, width,
              height, r.run.seconds, r.run.peakMegabytes, r.tiffBytes, r.run.status);
}

}  // namespace

int main(int argc, char** argv) {
  std::string plotrast = (fs::path(argv[0]).parent_path() / "plotrast").string();
  std::string board = "/usr/share/doc/gerbv/examples/orcad/rs232_cm.top";
  if (!fs::exists(board))
    board = (fs::path(argv[0]).parent_path() / ".." / "examples" / "board-top.gbr").string();
  int count = 40;
  std::string dpi = "2400";
  std::string jobs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--count=", 0) == 0)
      count = std::atoi(arg.c_str() + 8);
    else if (arg.rfind("--dpi=", 0) == 0)
      dpi = arg.substr(6);
    else if (arg.rfind("--jobs=", 0) == 0)
      jobs = arg.substr(7);
    else if (arg.rfind("--plotrast=", 0) == 0)
      plotrast = arg.substr(11);
    else
      board = arg;
  }

  const fs::path dir = fs::temp_directory_path() / ("plotrast-panel-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string text = slurp(board);
  const std::string outFile = (dir / "stdout").string();

  // The board's size in its own units, from a test run.
  const Run probe = measure({plotrast, "--modern", "-t", "-v", "-p", dpi, board}, outFile);
  // Inches by MO or by the older G70; millimetres otherwise.
  const bool inches =
      text.find("%MOIN") != std::string::npos || text.find("G70") != std::string::npos;
  const double unit = inches ? 25.4 : 1.0;
  const double gap = 2.0;  // mm
  const double stepX = (numberAfter(probe.out, "size (mm):") + gap) / unit;
  const double stepY = (numberAfter(probe.out, "size (mm):", 1) + gap) / unit;
  const std::string panelPath = (dir / "panel.gbr").string();
  std::ofstream(panelPath, std::ios::binary) << panelOf(text, count, stepX, stepY);

  std::printf("board %s, %d x %d copies at %s dpi\n", board.c_str(), count, count, dpi.c_str());
  const struct {
    const char* name;
    std::string input;
  } runs[] = {{"board", board}, {"panel", panelPath}};
  for (const auto& run : runs) {
    const std::string tiff = (dir / "out.tiff").string();
    std::vector<std::string> args = {plotrast, "--modern", "-v", "-p", dpi, "-o", tiff, run.input};
    if (!jobs.empty()) args.push_back("--jobs=" + jobs);
    Run r = measure(args, outFile);
    r.tiffBytes = fs::exists(tiff) ? fs::file_size(tiff) : 0;
    print(run.name, r, numberAfter(r.out, "size (pixels):"),
          numberAfter(r.out, "size (pixels):", 1));
    fs::remove(tiff);
  }
  fs::remove_all(dir);
  return 0;
}
