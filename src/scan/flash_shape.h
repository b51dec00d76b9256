#pragma once

#include <list>
#include <memory>
#include <vector>

#include "geometry/polygon.h"

// A flash places every polygon of its aperture. When they are all dark, drawing them one
// after another in a row sets the union of their spans, and no polygon of the same file
// can come between them (their numbers follow each other). So such a flash is stored as
// one merged shape: a prescanned polygon whose rows are that union, standing for all the
// parts in numbering and counting. One placed copy instead of one per primitive keeps
// files of many flashes of large macros small.

/// The merged shape of the dark, prescanned `parts`: rows composed of theirs, the bounds
/// of all of them, polygonCount the number of parts. With fewer than two parts that draw
/// something it is that part itself, or a polygon that draws nothing.
Polygon mergedFlashShape(std::list<Polygon> parts);

/// True for a polygon a merged shape can take: dark, prescanned, no placed block.
bool isMergeable(const Polygon& p);

/// Replaces each merged flash shape in `polygonLists` (one list per input, each sorted by
/// miny, numbers and offsets final) by its parts wherever another input holds a polygon
/// of the other polarity: such a polygon may be drawn between two parts, and the union
/// would not give the same image. The lists stay sorted as the parts would have been.
/// The lists are expanded on up to `threads` threads.
void expandMergedFlashes(std::vector<std::list<Polygon>>& polygonLists, unsigned threads = 1);
