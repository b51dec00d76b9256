/*
 * Gives the tests their tools: it runs the built binary or calls the library directly, and turns
 * the results into plain values that compare easily. A command goes through a shell with its
 * standard streams redirected to files in a TempDir, while an image file goes through libtiff or
 * libpng into a struct whose dark() feeds pictureOf. The image readers signal failure by an ok
 * flag that stays false, so callers check it before relying on the other fields. Gerber text is
 * read from a memory stream, and the records it yields are put back into creation order before a
 * test indexes them.
 */
#include "test_util.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "output/pending_outputs.h"
#include "raster/render.h"
#include "read/gerber.h"
#include "scan/edge_outline.h"
#include "unique_file.h"

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // An empty file sets failbit on s here, which does not matter because str() still returns the
  // empty string.
  s << in.rdbuf();
  return s.str();
}

void renderLists(std::vector<DrawingList>& lists, bool firstIsPolarityDark, const Options& options,
                 const std::string& output) {
  // Taken before gathering, so the printed time covers gathering, drawing and committing.
  const std::clock_t startTicks = std::clock();
  DrawingList polygons = gatherPolygons(lists, options.threads());
  PendingOutputs outputs;
  const RenderedImage image =
      ImageRendering(polygons, firstIsPolarityDark, options, outputs, output)
          .draw(options.optShowArea);
  // A test-only run returns before commit, so nothing is moved into place and no statistics are
  // printed.
  if (options.optTestOnly) return;
  outputs.commit();
  printImageStatistics(image, options);
  if (options.optVerbose != 0) printProcessingTime(startTicks);
}

std::string fixtureText(const std::string& name) {
  return slurp(std::string(TEST_DATA_DIR) + "/" + name);
}

RunResult runPlotrast(const std::string& args, const std::string& cwd, const std::string& input) {
  return runPlotrastUnder("", args, cwd, input);
}

RunResult runPlotrastUnder(const std::string& wrapper, const std::string& args,
                           const std::string& cwd, const std::string& input) {
  // Must live until both output files are read, because its destructor deletes them.
  TempDir io;
  const std::string in = io.write("stdin", input);
  // The cd comes first so that relative paths in args resolve against cwd, and && keeps the binary
  // from starting when cd fails. args stays unquoted so that the shell splits it into words; the
  // quoted paths may hold spaces but no single quote.
  const std::string command = "cd '" + cwd + "' && " + wrapper + " '" PLOTRAST_BINARY "' " + args +
                              " <'" + in + "' >'" + io.file("stdout") + "' 2>'" +
                              io.file("stderr") + "'";
  const int raw = std::system(command.c_str());
  RunResult r;
  // -1 means the shell itself did not exit normally. A shell that outlives a killed child usually
  // exits with 128 plus the signal number, such as 139 for signal 11.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = slurp(io.file("stdout"));
  r.err = slurp(io.file("stderr"));
  return r;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "plotrast-XXXXXX").string();
  // mkdtemp replaces the X's in place, hence the mutable string. Aborting on failure means a
  // constructed TempDir has a real directory to delete later.
  if (!mkdtemp(pattern.data())) std::abort();
  dir = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload does not throw on a failed removal; an exception leaving a destructor
  // would end the test program.
  std::filesystem::remove_all(dir, ignored);
}

std::vector<std::string> TempDir::names() const {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    found.push_back(entry.path().filename().string());
  // directory_iterator gives entries in no fixed order, so comparisons need the sort.
  std::sort(found.begin(), found.end());
  return found;
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
  const std::string path = file(name);
  std::ofstream out(path, std::ios::binary);
  out << content;
  return path;
}

bool TiffImage::dark(std::uint32_t x, std::uint32_t y) const {
  if (x >= width || y >= height) {
    // ADD_FAILURE marks the test as failed but lets it run on, so a value still has to be
    // returned.
    ADD_FAILURE() << "pixel (" << x << ", " << y << ") lies outside the " << width << " x "
                  << height << " image";
    return false;
  }
  // The highest bit of a byte is its leftmost pixel: x = 10 lies in byte 10 / 8 = 1 under the mask
  // 0x80 >> 2 = 0x20.
  return (data[static_cast<std::size_t>(y) * bytesPerRow + x / 8] & (0x80 >> (x % 8))) != 0;
}

std::uint64_t TiffImage::darkCount() const {
  std::uint64_t n = 0;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) n += dark(x, y);
  return n;
}

namespace {

/// The rows of a 1-bit image as strings of '#' (dark) and '.' (light).
template <typename Image>
std::vector<std::string> pictureOf(const Image& image) {
  std::vector<std::string> rows;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    std::string row;
    // Each image type's dark() settles which bit value is dark, so TIFF and PNG pictures can be
    // compared directly.
    for (std::uint32_t x = 0; x < image.width; ++x) row += image.dark(x, y) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

std::vector<std::string> TiffImage::picture() const {
  return pictureOf(*this);
}

TiffImage readTiff(const std::string& path) {
  TiffImage img;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return img;
  // An absent tag leaves its field at the struct's zero, while the Defaulted calls fill in the
  // default of the format. The calls are variadic, so the width of each field must match what
  // libtiff stores.
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &img.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &img.height);
  TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &img.rowsPerStrip);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &img.compression);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &img.photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &img.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &img.bitsPerSample);
  TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &img.resolutionUnit);
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &img.xResolution);
  TIFFGetField(tif, TIFFTAG_YRESOLUTION, &img.yResolution);
  img.strips = TIFFNumberOfStrips(tif);
  img.bytesPerRow = static_cast<int>(TIFFScanlineSize(tif));
  img.data.resize(static_cast<std::size_t>(img.bytesPerRow) * img.height);
  bool ok = true;
  for (std::uint32_t s = 0; s < img.strips && ok; ++s) {
    // Every strip before this one holds rowsPerStrip full rows. With 512 rows of 3 bytes, strip 1
    // starts at byte 1536. The size -1 below asks for the whole strip, and the first failure ends
    // the loop.
    const std::size_t at = static_cast<std::size_t>(s) * img.rowsPerStrip * img.bytesPerRow;
    ok = TIFFReadEncodedStrip(tif, s, img.data.data() + at, -1) >= 0;
  }
  TIFFClose(tif);
  img.ok = ok;
  return img;
}

bool PngImage::dark(std::uint32_t x, std::uint32_t y) const {
  if (x >= width || y >= height || bitDepth != 1) {
    ADD_FAILURE() << "pixel (" << x << ", " << y << ") of the " << width << " x " << height
                  << " image of depth " << bitDepth << " is no 1-bit pixel";
    return false;
  }
  // A clear bit is dark, the reverse of TiffImage::dark, because a 1-bit grey sample of 0 is black
  // in PNG.
  return (data[y * bytesPerRow + x / 8] & (0x80 >> (x % 8))) == 0;
}

std::uint8_t PngImage::sample(std::uint32_t x, std::uint32_t y, int c) const {
  const int samples = colourType == PNG_COLOR_TYPE_RGB ? 3 : 1;
  if (x >= width || y >= height || bitDepth != 8 || c >= samples) {
    ADD_FAILURE() << "sample " << c << " of pixel (" << x << ", " << y << ") lies outside the "
                  << width << " x " << height << " image of depth " << bitDepth;
    return 0;
  }
  // For an RGB image, sample 2 of the pixel at x = 4 lies 4 * 3 + 2 = 14 bytes into its row.
  return data[y * bytesPerRow + std::size_t{x} * samples + static_cast<std::size_t>(c)];
}

std::vector<std::string> PngImage::picture() const {
  return pictureOf(*this);
}

namespace {

extern "C" void jumpOnReadError(png_structp png, png_const_charp) {
  // libpng does not allow an error callback to return. The jump lands in the setjmp of
  // readPngInto, which then returns false.
  png_longjmp(png, 1);
}

extern "C" void ignoreReadWarning(png_structp, png_const_charp) {}

// libpng long-jumps here on an error: nothing with a destructor lives in this frame.
bool readPngInto(png_structp png, png_infop info, std::FILE* f, PngImage* img,
                 std::vector<png_bytep>* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  // Replaces libpng's default limit of a million pixels per side, and must come before
  // png_read_info, which checks the size in the header.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);
  img->width = png_get_image_width(png, info);
  img->height = png_get_image_height(png, info);
  img->bitDepth = png_get_bit_depth(png, info);
  img->colourType = png_get_color_type(png, info);
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  img->hasPhysical = png_get_pHYs(png, info, &x, &y, &unit) != 0;
  img->xPixelsPerUnit = x;
  img->yPixelsPerUnit = y;
  img->unit = unit;
  img->bytesPerRow = png_get_rowbytes(png, info);
  // The row pointers taken below point into this vector, so it must have its final size first.
  img->data.resize(img->bytesPerRow * img->height);
  rows->resize(img->height);
  for (std::uint32_t r = 0; r < img->height; ++r)
    (*rows)[r] = img->data.data() + r * img->bytesPerRow;
  png_read_image(png, rows->data());
  // Reads on to the end chunk, so a file cut off after its pixels also counts as unreadable.
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

PngImage readPng(const std::string& path) {
  PngImage img;
  UniqueFile f(std::fopen(path.c_str(), "rb"));
  if (!f) return img;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpOnReadError, ignoreReadWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<png_bytep> rows;
  img.ok = info && readPngInto(png, info, f.get(), &img, &rows);
  // Reached on success and failure alike once the file is open; it accepts pointers that hold
  // null.
  png_destroy_read_struct(&png, &info, nullptr);
  return img;
}

Rendered renderWith(const std::string& args, const std::string& cwd) {
  TempDir dir;
  const std::string out = dir.file("out.tiff");
  Rendered r;
  r.run = runPlotrast(args + " -o '" + out + "'", cwd);
  // Read while dir still exists. If the run wrote no file, image.ok stays false and run tells why.
  r.image = readTiff(out);
  return r;
}

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::unique_ptr<Gerber> readGerber(const std::string& text, double dpi, double grow, double scaleX,
                                   double scaleY, bool isModern, bool exactSize) {
  // The stream reads text's own buffer, and f lasts only until the return, so the reader has the
  // file just for its constructor.
  UniqueFile f(fmemopen(const_cast<char*>(text.data()), text.size(), "rb"));
  if (!f) f.reset(std::tmpfile());  // fmemopen refuses an empty buffer on some systems
  return std::make_unique<Gerber>(f.get(), dpi, grow, scaleX, scaleY, isModern, exactSize);
}

std::unique_ptr<Gerber> readPixelUnits(const std::string& body, double scaleX, double scaleY) {
  // Four decimals make one unit 0.0001 inch, and 0.0001 * 10000 is one pixel, so X25 means 25
  // pixels before scaling.
  return readGerber("%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0010*%\n%ADD11C,0.0020*%\n" + body, 10000.0,
                    0.0, scaleX, scaleY);
}

Points pointsOf(const Polygon& p) {
  Points out;
  for (const T_Vertex& v : p.vertices) out.emplace_back(v.x, v.y);
  return out;
}

Points pointsOf(const DrawRecord& r) {
  Points out;
  if (r.drawsNothing()) return out;
  const std::vector<T_Vertex>* vertices = nullptr;
  if (r.kind == DrawKind::Edges) vertices = &r.outline().vertices();
  if (r.kind == DrawKind::Table) vertices = &r.table().outline;
  if (vertices) {
    for (const T_Vertex& v : *vertices) out.emplace_back(v.x, v.y);
  }
  return out;
}

Polygon withVertices(const Points& points) {
  Polygon p;
  for (const auto& [x, y] : points) p.addVertex(x, y);
  return p;
}

std::vector<std::string> messagesAfter(const Gerber& g, std::size_t first) {
  // first may equal the number of messages, which gives an empty list, but must not exceed it.
  return {g.messages.begin() + static_cast<std::ptrdiff_t>(first), g.messages.end()};
}

namespace {

// A finished reader has numbered its records in creation order and sorted them by row;
// records appended by direct calls afterwards are unnumbered (0) and in list order.
std::vector<const DrawRecord*> inCreationOrder(const Gerber& g) {
  std::vector<const DrawRecord*> order;
  for (const DrawRecord& p : g.polygons) order.push_back(&p);
  // The sort must be stable: records numbered 0 compare equal and keep their list order, ahead of
  // the numbered ones.
  std::stable_sort(order.begin(), order.end(),
                   [](const DrawRecord* a, const DrawRecord* b) { return a->number < b->number; });
  return order;
}

}  // namespace

std::string polygonKinds(const Gerber& g, std::size_t from) {
  std::string out;
  const std::vector<const DrawRecord*> order = inCreationOrder(g);
  for (std::size_t i = from; i < order.size(); ++i) {
    bool shared = false;
    for (const Aperture& a : g.ad_apertures) {
      // The null test keeps a record without a shape from matching an aperture record that has
      // none either.
      for (const DrawRecord& shape : a.polygons)
        shared = shared || (shape.shape && order[i]->shape == shape.shape);
    }
    out += shared ? 'F' : 'O';
  }
  return out;
}

const DrawRecord& polygonAt(const Gerber& g, std::size_t index) {
  // The reference is to the record inside g, not to the temporary vector, so it is valid while g
  // keeps that record. at() throws for an index past the end.
  return *inCreationOrder(g).at(index);
}

Rows scanRows(const DrawRecord& r) {
  Rows rows;
  if (r.drawsNothing()) return rows;
  initialiseScan(r);
  ScanCursor c;
  startScan(r, c, 0);
  std::vector<int> xpairs;
  // The 64-bit counter can step past a maxy equal to the largest int without overflowing.
  for (long long y = r.miny; y <= r.maxy; ++y) {
    // No row number is passed: the cursor carries the position, so this runs exactly once per row,
    // in ascending order.
    const RowCrossings xs = nextLine(r, c, xpairs);
    rows.emplace_back(xs.first, xs.last);
  }
  return rows;
}

Rows scanRows(const Polygon& p, bool isPrescan) {
  // The record takes over a copy, so a caller can scan the same p both ways and compare the rows.
  Polygon copy = p;
  return scanRows(isPrescan ? prescannedRecord(std::move(copy)) : outlineRecord(std::move(copy)));
}

// gtest finds this by argument-dependent lookup and uses it to show a report in a failed
// comparison.
void PrintTo(const FatalReport& report, std::ostream* os) {
  *os << '"' << report.text << "\" (kind " << report.kind << ")";
}
