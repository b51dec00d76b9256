#pragma once

// Helpers of the expression, aperture and macro tests: building expression trees and
// macro templates in a reader, defining apertures, and painting polygons into pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "read/gerber.h"
#include "test_util.h"

namespace aperture_test {

/// A reader over "*" at one dot per inch, so that modifiers in inches are pixels.
inline std::unique_ptr<Gerber> pixelReader(double grow = 0.0) {
  return readGerber("*", 1.0, grow);
}

/// Builds expression trees in the arena of a reader.
struct Expr {
  Gerber& g;
  NodeT* num(double v) const { return g.newNode(CONSTANT, &v, nullptr); }
  /// The variable $n.
  NodeT* var(int n) const {
    const int id = n - 1;
    return g.newNode(VAR, &id, &g.variables);
  }
  NodeT* op(NodeType type, NodeT* left, NodeT* right) const { return g.newNode(type, left, right); }
  NodeT* neg(NodeT* operand) const { return g.newNode(OPNEG, operand, nullptr); }
  std::vector<NodeT*> nums(std::initializer_list<double> values) const {
    std::vector<NodeT*> nodes;
    for (double v : values) nodes.push_back(num(v));
    return nodes;
  }
};

/// Appends one primitive of macro `name` with the modifier trees `parameter`.
inline void addPrimitive(Gerber& g, const std::string& name, int primitive,
                         std::vector<NodeT*> parameter) {
  Aperture& templ = g.macro_apertures.emplace_back();
  templ.primitive = static_cast<PRIMITIVE>(primitive);
  templ.nameMacro = name;
  templ.parameter = std::move(parameter);
}

/// Appends one primitive of macro `name` whose modifiers are constants.
inline void addPrimitive(Gerber& g, const std::string& name, int primitive,
                         std::initializer_list<double> modifiers) {
  addPrimitive(g, name, primitive, Expr{g}.nums(modifiers));
}

/// Runs the AD block "%AD D<dcode> <name>,<modifiers>*%".
inline void define(Gerber& g, const std::string& name, std::vector<double> modifiers,
                   int dcode = 10) {
  g.temporaryNameMacro = name;
  g.variables = std::move(modifiers);
  g.process_AD_block(dcode);
}

/// The text of the InputError that `action` throws; empty when it throws none.
inline std::string errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const InputError& e) {
    return e.what();
  }
  return "";
}

/// The first aperture with D code `dcode` (the head of a composite).
inline Aperture& head(Gerber& g, int dcode = 10) {
  for (Aperture& a : g.ad_apertures)
    if (a.DCode == dcode) return a;
  ADD_FAILURE() << "no aperture D" << dcode;
  return g.ad_apertures.front();
}

/// All records of the aperture chain starting at `a`, in flash order.
inline std::vector<const DrawRecord*> chainPolygons(const Aperture& a) {
  std::vector<const DrawRecord*> all;
  for (const Aperture* part = &a; part; part = part->composite)
    for (const DrawRecord& p : part->polygons) all.push_back(&p);
  return all;
}

/// The outline that `build` makes in aperture coordinates, brought into image pixels
/// and prescanned as rendering does with the reader's scale factors (sx, sy).
inline Points imageOutline(const std::function<void(Polygon&)>& build, double sx = 1.0,
                           double sy = 1.0) {
  Polygon p;
  build(p);
  p.scale(sx, -sy);
  return pointsOf(prescannedRecord(std::move(p)));
}

using Pixels = std::set<std::pair<int, int>>;

/// The pixels (x, y) left dark after drawing `polygons` in order, each placed by its
/// offsets: dark records set their spans, clear ones unset them. Placed blocks draw
/// nothing here.
inline Pixels paint(const DrawingList& polygons) {
  Pixels dark;
  for (const DrawRecord& p : polygons) {
    if (p.drawsNothing() || p.kind == DrawKind::Block) continue;
    const Rows rows = scanRows(p);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::vector<int>& xs = rows[r];
      for (std::size_t i = 0; i + 1 < xs.size(); i += 2)
        for (int x = xs[i]; x <= xs[i + 1]; ++x) {
          const std::pair<int, int> pixel(x + p.xOffset, p.miny + static_cast<int>(r) + p.yOffset);
          if (p.isPolarityDark)
            dark.insert(pixel);
          else
            dark.erase(pixel);
        }
    }
  }
  return dark;
}

/// The pixels of a finished reader's output: its records drawn in order of `number`,
/// as the renderer does, their bounds already holding their offsets.
inline Pixels paintFinished(const Gerber& g) {
  std::vector<const DrawRecord*> order;
  for (const DrawRecord& p : g.polygons) order.push_back(&p);
  std::stable_sort(order.begin(), order.end(),
                   [](const DrawRecord* a, const DrawRecord* b) { return a->number < b->number; });
  DrawingList unfolded;
  for (const DrawRecord* p : order) {
    DrawRecord& q = unfolded.emplace_back(*p);
    q.miny -= q.yOffset;
    q.maxy -= q.yOffset;
  }
  return paint(unfolded);
}

/// The dark pixels of `image` in polygon coordinates, for an image without border whose
/// column 0 is x = `minx` and row 0 is y = `miny`.
inline Pixels tiffPixels(const TiffImage& image, int minx, int miny) {
  Pixels dark;
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x)
      if (image.dark(x, y)) dark.emplace(static_cast<int>(x) + minx, static_cast<int>(y) + miny);
  return dark;
}

/// Renders fixture `name` with the binary at `dpi` and checks that the image holds
/// exactly the pixels that the reader's polygons paint. Returns those pixels.
inline Pixels expectRenderedAsPainted(const std::string& name, double dpi) {
  auto g = readGerber(fixtureText(name), dpi);
  EXPECT_FALSE(g->isError) << g->errorMessage.str();
  const Pixels painted = paintFinished(*g);
  int minx = INT32_MAX;
  int miny = INT32_MAX;
  for (const DrawRecord& p : g->polygons) {
    minx = std::min(minx, p.minx);
    miny = std::min(miny, p.miny);
  }
  TempDir dir;
  const RunResult run = runPlotrast(
      "-p " + std::to_string(dpi) + " -o '" + dir.file("out.tif") + "' " + name, TEST_DATA_DIR);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const TiffImage image = readTiff(dir.file("out.tif"));
  EXPECT_TRUE(image.ok);
  EXPECT_EQ(tiffPixels(image, minx, miny), painted);
  return painted;
}

/// The pixels of aperture `dcode` flashed alone at the origin.
inline Pixels flashed(Gerber& g, int dcode = 10) {
  g.polygons.clear();
  g.apertureSelect = &head(g, dcode);
  g.flashAperture(0.0, 0.0);
  return paint(g.polygons);
}

/// Rows y0..y1 of columns x0..x1 as '#' (dark) and '.' strings.
inline std::vector<std::string> picture(const Pixels& dark, int x0, int y0, int x1, int y1) {
  std::vector<std::string> rows;
  for (int y = y0; y <= y1; ++y) {
    std::string row;
    for (int x = x0; x <= x1; ++x) row += dark.count({x, y}) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

/// Smallest box holding every pixel of `dark`: {minx, miny, maxx, maxy}.
struct Box {
  int minx, miny, maxx, maxy;
  bool operator==(const Box& o) const {
    return minx == o.minx && miny == o.miny && maxx == o.maxx && maxy == o.maxy;
  }
};
inline std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "{" << b.minx << ", " << b.miny << ", " << b.maxx << ", " << b.maxy << "}";
}
inline Box boxOf(const Pixels& dark) {
  Box b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const auto& [x, y] : dark) {
    b.minx = std::min(b.minx, x);
    b.miny = std::min(b.miny, y);
    b.maxx = std::max(b.maxx, x);
    b.maxy = std::max(b.maxy, y);
  }
  return b;
}

}  // namespace aperture_test
