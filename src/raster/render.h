#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "options.h"
#include "scan/drawing_list.h"

/// Gathers the drawing lists of all inputs (each sorted by miny, in input order),
/// bounds them, prints the image data, and unless test-only renders the image strip by
/// strip into `outputFilename`, then prints the statistics. `knockOutLists` are the lists
/// of the --clear inputs, in their order: each is drawn after every other input, as a
/// whole, clearing what it leaves dark, and none widens the image. `firstIsPolarityDark`
/// is the first input's image polarity. `startTicks` is the processor clock at the run's
/// start. Returns the exit status (0); failures throw FatalError.
int renderImage(std::vector<DrawingList>& polygonLists, bool firstIsPolarityDark,
                const Options& options, const std::string& outputFilename, std::clock_t startTicks,
                std::vector<DrawingList> knockOutLists = {});
