// Rendering benchmark: a dense synthetic 20 x 20 inch board (40000 flashed pads, 1500 long
// diagonal traces, a few poured regions) rendered with renderImage at 2400 and 10000 dpi,
// against the encode-only floor: the same pixels re-encoded through TiffFile from a
// pre-filled strip buffer of the same strip height. Prints both times, their ratio and the
// peak memory, which must stay one strip plus the polygon lists at any resolution.
//
// How to run (Release build; the 10000 dpi pass writes a TIFF of about 170 MB into the temp
// directory and takes about half a minute):
//   cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release && cmake --build build-rel -j4
//   build-rel/plotrast_bench            # both resolutions
//   build-rel/plotrast_bench 2400       # one resolution
//   build-rel/plotrast_bench output     # time and peak memory of --rotate=90 and
//                                       # --compression=g4 against the default, 2400 dpi
//
// Target: render + write within 2x the floor.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include "bitmap.h"
#include "main.h"
#include "polygon.h"
#include "render.h"
#include "tiff_file.h"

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
  Polygon aperture(const std::vector<T_Vertex>& outline) const {
    Polygon p;
    p.addVertex(outline);
    p.initialiseScan(true);
    return p;
  }

  void flash(const Polygon& aperture, double xInches, double yInches) {
    Polygon p = aperture;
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
    add(std::move(p), isDark);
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

  std::list<Polygon> take() {
    polygons.sort();
    return std::move(polygons);
  }

 private:
  int pixels(double inches) const { return roundHalfUp(inches * dpi); }

  void add(Polygon p, bool isDark) {
    p.number = next++;
    p.isPolarityDark = isDark;
    polygons.push_back(std::move(p));
  }

  double dpi;
  int next = 0;
  std::list<Polygon> polygons;
};

/// A deterministic generator, so every run draws the same board.
class Random {
 public:
  double uniform(double low, double high) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return low + (high - low) * static_cast<double>(state >> 11) / 9007199254740992.0;
  }

 private:
  unsigned long long state = 42;
};

/// Two inputs like a copper layer and its overlay: four poured regions with a clear
/// keep-out each, a grid of pads of four shapes, long diagonal traces.
std::vector<std::list<Polygon>> buildBoard(double dpi, std::size_t& count) {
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

  const Polygon pads[] = {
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

  std::vector<std::list<Polygon>> lists;
  lists.push_back(copper.take());
  lists.push_back(traces.take());
  count = lists[0].size() + lists[1].size();
  return lists;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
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

void run(double dpi, const std::string& dir) {
  std::size_t count = 0;
  const auto buildStart = std::chrono::steady_clock::now();
  std::vector<std::list<Polygon>> lists = buildBoard(dpi, count);
  const double buildTime = seconds(buildStart);

  Options options;
  options.imageDPI = dpi;
  const std::string renderPath = dir + "/render.tif";
  const auto renderStart = std::chrono::steady_clock::now();
  renderImage(lists, true, options, renderPath, std::clock());
  const double renderTime = seconds(renderStart);
  const double renderedMegabytes =
      static_cast<double>(std::filesystem::file_size(renderPath)) / 1e6;
  const double renderPeak = peakMegabytes();

  double floorMegabytes = 0;
  const double floorTime = encodeFloor(renderPath, dir + "/floor.tif", dpi, floorMegabytes);
  std::filesystem::remove(renderPath);

  std::printf(
      "%6.0f dpi  %zu polygons (built in %.2f s), TIFF %.1f MB (floor's %.1f MB)\n"
      "           render + write %.2f s, encode floor %.2f s, ratio %.2f\n"
      "           peak memory after rendering %.1f MB\n",
      dpi, count, buildTime, renderedMegabytes, floorMegabytes, renderTime, floorTime,
      renderTime / floorTime, renderPeak);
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
      std::vector<std::list<Polygon>> lists = buildBoard(dpi, count);
      Options options;
      options.imageDPI = dpi;
      variant.set(options);
      const std::string path = dir + "/output.tif";
      const auto start = std::chrono::steady_clock::now();
      renderImage(lists, true, options, path, std::clock());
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

}  // namespace

int main(int argc, char** argv) {
  const bool outputs = argc > 1 && std::string(argv[1]) == "output";
  std::vector<double> resolutions = {2400.0, 10000.0};
  if (outputs) resolutions = {2400.0};
  if (argc > 1 + outputs) resolutions = {std::atof(argv[1 + outputs])};
  std::string dir = (std::filesystem::temp_directory_path() / "plotrast-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  for (double dpi : resolutions) {
    if (outputs)
      runOutputVariants(dpi, dir);
    else
      run(dpi, dir);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
