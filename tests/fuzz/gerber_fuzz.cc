// libFuzzer target for the whole reader: Gerber or drill bytes in, drawing records out.
// Whatever the input, the reader must end with a recorded error or a drawing list; an
// allocation failure is the one other permitted end (the program reports it as such).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "read/drill_reader.h"
#include "read/gerber.h"
#include "read/layer_input.h"

namespace {

/// How an input is read: as Gerber in one mode, as a drill file, or as --modern picks.
enum class Reading { GERBER, DRILL, LAYER };

/// Reads `text` in one mode and scans every record the reader made.
void readAndScan(std::vector<std::uint8_t>& text, bool isModern, bool isExactSize = false,
                 Reading reading = Reading::GERBER) {
  // A small budget keeps every input fast; real files never come near it.
  resetPrescanBudget(1 << 22);
  FILE* in = text.empty() ? std::tmpfile() : fmemopen(text.data(), text.size(), "rb");
  if (!in) return;
  try {
    // A low resolution keeps apertures small, so each input runs quickly.
    const ReaderSettings settings{300.0, 0.0, 1.0, 1.0, isModern, isExactSize, DrillSettings{0.5}};
    const std::string_view bytes(reinterpret_cast<const char*>(text.data()), text.size());
    std::unique_ptr<Gerber> reader =
        reading == Reading::LAYER ? readLayer(in, settings)
        : reading == Reading::DRILL
            ? std::make_unique<Gerber>([&](Gerber& g) { drawDrillFile(bytes, g, settings.drill); },
                                       300.0, 0.0, 1.0, 1.0, true, isExactSize)
            : std::make_unique<Gerber>(in, 300.0, 0.0, 1.0, 1.0, isModern, isExactSize);
    std::vector<int> xs;
    for (const DrawRecord& p : reader->polygons) {
      const long long rows = p.maxy - static_cast<long long>(p.miny) + 1;
      if (rows > 4096 || p.drawsNothing() || p.kind == DrawKind::Block) continue;
      initialiseScan(p);
      ScanCursor cursor;
      startScan(p, cursor, 0);
      for (long long row = 0; row < rows; ++row) nextLine(p, cursor, xs);
    }
  } catch (const std::bad_alloc&) {
  }
  std::fclose(in);
}

}  // namespace

// Every input is read in both dialects, the default one and the current format, once
// more with exact sizes in one of them, as a drill file, and as --modern picks its reader.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> text(data, data + size);
  readAndScan(text, false);
  readAndScan(text, true);
  readAndScan(text, size % 2 == 1, true);
  readAndScan(text, true, size % 3 == 1, Reading::DRILL);
  readAndScan(text, true, false, Reading::LAYER);
  return 0;
}
