#include "render.h"

// Stub: filled in by the rendering work.
int renderImage(std::vector<std::list<Polygon>>&, bool, const Options&, const std::string&,
                std::clock_t) {
  return 0;
}
