#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "output/held_image.h"
#include "output/image_transform.h"
#include "output/strip_sink.h"
#include "output/turned_image.h"
#include "raster/row_painter.h"
#include "scan/drawing_list.h"

/// Worker threads used when none are asked for: the hardware threads, fewer when the
/// strips they keep in flight (of `stripBytes` each) would not fit in a quarter of the
/// machine's memory; at least 1.
unsigned defaultJobs(std::size_t stripBytes);
/// `wanted` threads, fewer when the strips they keep in flight would not fit in a quarter
/// of the memory, as for the default; at least 1.
unsigned jobsWithinMemory(std::size_t stripBytes, unsigned wanted);

/// Told, in strip order, that strip k of `lines` rows of the image as drawn is done;
/// `darkPixels` is the dark-pixel count of what was drawn since the last call, when
/// counting was asked for.
using StripWritten = std::function<void(unsigned k, std::uint32_t lines, std::uint64_t darkPixels)>;

/// What the drawn strips become: the output image in its orientation, and where its
/// strips go.
struct StripOutput {
  Orientation orientation;
  /// Takes the output strips, which are of the drawn image's height unless the axes swap.
  StripSink& sink;
  /// Watches the finished rows of each output strip; none when null.
  StripObserver* observer = nullptr;
  /// When the axes swap: how the drawn image is cut into tiles, and where they are held.
  const TileGrid* grid = nullptr;
  HeldImage* held = nullptr;
};

/// Draws the strips of `layout` and hands the strips of the output image to the sink in
/// order: on up to `jobs` worker threads, with at most two strips per thread in flight,
/// or on the calling thread alone when `jobs` is 1 or no thread could be started.
/// `polygons` are the candidates in activation order; each is prepared (initialiseScan)
/// on the calling thread before the first strip that draws it is handed out, and only
/// read by the workers.
///
/// A mirror about the vertical line is drawn so (RowPainter's mirrored spans); one about
/// the horizontal line draws the strips from the bottom up and reverses their rows. When
/// the axes swap, the drawn image is first held in tiles (`output.held`), coded by the
/// workers, and the output strips are then turned from the tiles on the workers.
///
/// The first failure on any thread surfaces here, on the calling thread, as soon as it
/// happens: the strips still being drawn are left, so the run ends as with one job.
void renderStripsInParallel(const DrawingList& polygons, const StripLayout& layout,
                            const StripOutput& output, unsigned jobs, bool countsDark,
                            const StripWritten& written);
