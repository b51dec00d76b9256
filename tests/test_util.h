#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "fatal_error.h"
#include "scan/drawing_list.h"

class Gerber;
class Polygon;
struct DrawRecord;
struct Options;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
/// Built under a sanitizer that reserves its shadow memory up front, so neither the binary
/// nor the tests run under a limited address space.
constexpr bool kSanitizerShadowMemory = true;
#else
constexpr bool kSanitizerShadowMemory = false;
#endif

/// What a run of the plotrast binary printed and returned.
struct RunResult {
  int status;
  std::string out;
  std::string err;
};

/// Runs the built plotrast with `args` (shell words, already quoted as needed) in
/// directory `cwd`, feeding `input` on standard input.
RunResult runPlotrast(const std::string& args, const std::string& cwd = ".",
                      const std::string& input = "");
/// The same, started through the command `wrapper` (for instance "prlimit --fsize=1000").
RunResult runPlotrastUnder(const std::string& wrapper, const std::string& args,
                           const std::string& cwd = ".", const std::string& input = "");

/// A fresh directory under the system temp dir, removed with its files at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return dir; }
  /// Writes `content` to `name` inside the directory; returns the full path.
  std::string write(const std::string& name, const std::string& content) const;
  /// Full path of `name` inside the directory.
  std::string file(const std::string& name) const { return dir + "/" + name; }
  /// The names of the files in the directory, sorted.
  std::vector<std::string> names() const;

 private:
  std::string dir;
};

/// A TIFF read back with libtiff: the tags that matter and the decoded pixels.
struct TiffImage {
  bool ok = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t rowsPerStrip = 0;
  std::uint32_t strips = 0;
  std::uint16_t compression = 0;
  std::uint16_t photometric = 0;
  std::uint16_t planar = 0;
  std::uint16_t bitsPerSample = 0;
  std::uint16_t resolutionUnit = 0;
  float xResolution = 0;
  float yResolution = 0;
  int bytesPerRow = 0;
  /// Raw decoded rows, bytesPerRow bytes each, padding bits included.
  std::vector<std::uint8_t> data;

  /// True when pixel (x, y) is dark (a set bit). A pixel outside the image fails the
  /// test and reads as light.
  bool dark(std::uint32_t x, std::uint32_t y) const;
  /// Number of dark pixels in the image (padding excluded).
  std::uint64_t darkCount() const;
  /// Rows as strings of '#' (dark) and '.' (light), for readable comparisons.
  std::vector<std::string> picture() const;
};

/// Reads `path` back; ok is false when libtiff cannot read it.
TiffImage readTiff(const std::string& path);

/// A PNG read back with libpng: its header, its resolution and its rows as stored.
struct PngImage {
  bool ok = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;
  /// PNG_COLOR_TYPE_GRAY or PNG_COLOR_TYPE_RGB.
  int colourType = 0;
  /// pHYs, when present: pixels per unit and the unit (1: the metre).
  bool hasPhysical = false;
  std::uint32_t xPixelsPerUnit = 0;
  std::uint32_t yPixelsPerUnit = 0;
  int unit = 0;
  std::size_t bytesPerRow = 0;
  /// The rows as stored, bytesPerRow bytes each.
  std::vector<std::uint8_t> data;

  /// A 1-bit image's pixel (x, y) is black, which is how dark pixels are stored. A pixel
  /// outside the image fails the test and reads as light.
  bool dark(std::uint32_t x, std::uint32_t y) const;
  /// An 8-bit image's sample c (0 for grey or red) of pixel (x, y).
  std::uint8_t sample(std::uint32_t x, std::uint32_t y, int c = 0) const;
  /// Rows of a 1-bit image as strings of '#' (dark) and '.' (light).
  std::vector<std::string> picture() const;
};

/// Reads `path` back, of any width; ok is false when libpng cannot read it.
PngImage readPng(const std::string& path);

/// What a run of the binary printed and the TIFF it wrote, read back.
struct Rendered {
  RunResult run;
  TiffImage image;
};

/// Runs the binary in `cwd` with `args` and an output file in a temporary directory, and
/// reads that file back.
Rendered renderWith(const std::string& args, const std::string& cwd = TEST_DATA_DIR);

/// Renders `lists`, the polygons of one image's inputs, into `output` as a run does:
/// gathered, drawn, moved into place, and the statistics printed as -a and -v ask.
void renderLists(std::vector<DrawingList>& lists, bool firstIsPolarityDark, const Options& options,
                 const std::string& output);

/// The sorted names of the files in directory `dir`.
std::vector<std::string> filesIn(const std::string& dir);

/// Interprets `text` as a whole Gerber file in a fresh reader; the flags are those of the
/// reader's constructor.
std::unique_ptr<Gerber> readGerber(const std::string& text, double dpi = 2400.0, double grow = 0.0,
                                   double scaleX = 1.0, double scaleY = 1.0, bool isModern = false,
                                   bool exactSize = false);

/// `body` read after a header that makes one unit one pixel (2.4 inch format at 10000
/// dots per inch) and defines D10 and D11, circles of 10 and 20 pixels. The body starts
/// on line 5; nothing is selected yet.
std::unique_ptr<Gerber> readPixelUnits(const std::string& body, double scaleX = 1.0,
                                       double scaleY = 1.0);

/// The whole contents of the file at `path`; empty when it cannot be read.
std::string slurp(const std::string& path);

/// The text of fixture `name` in the test data directory.
std::string fixtureText(const std::string& name);

/// A polygon's outline as (x, y) pairs, for comparisons.
using Points = std::vector<std::pair<int, int>>;
Points pointsOf(const Polygon& p);
/// The outline a record draws: its own, or that of its prescanned table; none for other
/// kinds.
Points pointsOf(const DrawRecord& r);

/// A polygon whose vertices are `points`, appended one at a time.
Polygon withVertices(const Points& points);

/// The messages that `g` stored after its first `first` ones.
std::vector<std::string> messagesAfter(const Gerber& g, std::size_t first);

/// The kinds of the records of `g` in creation order, from index `from` on: 'F' for a
/// flash (it shares the shape of an aperture), 'O' for a shape of its own.
std::string polygonKinds(const Gerber& g, std::size_t from = 0);

/// The record of `g` at `index` in creation order.
const DrawRecord& polygonAt(const Gerber& g, std::size_t index);

/// Rows of x values, one per pixel row.
using Rows = std::vector<std::vector<int>>;
/// Every row of `r` from miny to maxy, as a painter reads them after initialiseScan.
Rows scanRows(const DrawRecord& r);
/// The rows of a record made of `p`: scanned by its edges, or prescanned.
Rows scanRows(const Polygon& p, bool isPrescan);

/// The report a FatalError carries.
struct FatalReport {
  std::string text;
  FatalError::Kind kind = FatalError::RUN_ERROR;
  bool operator==(const FatalReport& rhs) const { return text == rhs.text && kind == rhs.kind; }
};
void PrintTo(const FatalReport& report, std::ostream* os);

/// Runs `action` and returns the report of the FatalError it throws; "(no error)" when it
/// throws none.
template <typename Action>
FatalReport fatalErrorOf(Action action) {
  try {
    action();
  } catch (const FatalError& e) {
    return {e.what(), e.kind};
  }
  return {"(no error)", FatalError::RUN_ERROR};
}
