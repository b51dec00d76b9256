#pragma once

#include <vector>

#include "read/apertures.h"
#include "reader_warning.h"

/// In the current format a macro variable that the aperture definition does not pass and
/// the macro does not define reads as 0. Pads `variables` with zeros up to the highest
/// such variable that the macro's `templates` read, with one warning per definition
/// naming the lowest ("undefined macro variable $n taken as 0"). The standard shapes are
/// left alone: a missing size stays an error.
void readUndefinedVariablesAsZero(std::vector<double>& variables,
                                  const std::vector<const Aperture*>& templates,
                                  const ReaderWarning& warning);
