#pragma once

#include <string_view>

class Gerber;

/// What a run asks of drill files beyond what every input gets.
struct DrillSettings {
  /// --pilot-mm: hits of tools larger than this are drawn at this diameter; 0 for none.
  double pilotMillimetres = 0.0;
};

/// The diameter at which hits of a tool without a size are drawn, in millimetres: a mark
/// that keeps the hole from being lost.
constexpr double kUndefinedToolMillimetres = 0.2;

/// Interprets the drill file (Excellon or XNC) `text` into `g`, a reader that parses
/// nothing itself, through its aperture and draw commands: a hole is a flash of a circle
/// of the tool's diameter, a slot or routed path a trace of that circle, arcs as arcs, so
/// that the file draws as the same Gerber file would. Warnings go to g's messages with
/// its line numbers; errors leave as InputError with g.currentLine at their line.
void drawDrillFile(std::string_view text, Gerber& g, const DrillSettings& settings);
