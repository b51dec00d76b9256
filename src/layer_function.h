#pragma once

#include <string>
#include <vector>

// What a layer of a board is, as the file function attribute of the current Gerber
// format (%TF.FileFunction,...*%) or the kind of input names it.

enum class LayerKind { Unknown, Copper, SolderMask, Silkscreen, Paste, Outline, Drill };
enum class BoardSide { None, Top, Inner, Bottom };

struct LayerFunction {
  LayerKind kind = LayerKind::Unknown;
  BoardSide side = BoardSide::None;

  bool operator==(const LayerFunction& other) const {
    return kind == other.kind && side == other.side;
  }
};

/// The function that the value of a file function attribute names: its fields after the
/// attribute's name, as in "Copper,L1,Top", "Soldermask,Bot", "Legend,Top", "Paste,Bot",
/// "Profile,NP" or "Plated,1,2,PTH". Anything else is Unknown.
inline LayerFunction layerFunctionOf(const std::string& value) {
  std::vector<std::string> fields(1);
  for (const char c : value) {
    if (c == ',')
      fields.emplace_back();
    else
      fields.back() += c;
  }
  const auto sideAt = [&](std::size_t i) {
    if (i >= fields.size()) return BoardSide::None;
    if (fields[i] == "Top") return BoardSide::Top;
    if (fields[i] == "Bot") return BoardSide::Bottom;
    if (fields[i] == "Inr") return BoardSide::Inner;
    return BoardSide::None;
  };
  const std::string& kind = fields[0];
  LayerFunction f;
  if (kind == "Copper") {
    f = {LayerKind::Copper, sideAt(2)};
  } else if (kind == "Soldermask") {
    f = {LayerKind::SolderMask, sideAt(1)};
  } else if (kind == "Legend") {
    f = {LayerKind::Silkscreen, sideAt(1)};
  } else if (kind == "Paste") {
    f = {LayerKind::Paste, sideAt(1)};
  } else if (kind == "Profile") {
    return {LayerKind::Outline, BoardSide::None};
  } else if (kind == "Plated" || kind == "NonPlated") {
    return {LayerKind::Drill, BoardSide::None};
  }
  // A layer of a side must name its side.
  return f.side == BoardSide::None ? LayerFunction{} : f;
}
