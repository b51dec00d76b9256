// Rendering benchmark.
//
// By default: a dense 20 x 16 inch panel written as a Gerber file (tens of thousands of
// pads, thousands of long traces, large pours with clearances, windows and islands),
// rendered by the plotrast binary at 2400 and 10000 dpi with --jobs=1 and with the default
// jobs, each run a process of its own (parse included). Against the encode-only floor: the
// finished image, decoded strip by strip beforehand, encoded again on one thread with the
// same codec. Prints the wall times, their ratios to the floor and the peak memory.
//
// `output`: an in-process 20 x 20 inch board rendered once per way of writing the image
// (rotation, Group 4, jobs), with the time, the file size and the peak memory of each.
//
// How to run (Release build; the 10000 dpi runs write TIFFs of a few hundred MB into the
// temp directory):
//   cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release && cmake --build build-rel -j4
//   build-rel/plotrast_bench                  # the panel, both resolutions
//   build-rel/plotrast_bench 2400             # one resolution
//   build-rel/plotrast_bench --plotrast=PATH  # another binary (default: beside the bench)
//   build-rel/plotrast_bench --panel=PATH     # keep the panel's Gerber file at PATH
//   build-rel/plotrast_bench output           # the ways of writing, 2400 dpi
//   build-rel/plotrast_bench wide [--rounds=N] # wide rows, one job against several
//
// `wide`: a window 10 million pixels wide at 2400 dpi and 60 mm high over the panel's
// lower edge, rendered by the binary with one job, two, four and the default, in the
// default codec and in Group 4, the runs of a round one after another, best of N rounds
// (3 by default). Several jobs must never be slower than one.
//
// Targets, on 8 or more hardware threads: the default jobs within 1.0 of the floor at
// 2400 dpi and 0.5 at 10000 dpi, --jobs=1 within 2.5; 10000 dpi under 300 MB.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_panel.h"
#include "binary_run.h"
#include "geometry/polygon.h"
#include "options.h"
#include "output/bitmap.h"
#include "output/pending_outputs.h"
#include "output/tiff_file.h"
#include "raster/render.h"
#include "scan/drawing_list.h"

namespace {

constexpr double kBoardInches = 20.0;
constexpr double kPadPitchInches = 0.1;  // a 200 x 200 grid: 40000 pads
constexpr int kTraces = 1500;

/// Builds polygons the way the interpreter hands them over: numbered in creation order,
/// offsets folded into the bounds, each list sorted by first row.
class Layer {
 public:
  explicit Layer(double dpi) : dpi(dpi) {}

  /// An aperture outline centred on the origin, prescanned once and shared by its flashes.
  DrawRecord aperture(const std::vector<T_Vertex>& outline) const {
    Polygon p;
    p.addVertex(outline);
    return prescannedRecord(std::move(p));
  }

  void flash(const DrawRecord& aperture, double xInches, double yInches) {
    DrawRecord p = aperture;
    p.xOffset = pixels(xInches);
    p.yOffset = pixels(yInches);
    p.minx += p.xOffset;
    p.maxx += p.xOffset;
    p.miny += p.yOffset;
    p.maxy += p.yOffset;
    add(std::move(p), true);
  }

  void outline(const std::vector<T_Vertex>& vertices, bool isDark) {
    Polygon p;
    p.addVertex(vertices);
    add(outlineRecord(std::move(p)), isDark);
  }

  /// A trace of `widthInches` from (x1, y1) to (x2, y2) as its quadrilateral.
  void trace(double x1, double y1, double x2, double y2, double widthInches) {
    const double length = std::hypot(x2 - x1, y2 - y1);
    const double nx = -(y2 - y1) / length * widthInches / 2;
    const double ny = (x2 - x1) / length * widthInches / 2;
    outline({point(x1 + nx, y1 + ny), point(x2 + nx, y2 + ny), point(x2 - nx, y2 - ny),
             point(x1 - nx, y1 - ny)},
            true);
  }

  T_Vertex point(double xInches, double yInches) const {
    return T_Vertex(pixels(xInches), pixels(yInches));
  }

  std::vector<T_Vertex> circle(double diameterInches, int corners) const {
    std::vector<T_Vertex> v;
    for (int i = 0; i < corners; ++i) {
      const double a = 2 * kPi * i / corners;
      v.push_back(point(diameterInches / 2 * std::cos(a), diameterInches / 2 * std::sin(a)));
    }
    return v;
  }

  std::vector<T_Vertex> box(double widthInches, double heightInches) const {
    const double w = widthInches / 2, h = heightInches / 2;
    return {point(-w, -h), point(w, -h), point(w, h), point(-w, h)};
  }

  DrawingList take() {
    sortByFirstRow(polygons);
    return std::move(polygons);
  }

 private:
  int pixels(double inches) const { return roundHalfUp(inches * dpi); }

  void add(DrawRecord p, bool isDark) {
    p.number = next++;
    p.isPolarityDark = isDark;
    polygons.push_back(std::move(p));
  }

  double dpi;
  int next = 0;
  DrawingList polygons;
};

/// Two inputs like a copper layer and its overlay: four poured regions with a clear
/// keep-out each, a grid of pads of four shapes, long diagonal traces.
std::vector<DrawingList> buildBoard(double dpi, std::size_t& count) {
  Random random;
  Layer copper(dpi);
  const double b = kBoardInches;
  for (int i = 0; i < 4; ++i) {
    const double x = 1.0 + 4.5 * i, y = 1.5 + 4.2 * i;
    copper.outline(
        {copper.point(x + 1, y), copper.point(x + 3, y + 0.2), copper.point(x + 4, y + 1),
         copper.point(x + 3.8, y + 3), copper.point(x + 3, y + 4), copper.point(x + 1, y + 3.7),
         copper.point(x, y + 3), copper.point(x + 0.3, y + 1)},
        true);
    copper.outline({copper.point(x + 1, y + 1), copper.point(x + 3, y + 1.5),
                    copper.point(x + 2, y + 3), copper.point(x + 0.5, y + 2)},
                   false);
  }

  const DrawRecord pads[] = {
      copper.aperture(copper.circle(0.06, 48)), copper.aperture(copper.box(0.06, 0.06)),
      copper.aperture(copper.box(0.02, 0.07)), copper.aperture(copper.circle(0.05, 8))};
  const int perSide = static_cast<int>(b / kPadPitchInches);
  for (int row = 0; row < perSide; ++row)
    for (int column = 0; column < perSide; ++column)
      copper.flash(pads[(row * 7 + column) % 4], (column + 0.5) * kPadPitchInches,
                   (row + 0.5) * kPadPitchInches);

  Layer traces(dpi);
  for (int i = 0; i < kTraces; ++i) {
    const double x = random.uniform(0.5, b - 0.5), y = random.uniform(0.5, b - 6.5);
    const double length = random.uniform(1.0, 6.0);
    const double dx = (i % 2 ? 1 : -1) * length * 0.7071, dy = length * 0.7071;
    traces.trace(x, y, std::fmin(std::fmax(x + dx, 0.2), b - 0.2), y + dy,
                 random.uniform(0.006, 0.025));
  }

  std::vector<DrawingList> lists;
  lists.push_back(copper.take());
  lists.push_back(traces.take());
  count = lists[0].size() + lists[1].size();
  return lists;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

/// The encode-only floor: re-encodes the pixels of `renderedPath` into `path` through
/// TiffFile with the same size and strip height, one strip buffer at a time. Only the
/// encoding is timed; each strip is decoded into the buffer beforehand.
double encodeFloor(const std::string& renderedPath, const std::string& path, double dpi,
                   double& megabytes) {
  TIFFSetWarningHandler(nullptr);
  TIFF* in = TIFFOpen(renderedPath.c_str(), "r");
  std::uint32_t width = 0, height = 0, rowsPerStrip = 0;
  TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(in, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(in, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);

  double time = 0;
  auto start = std::chrono::steady_clock::now();
  TiffSettings settings;
  settings.imageWidth = width;
  settings.imageHeight = height;
  settings.xDpi = settings.yDpi = dpi;
  settings.rowsPerStrip = rowsPerStrip;
  TiffFile tif(path, settings);
  StripBuffer strip;
  strip.allocate(width, rowsPerStrip);
  time += seconds(start);
  for (std::uint32_t k = 0; k < TIFFNumberOfStrips(in); ++k) {
    const std::uint32_t lines = std::min(rowsPerStrip, height - k * rowsPerStrip);
    TIFFReadEncodedStrip(in, k, strip.bitmap.data(), -1);
    start = std::chrono::steady_clock::now();
    tif.writeStrip(k, strip.bitmap.data(), std::size_t{lines} * strip.bytesPerScanline);
    time += seconds(start);
  }
  start = std::chrono::steady_clock::now();
  tif.close();
  time += seconds(start);
  TIFFClose(in);
  megabytes = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  std::filesystem::remove(path);
  return time;
}

/// The panel at `dpi`: the binary with one job and with the default, and the floor.
void runPanel(double dpi, const std::string& plotrast, const std::string& panel,
              const std::string& dir) {
  const std::string out = dir + "/panel.tif";
  const std::string resolution = "--dpi=" + std::to_string(dpi);
  const BinaryRun parse = runBinary({plotrast, "-q", "-t", resolution, panel});
  const BinaryRun one = runBinary({plotrast, "-q", "--jobs=1", resolution, "-o", out, panel});
  const BinaryRun many = runBinary({plotrast, "-q", resolution, "-o", out, panel});
  if (parse.status != 0 || one.status != 0 || many.status != 0) {
    std::printf("%6.0f dpi: plotrast failed (%d, %d, %d)\n", dpi, parse.status, one.status,
                many.status);
    return;
  }
  const double megabytes = static_cast<double>(std::filesystem::file_size(out)) / 1e6;
  double floorMegabytes = 0;
  const double floor = encodeFloor(out, dir + "/floor.tif", dpi, floorMegabytes);
  std::filesystem::remove(out);
  std::printf(
      "%6.0f dpi  TIFF %.1f MB (floor's %.1f MB); reading alone (-t) %.2f s, %.0f MB\n"
      "           encode floor %.2f s\n"
      "           --jobs=1  %6.2f s, ratio %.2f, peak %6.0f MB\n"
      "           default   %6.2f s, ratio %.2f, peak %6.0f MB  (%u hardware threads)\n",
      dpi, megabytes, floorMegabytes, parse.seconds, parse.peakMegabytes, floor, one.seconds,
      one.seconds / floor, one.peakMegabytes, many.seconds, many.seconds / floor,
      many.peakMegabytes, std::thread::hardware_concurrency());
  std::fflush(stdout);
}

/// One way of writing the image, against the default.
struct OutputVariant {
  const char* name;
  void (*set)(Options& options);
};

const OutputVariant kOutputVariants[] = {
    {"default", [](Options&) {}},
    {"default --jobs=1", [](Options& o) { o.optJobs = 1; }},
    {"--rotate=90", [](Options& o) { o.optTransform.rotation = 90; }},
    {"--compression=g4", [](Options& o) { o.optCompression = COMPRESSION_CCITTFAX4; }},
    {"--compression=g4 --jobs=1",
     [](Options& o) {
       o.optCompression = COMPRESSION_CCITTFAX4;
       o.optJobs = 1;
     }},
};

/// Renders the board once per output variant, each in a child process of its own so that
/// its peak memory is its own.
void runOutputVariants(double dpi, const std::string& dir) {
  std::printf("%6.0f dpi, a %.0f x %.0f inch board:\n", dpi, kBoardInches, kBoardInches);
  for (const OutputVariant& variant : kOutputVariants) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
      std::size_t count = 0;
      std::vector<DrawingList> lists = buildBoard(dpi, count);
      Options options;
      options.imageDPI = dpi;
      variant.set(options);
      const std::string path = dir + "/output.tif";
      const auto start = std::chrono::steady_clock::now();
      DrawingList polygons = gatherPolygons(lists, options.threads());
      PendingOutputs outputs;
      ImageRendering(polygons, true, options, outputs, path).draw(false);
      outputs.commit();
      const double time = seconds(start);
      std::printf("  %-27s render + write %6.2f s, TIFF %7.1f MB", variant.name, time,
                  static_cast<double>(std::filesystem::file_size(path)) / 1e6);
      std::filesystem::remove(path);
      std::fflush(stdout);
      _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    std::printf(", peak memory %6.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  }
}

/// The wide window's runs: one job, then several, in each codec; best of `rounds`.
void runWide(const std::string& plotrast, const std::string& panel, const std::string& dir,
             int rounds) {
  const char* const codecs[] = {"rle", "g4"};
  const char* const jobs[] = {"1", "2", "4", "default"};
  constexpr std::size_t kRuns = std::size(codecs) * std::size(jobs);
  std::vector<BinaryRun> best(kRuns);
  for (BinaryRun& b : best) {
    b.status = 0;
    b.seconds = 1e30;
  }
  const std::string out = dir + "/wide.tif";
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < kRuns; ++i) {
      std::vector<std::string> argv = {plotrast,
                                       "-q",
                                       "--window-mm=0,0,105833,60",
                                       std::string("--compression=") + codecs[i / std::size(jobs)],
                                       "-o",
                                       out,
                                       panel};
      const std::string j = jobs[i % std::size(jobs)];
      if (j != "default") argv.insert(argv.begin() + 2, "--jobs=" + j);
      const BinaryRun r = runBinary(argv);
      std::filesystem::remove(out);
      BinaryRun& b = best[i];
      if (r.status != 0) b.status = r.status;
      b.seconds = std::min(b.seconds, r.seconds);
      b.peakMegabytes = std::max(b.peakMegabytes, r.peakMegabytes);
    }
  }
  std::printf(
      "a window 10 million pixels wide and 60 mm high at 2400 dpi, best of %d (%u "
      "hardware threads):\n",
      rounds, std::thread::hardware_concurrency());
  for (std::size_t i = 0; i < kRuns; ++i) {
    const BinaryRun& b = best[i];
    const BinaryRun& one = best[i - i % std::size(jobs)];
    std::printf("  %-4s jobs %-8s %7.3f s  %5.2f of one job  peak %6.0f MB%s\n",
                codecs[i / std::size(jobs)], jobs[i % std::size(jobs)], b.seconds,
                b.seconds / one.seconds, b.peakMegabytes, b.status ? "  FAILED" : "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string plotrast = (std::filesystem::path(argv[0]).parent_path() / "plotrast").string();
  std::string keptPanel;
  std::vector<std::string> args;
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--plotrast=", 0) == 0)
      plotrast = a.substr(11);
    else if (a.rfind("--panel=", 0) == 0)
      keptPanel = a.substr(8);
    else if (a.rfind("--rounds=", 0) == 0)
      rounds = std::max(1, std::atoi(a.c_str() + 9));
    else
      args.push_back(a);
  }
  const bool outputs = !args.empty() && args[0] == "output";
  const bool wide = !args.empty() && args[0] == "wide";
  std::vector<double> resolutions = {2400.0, 10000.0};
  if (outputs) resolutions = {2400.0};
  if (args.size() > (outputs ? 1u : 0u)) resolutions = {std::atof(args.back().c_str())};
  std::string dir = (std::filesystem::temp_directory_path() / "plotrast-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string panel = keptPanel.empty() ? dir + "/panel.gbr" : keptPanel;
  if (!outputs) {
    writePanel(panel);
    std::printf("panel %.0f x %.0f inches, %.1f MB of Gerber\n", kPanelWidth, kPanelHeight,
                static_cast<double>(std::filesystem::file_size(panel)) / 1e6);
  }
  if (wide) {
    runWide(plotrast, panel, dir, rounds);
    std::filesystem::remove_all(dir);
    return 0;
  }
  for (double dpi : resolutions) {
    if (outputs)
      runOutputVariants(dpi, dir);
    else
      runPanel(dpi, plotrast, panel, dir);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
