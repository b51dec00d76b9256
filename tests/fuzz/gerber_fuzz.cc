// libFuzzer target for the whole reader: Gerber bytes in, polygons out. Whatever the
// input, the reader must end with a recorded error or a polygon list; an allocation
// failure is the one other permitted end (the program reports it as such).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "read/gerber.h"

namespace {

/// Reads `text` in one mode and scans every polygon the reader made.
void readAndScan(std::vector<std::uint8_t>& text, bool isModern, bool isExactSize = false) {
  // A small budget keeps every input fast; real files never come near it.
  resetPrescanBudget(1 << 22);
  FILE* in = text.empty() ? std::tmpfile() : fmemopen(text.data(), text.size(), "rb");
  if (!in) return;
  try {
    // A low resolution keeps apertures small, so each input runs quickly.
    Gerber reader(in, 300.0, 0.0, 1.0, 1.0, isModern, isExactSize);
    std::vector<int> xs;
    for (Polygon& p : reader.polygons) {
      const long long rows = p.maxy - static_cast<long long>(p.miny) + 1;
      if (rows > 4096) continue;
      p.initialiseScan(false);
      for (long long row = 0; row < rows; ++row) {
        xs.clear();
        p.nextLine(xs);
      }
    }
  } catch (const std::bad_alloc&) {
  }
  std::fclose(in);
}

}  // namespace

// Every input is read in both dialects, the default one and the current format, and once
// more with exact sizes in one of them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> text(data, data + size);
  readAndScan(text, false);
  readAndScan(text, true);
  readAndScan(text, size % 2 == 1, true);
  return 0;
}
