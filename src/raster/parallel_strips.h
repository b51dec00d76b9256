#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "geometry/polygon.h"
#include "output/bitmap.h"
#include "output/tiff_file.h"
#include "raster/row_painter.h"

/// Worker threads used when none are asked for: the hardware threads, fewer when the
/// strips they keep in flight (of `stripBytes` each) would not fit in a quarter of the
/// machine's memory; at least 1.
unsigned defaultJobs(std::size_t stripBytes);
/// `wanted` threads, fewer when the strips they keep in flight would not fit in a quarter
/// of the memory, as for the default; at least 1.
unsigned jobsWithinMemory(std::size_t stripBytes, unsigned wanted);

/// Told, in strip order, that strip k of `lines` rows has been written; `darkPixels` is its
/// dark-pixel count when counting was asked for.
using StripWritten = std::function<void(unsigned k, std::uint32_t lines, std::uint64_t darkPixels)>;

/// Draws and encodes the strips of `layout` on up to `jobs` worker threads and writes them
/// to `tif` in order, with at most two strips per thread in flight. `polygons` are the
/// candidates in activation order; each is prepared (initialiseScan) on the calling thread
/// before the first strip that draws it is handed out, and only read by the workers.
/// The first failure on any thread surfaces here, on the calling thread, as soon as it
/// happens: the strips still being drawn are left, so the run ends as with one job.
/// Returns false, having written nothing, when no thread could be started.
bool renderStripsInParallel(const std::vector<Polygon*>& polygons, const StripLayout& layout,
                            unsigned jobs, bool countsDark, TiffFile& tif,
                            const StripWritten& written);
