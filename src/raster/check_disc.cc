#include "raster/check_disc.h"

#include <cmath>

CheckDisc::CheckDisc(double diameter)
    : diameter(diameter),
      span(static_cast<int>(std::ceil(diameter))),
      centredOnCorner(span % 2 == 0),
      reachSquared((diameter + 1) * (diameter + 1)) {
  // Offsets of the pixels of an anchor's square of span x span, in half pixels from the
  // centre: odd ones from a corner, even ones from a centre.
  const int low = -(span / 2);
  const int high = span - 1 + low;
  const int shift = centredOnCorner ? 1 : 0;
  for (int j = low; j <= high; ++j) {
    const double y = 2 * j + shift;
    Chord chord{j, 1, 0};
    for (int i = low; i <= high; ++i) {
      const double x = 2 * i + shift;
      if (x * x + y * y >= reachSquared) continue;
      if (chord.left > chord.right) chord.left = i;
      chord.right = i;
    }
    if (chord.left <= chord.right) chords.push_back(chord);
  }
}
