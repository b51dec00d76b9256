#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "geometry/image_window.h"
#include "options.h"
#include "output/preview_picture.h"
#include "output/tiff_metadata.h"
#include "raster/row_painter.h"
#include "scan/drawing_list.h"
#include "scan/object_block.h"

class CheckPicture;
struct FilePlace;
struct Finding;
class ImageFile;
class OutputFile;
class PendingOutputs;

/// Moves the polygon lists of an image's inputs (each sorted by miny, in input order) into
/// one list sorted by miny, on up to `threads` threads; at equal miny earlier inputs stay
/// first.
DrawingList gatherPolygons(std::vector<DrawingList>& polygonLists, unsigned threads);

/// Empties `lists`, freeing their records and the shapes that only they hold, on up to
/// `threads` threads.
void releaseLists(std::vector<DrawingList>& lists, unsigned threads);

/// The inclusive box of every polygon of `polygons`, which is not empty, in pixels.
PixelBox boundsOf(const DrawingList& polygons);

/// The pixels an image of `polygons` covers inside its border: the window of `options`
/// when given, else the polygons' bounds (then `polygons` is not empty).
PixelBox contentOf(const DrawingList& polygons, const Options& options);

/// The --clear inputs, each as one block that images share: knocked out as a whole.
using KnockOuts = std::vector<ShapeRef<const ObjectBlock>>;
/// The knock-outs of the polygon lists of the --clear inputs, in their order; a list
/// that draws nothing gives none.
KnockOuts knockOutsOf(std::vector<DrawingList>& knockOutLists);

/// What rendering one image found.
struct RenderedImage {
  /// The pixels inside the border: the artwork's bounds or the window.
  PixelBox content{};
  /// The image as drawn, before a rotation turns it.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double xDpi = 0;
  double yDpi = 0;
  /// Counted only when asked for.
  std::uint64_t darkPixels = 0;
  std::size_t polygonCount = 0;
  /// Bytes of the image held for a turn, in memory and in the scratch file.
  std::uint64_t heldInMemory = 0;
  std::uint64_t heldOnDisk = 0;
  /// With --separate and --preview, the picture of the layer for the board's colour view.
  Picture view;
};

/// The image rectangle, its strips and its polarity, from the polygons and the options.
struct ImageLayout {
  /// The pixels inside the border: the artwork's bounds or the window.
  PixelBox content;
  int borderX;
  int borderY;
  StripLayout strips;
};

/// The layout of the image of `polygons` (sorted by miny) as ImageRendering makes it.
ImageLayout layoutImage(const DrawingList& polygons, bool firstIsPolarityDark,
                        const Options& options);

/// One image from its layout to its completed file. It is made, which creates the file,
/// on the thread that holds the run's outputs; draw() may then run on any one thread.
class ImageRendering {
 public:
  /// Lays out the image of `polygons` (sorted by miny), adds `knockOuts` after them (they
  /// never widen it) and prints its data as -v asks; then, unless test-only, adds
  /// `outputFilename` to `outputs`, which put it in place once drawn, and creates its
  /// image, with the text tags of `provenance` when given, and the --preview picture (with
  /// --separate, the picture of a layer of the colour view, which draw() hands back). The
  /// image covers the window of `options` when given, else the polygons, which are then
  /// not empty.
  /// `firstIsPolarityDark` is the first input's image polarity. `polygons` and `options`
  /// must outlive the object. Failures throw FatalError.
  ImageRendering(DrawingList& polygons, bool firstIsPolarityDark, const Options& options,
                 PendingOutputs& outputs, const std::string& outputFilename,
                 const KnockOuts& knockOuts = {}, const ImageProvenance* provenance = nullptr);
  ~ImageRendering();
  ImageRendering(const ImageRendering&) = delete;
  ImageRendering& operator=(const ImageRendering&) = delete;

  /// Renders the image strip by strip into its file, counting its dark pixels when
  /// `countsDark`, and completes the file, which its outputs then put in place; after a
  /// test run only describes the image. Failures throw FatalError.
  RenderedImage draw(bool countsDark);
  /// The findings of the width and spacing checks that the options ask for, in report
  /// order, on the image as drawn (even by a test run); writes the --check-image picture.
  std::vector<Finding> check();
  /// Where the image's pixels lie in the coordinates of its files.
  FilePlace place() const;

 private:
  DrawingList& polygons;
  const Options& options;
  ImageLayout layout;
  unsigned jobs = 1;
  std::unique_ptr<ImageFile> output;
  std::unique_ptr<PreviewPicture> preview;
  OutputFile* previewOutput = nullptr;
  std::unique_ptr<CheckPicture> checkPicture;
  OutputFile* checkPictureOutput = nullptr;
};

/// Prints what -a and -v ask of a rendered image: its dark area in square centimetres,
/// followed by `name` when that is not empty (naming the image among several), and the
/// scratch of a turn.
void printImageStatistics(const RenderedImage& image, const Options& options,
                          const std::string& name = "");

/// Prints the processor time since `startTicks` as -v asks.
void printProcessingTime(std::clock_t startTicks);
