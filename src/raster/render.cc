#include "raster/render.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <thread>

#include "fatal_error.h"
#include "geometry/image_window.h"
#include "output/bitmap.h"
#include "output/check_picture.h"
#include "output/discarded_image.h"
#include "output/held_image.h"
#include "output/image_output.h"
#include "output/joined_png_file.h"
#include "output/pending_outputs.h"
#include "output/preview_picture.h"
#include "output/turned_image.h"
#include "parallel_for.h"
#include "raster/layer_check.h"
#include "raster/parallel_strips.h"
#include "raster/row_painter.h"
#include "raster/strip_memory.h"
#include "scan/flash_shape.h"
#include "scan/object_block.h"
#include "warning_tally.h"

namespace {

/// The first rows of the pieces after the first that `lists` (each sorted by miny) are
/// joined in: rows that cut the records into about `pieces` runs of equal size, found
/// from a sample of the records taken at equal steps through all of them. Increasing.
std::vector<int> pieceRows(const std::vector<DrawingList>& lists, std::size_t total,
                           std::size_t pieces) {
  const std::size_t step = std::max<std::size_t>(1, total / (64 * pieces));
  std::vector<int> sample;
  for (const DrawingList& list : lists)
    for (std::size_t k = 0; k < list.size(); k += step) sample.push_back(list[k].miny);
  std::sort(sample.begin(), sample.end());
  std::vector<int> rows;
  for (std::size_t p = 1; p < pieces; ++p) {
    const int row = sample[p * sample.size() / pieces];
    if (rows.empty() || row > rows.back()) rows.push_back(row);
  }
  return rows;
}

/// Moves the records [from[i], to[i]) of every list i to `out` and on, sorted by miny
/// and, at equal miny, by list, keeping each list's order.
void mergePiece(std::vector<DrawingList>& lists, const std::vector<std::size_t>& from,
                const std::vector<std::size_t>& to, DrawingList::iterator out) {
  std::vector<DrawingList::iterator> at;
  std::vector<DrawingList::iterator> end;
  // The first row and the list of each list's next record, a heap with the smallest on top.
  std::vector<std::pair<int, std::size_t>> heads;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    at.push_back(lists[i].begin() + static_cast<std::ptrdiff_t>(from[i]));
    end.push_back(lists[i].begin() + static_cast<std::ptrdiff_t>(to[i]));
    if (at[i] != end[i]) heads.emplace_back(at[i]->miny, i);
  }
  const auto later = [](const auto& a, const auto& b) { return a > b; };
  std::make_heap(heads.begin(), heads.end(), later);
  while (!heads.empty()) {
    std::pop_heap(heads.begin(), heads.end(), later);
    const std::size_t i = heads.back().second;
    *out = std::move(*at[i]++);
    out->input = static_cast<std::uint8_t>(i);
    ++out;
    if (at[i] == end[i]) {
      heads.pop_back();
    } else {
      heads.back().first = at[i]->miny;
      std::push_heap(heads.begin(), heads.end(), later);
    }
  }
}

}  // namespace

// The joined list is cut at rows into pieces of about equal size, which are merged at the
// same time, each into its place: the records of every list above its first row go before.
DrawingList gatherPolygons(std::vector<DrawingList>& polygonLists, unsigned threads) {
  expandMergedFlashes(polygonLists, threads);
  if (polygonLists.empty()) return {};
  if (polygonLists.size() == 1) return std::move(polygonLists.front());
  std::size_t total = 0;
  for (const DrawingList& list : polygonLists) total += list.size();
  if (total == 0) return {};
  const std::vector<int> rows = pieceRows(polygonLists, total, std::max(1u, threads));
  // starts[p][i]: the first record of list i in piece p; the last piece ends every list.
  std::vector<std::vector<std::size_t>> starts(rows.size() + 2);
  std::vector<std::size_t> offsets(rows.size() + 1, 0);
  for (std::size_t i = 0; i < polygonLists.size(); ++i) {
    const DrawingList& list = polygonLists[i];
    starts.front().push_back(0);
    for (std::size_t p = 0; p < rows.size(); ++p) {
      const auto first =
          std::lower_bound(list.begin(), list.end(), rows[p],
                           [](const DrawRecord& r, int row) { return r.miny < row; });
      starts[p + 1].push_back(static_cast<std::size_t>(first - list.begin()));
      offsets[p + 1] += starts[p + 1].back();
    }
    starts.back().push_back(list.size());
  }
  DrawingList joined(total);
  forEachInParallel(rows.size() + 1, threads, [&](std::size_t p) {
    mergePiece(polygonLists, starts[p], starts[p + 1],
               joined.begin() + static_cast<std::ptrdiff_t>(offsets[p]));
  });
  forEachInParallel(polygonLists.size(), threads,
                    [&](std::size_t i) { DrawingList().swap(polygonLists[i]); });
  return joined;
}

// The outlines of a board's traces are many, and each input's were made on its own reading
// thread, in that thread's part of the heap. Frees of one part wait on each other, so the
// outlines of each input are freed on one thread, which walks the list for them; the lists,
// and the shapes that flashes share, go after.
void releaseLists(std::vector<DrawingList>& lists, unsigned threads) {
  if (threads < 2) {
    for (DrawingList& list : lists) DrawingList().swap(list);
    return;
  }
  constexpr std::size_t kStretch = 1 << 14;
  std::vector<std::pair<DrawingList*, std::size_t>> stretches;
  for (DrawingList& list : lists)
    for (std::size_t from = 0; from < list.size(); from += kStretch)
      stretches.emplace_back(&list, from);
  // How many inputs each list was joined from (up to 256).
  std::vector<std::uint8_t> lastInput(stretches.size(), 0);
  forEachInParallel(stretches.size(), threads, [&](std::size_t k) {
    const DrawingList& list = *stretches[k].first;
    const std::size_t from = stretches[k].second;
    const std::size_t to = std::min(list.size(), from + kStretch);
    for (std::size_t r = from; r < to; ++r) lastInput[k] = std::max(lastInput[k], list[r].input);
  });
  std::vector<std::pair<DrawingList*, unsigned>> groups;
  std::vector<unsigned> groupCount;
  for (std::size_t k = 0, l = 0; l < lists.size(); ++l) {
    unsigned inputs = 1;
    for (; k < stretches.size() && stretches[k].first == &lists[l]; ++k)
      inputs = std::max(inputs, lastInput[k] + 1u);
    groupCount.push_back(std::min(inputs, threads));
    for (unsigned g = 0; g < groupCount.back(); ++g) groups.emplace_back(&lists[l], g);
  }
  forEachInParallel(groups.size(), threads, [&](std::size_t k) {
    DrawingList& list = *groups[k].first;
    const unsigned group = groups[k].second;
    const unsigned count = groupCount[static_cast<std::size_t>(&list - lists.data())];
    for (DrawRecord& r : list)
      if (r.input % count == group && (r.kind == DrawKind::Edges || r.kind == DrawKind::SubPixel))
        r.shape = {};
  });
  forEachInParallel(lists.size(), threads, [&](std::size_t i) { DrawingList().swap(lists[i]); });
}

KnockOuts knockOutsOf(std::vector<DrawingList>& knockOutLists) {
  KnockOuts knockOuts;
  for (DrawingList& polygons : knockOutLists)
    if (ShapeRef<const ObjectBlock> block = blockOfFinished(std::move(polygons)))
      knockOuts.push_back(std::move(block));
  return knockOuts;
}

PixelBox boundsOf(const DrawingList& polygons) {
  PixelBox b = {polygons.front().minx, polygons.front().miny, polygons.front().maxx,
                polygons.front().maxy};
  for (const DrawRecord& p : polygons) {
    b.minx = std::min<std::int64_t>(b.minx, p.minx);
    b.miny = std::min<std::int64_t>(b.miny, p.miny);
    b.maxx = std::max<std::int64_t>(b.maxx, p.maxx);
    b.maxy = std::max<std::int64_t>(b.maxy, p.maxy);
  }
  return b;
}

PixelBox contentOf(const DrawingList& polygons, const Options& options) {
  return options.optWindow
             ? windowPixels(*options.optWindow, options.imageDPI, options.rowsPerInch())
             : boundsOf(polygons);
}

namespace {

/// Adds each knock-out as one placed block, numbered after every record of the list and
/// after the knock-outs before it, so that it is drawn last.
void addKnockOuts(DrawingList& globalPolygons, const KnockOuts& knockOuts) {
  if (knockOuts.empty()) return;
  int next = 0;
  for (const DrawRecord& p : globalPolygons) next = std::max(next, p.number + p.polygonCount());
  for (const ShapeRef<const ObjectBlock>& block : knockOuts) {
    DrawRecord knockOut = placedCopy(block, 0, 0);
    knockOut.isKnockOut = true;
    knockOut.number = next++;
    // After every record of the same first row, as a merge of a list of one would put it.
    const auto at =
        std::upper_bound(globalPolygons.begin(), globalPolygons.end(), knockOut,
                         [](const DrawRecord& a, const DrawRecord& b) { return a.miny < b.miny; });
    globalPolygons.insert(at, std::move(knockOut));
  }
}

/// The polygons of the files: a merged flash shape counts as the polygons it stands for.
std::size_t polygonCount(const DrawingList& polygons) {
  std::size_t count = 0;
  for (const DrawRecord& p : polygons) count += static_cast<std::size_t>(p.polygonCount());
  return count;
}

/// Pixels along one axis: the content span plus a border on both sides, rounded up, so a
/// fractional border adds its extra pixel on the far side. Checked before the conversion,
/// since huge coordinates or borders would not fit the image's 32-bit sizes.
std::uint32_t imageSide(std::int64_t low, std::int64_t high, double border) {
  const double side =
      std::ceil((static_cast<double>(high) - static_cast<double>(low)) + (border + border) + 1.0);
  if (!(side >= 1.0 && side <= kMaxImageSide)) throw FatalError("image too large");
  return static_cast<std::uint32_t>(side);
}

double pixelsToMillimetres(double pixels, double dpi) {
  return pixels / dpi * 25.4;
}

void printImageData(const Options& options, const ImageLayout& layout) {
  const PixelBox& b = layout.content;
  const std::uint32_t imageWidth = layout.strips.tiff.imageWidth;
  const std::uint32_t imageHeight = layout.strips.tiff.imageHeight;
  const std::uint32_t rowsPerStrip = layout.strips.tiff.rowsPerStrip;
  const double xDpi = layout.strips.tiff.xDpi;
  const double yDpi = layout.strips.tiff.yDpi;
  // 64 bits: the whole image of a large board exceeds 4 GB.
  const std::uint64_t megabytes =
      (std::uint64_t{imageWidth} + 7) / 8 * imageHeight / std::uint64_t{1048576};
  std::printf(
      "Image data\n"
      "  origin (mm):               %.3f x %.3f\n"
      "  size (mm):                 %.3f x %.3f\n"
      "  size (pixels):             %u x %d\n"
      "  memory uncompressed (MB):  %" PRIu64
      "\n"
      "  dots per inch:             %u",
      pixelsToMillimetres(static_cast<double>(b.minx) - layout.borderX, xDpi),
      pixelsToMillimetres(static_cast<double>(b.miny) - layout.borderY, yDpi),
      pixelsToMillimetres(imageWidth, xDpi), pixelsToMillimetres(imageHeight, yDpi), imageWidth,
      static_cast<int>(imageHeight), megabytes, static_cast<unsigned>(floorToInt(xDpi)));
  // The rows' resolution only when it was given apart.
  if (options.optYDPI > 0.0) std::printf(" x %u", static_cast<unsigned>(floorToInt(yDpi)));
  std::printf("\n  TIFF rows per strip        %u\n", rowsPerStrip);
}

// Beyond any circuit board or film: most likely a file read with the wrong format or units.
constexpr double kLargestLikelySideMillimetres = 1500.0;

/// Warns, on standard error, of an image more than 1.5 m on a side before the long run
/// that writing it would be.
void warnOfImageSize(const Options& options, const TiffSettings& tiff) {
  const double width = pixelsToMillimetres(tiff.imageWidth, tiff.xDpi);
  const double height = pixelsToMillimetres(tiff.imageHeight, tiff.yDpi);
  if (width <= kLargestLikelySideMillimetres && height <= kLargestLikelySideMillimetres) return;
  countWarnings(1);
  if (options.optQuiet) return;
  std::fprintf(stderr,
               "plotrast: warning: the image is %u x %u pixels (%.1f x %.1f mm); check the "
               "file's format and units\n",
               tiff.imageWidth, tiff.imageHeight, width, height);
}

/// Draws the strips one after another on the calling thread, one strip buffer in memory.
void renderStripsInTurn(const DrawingList& polygons, const StripLayout& layout, bool countsDark,
                        ImageOutput& tif, StripObserver* observer, const StripWritten& written) {
  std::vector<const DrawRecord*> order;
  order.reserve(polygons.size());
  for (const DrawRecord& p : polygons) order.push_back(&p);
  StripBuffer strip;
  strip.allocate(layout.tiff.imageWidth, layout.tiff.rowsPerStrip);
  RowPainter painter(order, true, layout.xOffset, layout.tiff.imageWidth, layout.isPolarityDark);
  // Polygons reaching into a window from above join with their scans caught up.
  painter.startAt(layout.topRow);
  const std::size_t bytesPerRow = static_cast<std::size_t>(strip.bytesPerScanline);
  for (unsigned k = 0; k < layout.stripCount(); ++k) {
    const std::uint32_t lines = layout.linesOf(k);
    // The observer counts each band while it is in cache, not the strip after it.
    const RowsDrawn watched = [&](std::uint32_t first, std::uint32_t count) {
      if (first < lines)
        observer->rowsFinished(k, first, strip.bitmap.data() + first * bytesPerRow, bytesPerRow,
                               std::min(count, lines - first));
    };
    drawRows(painter, layout, layout.stripTop(k), layout.tiff.rowsPerStrip, strip,
             observer ? &watched : nullptr);
    tif.writeStrip(k, strip.bitmap.data(),
                   static_cast<std::size_t>(lines) * strip.bytesPerScanline);
    written(k, lines, countsDark && lines > 0 ? strip.countDarkPixels(lines) : 0);
  }
}

/// The threads that render: those asked for or the default, fewer when their strips in
/// flight would not fit in a quarter of the memory (said under -v when asked for), and no
/// more than there are strips.
unsigned jobsFor(const Options& options, const StripLayout& layout) {
  const std::size_t stripBytes =
      (std::size_t{layout.tiff.imageWidth} + 7) / 8 * layout.tiff.rowsPerStrip;
  unsigned jobs = defaultJobs(stripBytes);
  if (options.optJobs > 0) {
    const unsigned asked = static_cast<unsigned>(options.optJobs);
    jobs = jobsWithinMemory(stripBytes, asked);
    if (jobs < asked && options.optVerbose > 0)
      std::printf(
          "  jobs:                      %u (of %u asked; more would not fit in a quarter "
          "of the memory)\n",
          jobs, asked);
  }
  return std::min<std::uint64_t>(jobs, layout.stripCount());
}

}  // namespace

/// The file of the image in the format asked for, none under -t, and the sink of its
/// strips.
class ImageFile {
 public:
  ImageFile(const Options& options, PendingOutputs& outputs, const std::string& name,
            const TiffSettings& written, const ImageProvenance* provenance)
      : name(name), settings(written) {
    if (options.optTestOnly) return;
    if (options.optFormat == ImageFormat::Png) {
      PngSettings png;
      png.width = written.imageWidth;
      png.height = written.imageHeight;
      png.xDpi = written.xDpi;
      png.yDpi = written.yDpi;
      output = &outputs.add(name);
      pngFile = std::make_unique<JoinedPngFile>(*output, png);
    } else {
      output = &outputs.add(name);
      tiffFile = std::make_unique<ImageOutput>(*output, written, provenance);
    }
  }

  /// The TIFF file, when the image is one.
  ImageOutput* tiff() { return tiffFile.get(); }
  StripSink& sink() {
    if (tiffFile) return *tiffFile;
    if (pngFile) return *pngFile;
    return discarded;
  }
  std::string scratchDirectory() const { return output ? output->scratchDirectory() : "."; }
  void close() {
    if (tiffFile) tiffFile->close();
    if (pngFile) pngFile->close();
  }

  const std::string name;
  const TiffSettings settings;

 private:
  OutputFile* output = nullptr;
  std::unique_ptr<ImageOutput> tiffFile;
  std::unique_ptr<JoinedPngFile> pngFile;
  DiscardedImage discarded;
};

ImageLayout layoutImage(const DrawingList& globalPolygons, bool firstIsPolarityDark,
                        const Options& options) {
  ImageLayout layout;
  TiffSettings& tiff = layout.strips.tiff;
  tiff.xDpi = options.imageDPI;
  tiff.yDpi = options.rowsPerInch();
  tiff.compression = options.optCompression;
  tiff.bigtiff = options.optBigTiff;
  layout.content = contentOf(globalPolygons, options);
  const PixelBox& b = layout.content;
  tiff.imageHeight = imageSide(b.miny, b.maxy, options.rowsBorder());
  tiff.imageWidth = imageSide(b.minx, b.maxx, options.optBoarder);
  layout.borderX = floorToInt(options.optBoarder);
  layout.borderY = floorToInt(options.rowsBorder());
  tiff.rowsPerStrip = stripRowsFor(options.rowsPerStrip, tiff.imageHeight);
  // Rows and columns in 64 bits: the border added to extreme coordinates can leave the int
  // range although every image row and column fits it.
  layout.strips.topRow = b.miny - layout.borderY;
  layout.strips.lastRow = b.maxy;
  layout.strips.xOffset = layout.borderX - b.minx;
  layout.strips.isPolarityDark = firstIsPolarityDark != options.optInvertPolarity;
  return layout;
}

ImageRendering::ImageRendering(DrawingList& polygons, bool firstIsPolarityDark,
                               const Options& options, PendingOutputs& outputs,
                               const std::string& outputFilename, const KnockOuts& knockOuts,
                               const ImageProvenance* provenance)
    : polygons(polygons),
      options(options),
      layout(layoutImage(polygons, firstIsPolarityDark, options)) {
  addKnockOuts(polygons, knockOuts);
  if (options.optVerbose > 1) {
    std::printf("polygon count:               %zu\n", polygonCount(polygons));
    std::printf("grow option:                 %.1f pixels , %.3f mm\n", options.optGrowSize,
                pixelsToMillimetres(options.optGrowSize, options.imageDPI));
  }
  if (options.optVerbose > 0) printImageData(options, layout);
  std::fflush(stdout);
  warnOfImageSize(options, layout.strips.tiff);
  refuseOnWarnings(options.optFailOnWarning);
  if (!options.optCheckImage.empty()) {
    const TiffSettings& tiff = layout.strips.tiff;
    checkPicture = std::make_unique<CheckPicture>(tiff.imageWidth, tiff.imageHeight, tiff.xDpi,
                                                  options.optPreviewSize);
    checkPictureOutput = &outputs.add(options.optCheckImage);
  }
  // A test run draws the image only for its preview.
  if (options.optTestOnly && options.optPreview.empty()) return;
  refuseStripBeyondMemory(layout.strips.tiff.imageWidth, layout.strips.tiff.rowsPerStrip);
  jobs = jobsFor(options, layout.strips);
  output = std::make_unique<ImageFile>(
      options, outputs, options.optTestOnly ? options.optPreview : outputFilename,
      turnedSettings(layout.strips.tiff, options.optTransform, options.rowsPerStrip), provenance);
  if (options.optPreview.empty()) return;
  const TiffSettings& turned = output->settings;
  if (options.optSeparate) {
    // A layer of the board's colour view, which shows the board from the top: turned with
    // the images but not mirrored, and what the files draw whatever -n.
    preview = std::make_unique<PreviewPicture>(
        turned.imageWidth, turned.imageHeight, turned.xDpi, turned.yDpi, turned.rowsPerStrip,
        options.optTransform.mirrorAfterTurn(), options.optPreviewSize, options.optInvertPolarity);
    return;
  }
  // The preview watches the rows as they are written, so it needs no transform of its own.
  preview = std::make_unique<PreviewPicture>(turned.imageWidth, turned.imageHeight, turned.xDpi,
                                             turned.yDpi, turned.rowsPerStrip, ImageTransform{},
                                             options.optPreviewSize);
  previewOutput = &outputs.add(options.optPreview);
}

ImageRendering::~ImageRendering() = default;

RenderedImage ImageRendering::draw(bool countsDark) {
  RenderedImage image;
  image.content = layout.content;
  image.width = layout.strips.tiff.imageWidth;
  image.height = layout.strips.tiff.imageHeight;
  image.xDpi = layout.strips.tiff.xDpi;
  image.yDpi = layout.strips.tiff.yDpi;
  image.polygonCount = polygonCount(polygons);
  if (!output) return image;

  const StripLayout& strips = layout.strips;
  const ImageTransform& transform = options.optTransform;
  const StripWritten written = [&](unsigned k, std::uint32_t lines, std::uint64_t darkPixels) {
    if (options.optVerbose != 0) {
      const std::uint64_t rowsDone = std::uint64_t{strips.tiff.rowsPerStrip} * k + lines;
      std::printf("Rendering %u%%  \r",
                  static_cast<unsigned>(rowsDone * 100 / strips.tiff.imageHeight));
      std::fflush(stdout);
    }
    image.darkPixels += darkPixels;
  };
  if (output->tiff() && jobs <= 1 && transform.isIdentity()) {
    renderStripsInTurn(polygons, strips, countsDark, *output->tiff(), preview.get(), written);
  } else {
    StripOutput turned{Orientation(transform), output->sink(), preview.get()};
    const TileGrid grid = TileGrid::of(strips.tiff.imageWidth, strips.tiff.imageHeight,
                                       output->settings.rowsPerStrip);
    std::unique_ptr<HeldImage> held;
    if (turned.orientation.swapAxes) {
      held = std::make_unique<HeldImage>(std::size_t{grid.bands()} * grid.pieces(),
                                         HeldImage::defaultBudget(), output->scratchDirectory(),
                                         output->name);
      turned.grid = &grid;
      turned.held = held.get();
    }
    renderStripsInParallel(polygons, strips, turned, jobs, countsDark, written);
    if (held) {
      image.heldInMemory = held->bytesInMemory();
      image.heldOnDisk = held->bytesOnDisk();
    }
  }
  output->close();
  output.reset();
  if (previewOutput)
    preview->write(*previewOutput);
  else if (preview)
    image.view = preview->picture();
  // Ends the line of the progress.
  if (options.optVerbose != 0) std::printf("\n");
  return image;
}

std::vector<Finding> ImageRendering::check() {
  if (!options.checksImage()) return {};
  const std::vector<Finding> findings =
      checkLayer(polygons, layout.strips, options, checkPicture.get());
  if (checkPicture) {
    for (const Finding& f : findings)
      checkPicture->mark(f.box.minx, f.box.miny, f.box.maxx, f.box.maxy);
    checkPicture->write(*checkPictureOutput);
  }
  return findings;
}

FilePlace ImageRendering::place() const {
  return filePlaceOf(layout.strips, options);
}

void printImageStatistics(const RenderedImage& image, const Options& options,
                          const std::string& name) {
  if (options.optShowArea) {
    std::printf("  dark area (sq.cm):         %0.1f%s%s\n",
                static_cast<double>(image.darkPixels) * 2.54 * 2.54 /
                    (options.imageDPI * options.rowsPerInch()),
                name.empty() ? "" : "  ", name.c_str());
  }
  if (options.optVerbose != 0 && !options.optTransform.isIdentity()) {
    std::printf("  scratch (bytes):           %" PRIu64 " in memory, %" PRIu64 " on disk\n",
                image.heldInMemory, image.heldOnDisk);
  }
}

void printProcessingTime(std::clock_t startTicks) {
  // The process's processor time: with worker threads, theirs is included.
  const double cpu_time_used =
      static_cast<double>(std::clock() - startTicks) / static_cast<double>(CLOCKS_PER_SEC);
  std::printf("  time (sec):                %.2f\n", cpu_time_used);
}
