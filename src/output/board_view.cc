/*
 * Blends the darkness maps of several layers into one RGB picture of a board seen from the top.
 * Each layer's function is first turned into a level, colour and opacity, and layers that cannot
 * be seen from above are dropped. The rest are sorted bottom first and blended in that order over
 * the substrate colour, so a later layer covers an earlier one. The result holds three bytes per
 * pixel: red, green, blue.
 */
#include "output/board_view.h"

#include <algorithm>
#include <array>

#include "numeric.h"

namespace {

/// How a layer is painted: its place in the stack (bottom first), colour and opacity.
/// A mask layer paints where its file is not dark.
struct Paint {
  int level;
  Rgb colour;
  double opacity;
  bool paintsClear;
};

// Distinct from each other and from the colours of the known functions.
constexpr std::array<Rgb, 6> kCycle = {{{220, 50, 50},
                                        {60, 120, 230},
                                        {210, 80, 200},
                                        {40, 200, 210},
                                        {250, 140, 30},
                                        {140, 220, 60}}};
constexpr double kCycleOpacity = 0.7;
// Places unrecognised layers above paste (5) and below the outline (7).
constexpr int kUnknownLevel = 6;

/// The paint of a known function; level -1 for a layer that does not show from the top.
Paint paintOf(const LayerFunction& f) {
  switch (f.kind) {
    case LayerKind::Copper:
      if (f.side == BoardSide::Bottom) return {0, {200, 120, 40}, 0.6, false};
      if (f.side == BoardSide::Inner) return {1, {150, 150, 150}, 0.3, false};
      // Copper with any side other than Bottom or Inner, None included, is painted as top copper.
      return {2, {230, 160, 60}, 1.0, false};
    case LayerKind::SolderMask:
      return {f.side == BoardSide::Top ? 3 : -1, {20, 110, 60}, 0.55, true};
    case LayerKind::Silkscreen:
      return {f.side == BoardSide::Top ? 4 : -1, {245, 245, 245}, 1.0, false};
    case LayerKind::Paste:
      return {f.side == BoardSide::Top ? 5 : -1, {170, 170, 170}, 0.7, false};
    case LayerKind::Outline:
      return {7, {240, 220, 40}, 1.0, false};
    case LayerKind::Drill:
      return {8, {0, 0, 0}, 1.0, false};
    case LayerKind::Unknown:
      break;
  }
  return {kUnknownLevel, kCycle[0], kCycleOpacity, false};
}

}  // namespace

std::vector<std::uint8_t> composeBoardView(const std::vector<ViewLayer>& layers,
                                           std::size_t pixels) {
  struct Painted {
    const ViewLayer* layer;
    Paint paint;
  };
  std::vector<Painted> stack;
  std::size_t unknown = 0;
  for (const ViewLayer& layer : layers) {
    Paint paint = paintOf(layer.function);
    if (paint.level < 0) continue;
    // The counter advances for unknown layers only, so known ones use up no colour; the seventh
    // unknown layer gets the first colour again.
    if (paint.level == kUnknownLevel) paint.colour = kCycle[unknown++ % kCycle.size()];
    stack.push_back({&layer, paint});
  }
  // Stability matters: layers of equal level keep their input order, which decides which one ends
  // up on top.
  std::stable_sort(stack.begin(), stack.end(), [](const Painted& a, const Painted& b) {
    return a.paint.level < b.paint.level;
  });

  // Channels stay doubles until the end, so rounding errors do not build up from layer to layer.
  std::vector<double> red(pixels, kSubstrateColour.red);
  std::vector<double> green(pixels, kSubstrateColour.green);
  std::vector<double> blue(pixels, kSubstrateColour.blue);
  for (const Painted& p : stack) {
    const double opacity = p.paint.opacity / 255.0;
    for (std::size_t i = 0; i < pixels; ++i) {
      const std::uint8_t darkness = p.layer->darkness[i];
      // The share runs from 0 to the layer's opacity: a mask of opacity 0.55 paints fully at
      // darkness 0 and not at all at 255. Each layer's map must hold at least `pixels` values.
      const double share = opacity * (p.paint.paintsClear ? 255 - darkness : darkness);
      // Moves the channel towards the layer's colour by that share: fully dark paste (170, opacity
      // 0.7) over copper red 230 gives 230 - 60 * 0.7 = 188.
      red[i] += (p.paint.colour.red - red[i]) * share;
      green[i] += (p.paint.colour.green - green[i]) * share;
      blue[i] += (p.paint.colour.blue - blue[i]) * share;
    }
  }
  std::vector<std::uint8_t> view(3 * pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    // Shares between 0 and 1 keep each channel between the colours mixed, so the rounded value
    // fits a byte.
    view[3 * i] = static_cast<std::uint8_t>(roundHalfUp(red[i]));
    view[3 * i + 1] = static_cast<std::uint8_t>(roundHalfUp(green[i]));
    view[3 * i + 2] = static_cast<std::uint8_t>(roundHalfUp(blue[i]));
  }
  return view;
}
