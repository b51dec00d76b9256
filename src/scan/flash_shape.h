#pragma once

#include <vector>

#include "scan/drawing_list.h"

// A flash places every record of its aperture. When they are all dark, drawing them one
// after another in a row sets the union of their spans, and no record of the same file
// can come between them (their numbers follow each other). So such a flash is stored as
// one merged shape: a prescanned record whose rows are that union, standing for all the
// parts in numbering and counting. One placed record instead of one per primitive keeps
// files of many flashes of large macros small.

/// The merged shape of the dark, prescanned `parts`: rows composed of theirs, the bounds
/// of all of them, polygonCount the number of parts. With fewer than two parts that draw
/// something it is that part itself, or a record that draws nothing.
DrawRecord mergedFlashShape(DrawingList parts);

/// True for a record a merged shape can take: dark and prescanned.
bool isMergeable(const DrawRecord& p);

/// Replaces each merged flash shape in `lists` (one list per input, each sorted by miny,
/// numbers and offsets final) by its parts wherever another input holds a record of the
/// other polarity: such a record may be drawn between two parts, and the union would not
/// give the same image. The lists stay sorted as the parts would have been. The lists are
/// expanded on up to `threads` threads.
void expandMergedFlashes(std::vector<DrawingList>& lists, unsigned threads = 1);
