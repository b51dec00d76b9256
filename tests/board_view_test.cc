/*
 * Checks two steps: layerFunctionOf turns the text of a file function attribute into a kind and a
 * side, and composeBoardView blends a stack of layers with such functions into RGB bytes. The same
 * constants are the expected results of the first step and the input of the second. The views are
 * a few pixels in size and compared as exact colours, so a changed palette, opacity or rounding
 * fails here.
 */
#include "output/board_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer_function.h"

namespace {

const LayerFunction kTopCopper{LayerKind::Copper, BoardSide::Top};
const LayerFunction kInnerCopper{LayerKind::Copper, BoardSide::Inner};
const LayerFunction kBottomCopper{LayerKind::Copper, BoardSide::Bottom};
const LayerFunction kTopMask{LayerKind::SolderMask, BoardSide::Top};
const LayerFunction kBottomMask{LayerKind::SolderMask, BoardSide::Bottom};
const LayerFunction kTopSilk{LayerKind::Silkscreen, BoardSide::Top};
const LayerFunction kBottomSilk{LayerKind::Silkscreen, BoardSide::Bottom};
const LayerFunction kTopPaste{LayerKind::Paste, BoardSide::Top};
const LayerFunction kOutline{LayerKind::Outline, BoardSide::None};
const LayerFunction kDrill{LayerKind::Drill, BoardSide::None};
const LayerFunction kUnknown{};

// A recognised first word is not enough: "Copper,L1" and "Soldermask" name no side, so both fields
// must come back as in kUnknown. Trailing parts such as "Plane" make no difference.
TEST(LayerFunction, ComesFromTheFileFunctionAttribute) {
  const struct {
    const char* value;
    LayerFunction function;
  } cases[] = {{"Copper,L1,Top", kTopCopper},
               {"Copper,L2,Inr,Plane", kInnerCopper},
               {"Copper,L4,Bot,Signal", kBottomCopper},
               {"Soldermask,Top", kTopMask},
               {"Soldermask,Bot", kBottomMask},
               {"Legend,Top", kTopSilk},
               {"Legend,Bot", kBottomSilk},
               {"Paste,Top", kTopPaste},
               {"Profile,NP", kOutline},
               {"Plated,1,4,PTH", kDrill},
               {"NonPlated,1,4,NPTH,Drill", kDrill},
               {"Copper,L1", kUnknown},
               {"Soldermask", kUnknown},
               {"Drawing", kUnknown},
               {"", kUnknown}};
  for (const auto& c : cases) {
    const LayerFunction f = layerFunctionOf(c.value);
    // The two fields are compared as numbers, and the attribute text names the failing case.
    EXPECT_EQ(static_cast<int>(f.kind), static_cast<int>(c.function.kind)) << c.value;
    EXPECT_EQ(static_cast<int>(f.side), static_cast<int>(c.function.side)) << c.value;
  }
}

// Pixels are three adjacent bytes, so pixel 1 is read from bytes 3 to 5; the view must hold at
// least 3 * (pixel + 1) bytes.
std::string colourOf(const std::vector<std::uint8_t>& view, std::size_t pixel) {
  return std::to_string(view[3 * pixel]) + "," + std::to_string(view[3 * pixel + 1]) + "," +
         std::to_string(view[3 * pixel + 2]);
}

// One pixel of a stack of layers, each dark by the given amount, in input order.
TEST(BoardView, PaintsEachLayerOverTheOnesBelowByItsShareAndOpacity) {
  const struct {
    const char* name;
    // The first layer listed is the uppermost. Darkness sets the share of paint: 64 of 255 moves
    // red from the substrate's 40 towards copper's 230 by 190 * 64 / 255, giving 88.
    std::vector<ViewLayer> layers;
    // Solder mask works inverted: darkness 0 paints it and 255 is an opening. It lets about 45%
    // through, so the 96 that bottom copper adds to red shrinks to 43 (29 to 72).
    const char* colour;
  } cases[] = {
      {"substrate", {}, "40,60,40"},
      {"top copper", {{kTopCopper, {255}}}, "230,160,60"},
      {"top copper at a quarter", {{kTopCopper, {64}}}, "88,85,45"},
      {"bottom copper", {{kBottomCopper, {255}}}, "136,96,40"},
      {"inner copper", {{kInnerCopper, {255}}}, "73,87,73"},
      {"top mask", {{kTopMask, {0}}}, "29,88,51"},
      {"top mask opening", {{kTopMask, {255}}}, "40,60,40"},
      {"top mask over bottom copper", {{kTopMask, {0}}, {kBottomCopper, {255}}}, "72,104,51"},
      {"bottom mask and silkscreen", {{kBottomMask, {0}}, {kBottomSilk, {255}}}, "40,60,40"},
      {"silkscreen over copper", {{kTopSilk, {255}}, {kTopCopper, {255}}}, "245,245,245"},
      {"top paste", {{kTopPaste, {255}}}, "131,137,131"},
      {"outline", {{kOutline, {255}}, {kTopSilk, {255}}}, "240,220,40"},
      {"drill hole over everything",
       {{kDrill, {255}}, {kOutline, {255}}, {kTopSilk, {255}}, {kTopCopper, {255}}},
       "0,0,0"},
      {"unknown under the outline", {{kOutline, {255}}, {kUnknown, {255}}}, "240,220,40"},
      {"unknown over the paste", {{kUnknown, {255}}, {kTopPaste, {255}}}, "193,76,74"}};
  for (const auto& c : cases)
    EXPECT_EQ(colourOf(composeBoardView(c.layers, 1), 0), c.colour) << c.name;
}

// Layers of no known function take the colours of the cycle in input order.
TEST(BoardView, LayersOfNoKnownFunctionCycleThroughDistinctColours) {
  std::vector<ViewLayer> layers;
  // Two more than the six colours of the cycle, so the last two layers must repeat the first two.
  const std::size_t count = 8;
  for (std::size_t i = 0; i < count; ++i) {
    layers.push_back({kUnknown, std::vector<std::uint8_t>(count, 0)});
    // Layer i is dark in pixel i alone, so that pixel shows its colour over the bare substrate.
    layers.back().darkness[i] = 255;
  }
  const std::vector<std::uint8_t> view = composeBoardView(layers, count);
  EXPECT_EQ(colourOf(view, 0), "166,53,47");
  EXPECT_EQ(colourOf(view, 1), "54,102,173");
  for (std::size_t i = 0; i < 6; ++i)
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(colourOf(view, i), colourOf(view, j));
  EXPECT_EQ(colourOf(view, 6), colourOf(view, 0));
  EXPECT_EQ(colourOf(view, 7), colourOf(view, 1));
}

}  // namespace
