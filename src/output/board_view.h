#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "layer_function.h"

/// One layer of a board's colour view: what it is, and the darkness (darknessOf) of
/// every pixel of its picture, seen from the top, row by row.
struct ViewLayer {
  LayerFunction function;
  std::vector<std::uint8_t> darkness;
};

/// An 8-bit colour.
struct Rgb {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
};

/// The colour of the substrate, which the view starts from.
constexpr Rgb kSubstrateColour{40, 60, 40};

/// The colour view of a board seen from the top, three bytes (red, green, blue) for each
/// of the `pixels` pixels that every layer's picture has. Layers are painted bottom
/// first, each over what lies below, with the share of a pixel that its darkness gives
/// times the layer's opacity: the substrate; copper of the bottom (200, 120, 40 at 60%),
/// inner layers (150, 150, 150 at 30%) and the top (230, 160, 60); the top solder mask
/// (20, 110, 60 at 55%) wherever its file is not dark; the top silkscreen (245, 245, 245);
/// the top paste (170, 170, 170 at 70%); layers of no known function, in input order,
/// each a colour of a fixed cycle at 70%; the outline (240, 220, 40); the drill holes
/// (black). The bottom's mask, silkscreen and paste lie under the board and do not show.
/// Layers of one kind keep their input order.
std::vector<std::uint8_t> composeBoardView(const std::vector<ViewLayer>& layers,
                                           std::size_t pixels);
