#pragma once

// The panel of the rendering benchmarks, written as a Gerber file: a dense 20 x 16 inch
// panel of pours with antipads, windows and islands, pads of seven shapes and routed
// traces, some with arcs.

#include <cmath>
#include <fstream>
#include <string>

#include "numeric.h"

/// A deterministic generator, so every run draws the same board.
class Random {
 public:
  double uniform(double low, double high) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return low + (high - low) * static_cast<double>(state >> 11) / 9007199254740992.0;
  }

 private:
  unsigned long long state = 42;
};

constexpr double kPanelWidth = 20.0;
constexpr double kPanelHeight = 16.0;

/// Writes the panel: pours with antipads, windows and islands first, then pads of seven
/// shapes on a grid, then routed traces of several segments, some with arcs.
inline void writePanel(const std::string& path) {
  Random random;
  std::ofstream g(path);
  const auto at = [](double inches) { return static_cast<long>(std::lround(inches * 100000)); };
  const auto xy = [&](double x, double y) {
    return "X" + std::to_string(at(x)) + "Y" + std::to_string(at(y));
  };
  g << "G04 benchmark panel, 20 x 16 inches*\n%FSLAX25Y25*%\n%MOIN*%\n"
    << "%AMRRECT*21,1,$1,$2-$3-$3,0,0,0*21,1,$1-$3-$3,$2,0,0,0*"
       "1,1,$3+$3,$1/2-$3,$2/2-$3*1,1,$3+$3,-$1/2+$3,$2/2-$3*"
       "1,1,$3+$3,$1/2-$3,-$2/2+$3*1,1,$3+$3,-$1/2+$3,-$2/2+$3*%\n"
    << "%AMTHERMAL*7,0,0,$1,$2,$3,45*%\n"
    << "%ADD10C,0.006*%\n%ADD11C,0.008*%\n%ADD12C,0.016*%\n%ADD13R,0.040X0.025*%\n"
    << "%ADD14C,0.035*%\n%ADD15O,0.050X0.025*%\n%ADD16C,0.045X0.020*%\n"
    << "%ADD17RRECT,0.045X0.030X0.006*%\n%ADD18C,0.070*%\n%ADD19THERMAL,0.060X0.040X0.010*%\n";

  // Six pours with chamfered corners and one rounded corner each.
  g << "G75*\n";
  for (int i = 0; i < 6; ++i) {
    const double x0 = 0.3 + (i % 3) * 6.6, y0 = 0.3 + (i / 3) * 7.9;
    const double x1 = x0 + 6.2, y1 = y0 + 7.4;
    g << "G36*\n"
      << xy(x0 + 0.3, y0) << "D02*\nG01*\n"
      << xy(x1 - 0.5, y0) << "D01*\n"
      << "G03*\n"
      << xy(x1, y0 + 0.5) << "I0J" << at(0.5) << "D01*\nG01*\n"
      << xy(x1, y1 - 0.3) << "D01*\n"
      << xy(x1 - 0.3, y1) << "D01*\n"
      << xy(x0 + 2.0, y1) << "D01*\n"
      << xy(x0 + 2.0, y1 - 1.0) << "D01*\n"
      << xy(x0 + 1.0, y1 - 1.0) << "D01*\n"
      << xy(x0 + 1.0, y1) << "D01*\n"
      << xy(x0, y1) << "D01*\n"
      << xy(x0, y0 + 0.3) << "D01*\n"
      << xy(x0 + 0.3, y0) << "D01*\nG37*\n";
  }
  // A straight-edged region through `corners`, closed back to the first.
  const auto region = [&](const std::vector<std::pair<double, double>>& corners) {
    g << "G36*\n" << xy(corners[0].first, corners[0].second) << "D02*\n";
    for (std::size_t k = 1; k <= corners.size(); ++k) {
      const auto& c = corners[k % corners.size()];
      g << xy(c.first, c.second) << "D01*\n";
    }
    g << "G37*\n";
  };
  // Antipads on every pour, and a window with an island in each.
  g << "%LPC*%\nD18*\n";
  for (int i = 0; i < 6; ++i) {
    const double x0 = 0.3 + (i % 3) * 6.6, y0 = 0.3 + (i / 3) * 7.9;
    for (double y = y0 + 0.2; y < y0 + 7.2; y += 0.25)
      for (double x = x0 + 0.2; x < x0 + 6.0; x += 0.25)
        if (random.uniform(0, 1) < 0.5) g << xy(x, y) << "D03*\n";
    region(
        {{x0 + 2.5, y0 + 2.5}, {x0 + 4.5, y0 + 2.7}, {x0 + 4.2, y0 + 4.8}, {x0 + 2.6, y0 + 4.5}});
    g << "%LPD*%\n";
    region(
        {{x0 + 3.0, y0 + 3.0}, {x0 + 3.8, y0 + 3.0}, {x0 + 3.8, y0 + 3.9}, {x0 + 3.0, y0 + 3.9}});
    g << "%LPC*%\nD18*\n";
  }
  g << "%LPD*%\n";

  // Pads of seven shapes on a 0.08 inch grid, in blocks like component footprints.
  const char* pads[] = {"D13*", "D14*", "D15*", "D16*", "D17*", "D19*", "D14*"};
  int selected = -1;
  for (int row = 0; row < 195; ++row) {
    for (int column = 0; column < 245; ++column) {
      if ((row / 6 + column / 9) % 3 == 2) continue;  // gaps between footprints
      const int shape = (row / 6 * 5 + column / 9) % 7;
      if (shape != selected) g << pads[shape] << "\n";
      selected = shape;
      g << xy(0.2 + column * 0.08, 0.2 + row * 0.08) << "D03*\n";
    }
  }

  // Routed traces: 45 and 90 degree segments, now and then a quarter arc.
  const char* widths[] = {"D10*", "D11*", "D12*"};
  for (int t = 0; t < 3000; ++t) {
    g << widths[t % 3] << "\nG01*\n";
    double x = random.uniform(0.5, kPanelWidth - 0.5), y = random.uniform(0.5, kPanelHeight - 0.5);
    g << xy(x, y) << "D02*\n";
    const int segments = 3 + t % 4;
    for (int k = 0; k < segments; ++k) {
      const double length = random.uniform(0.2, 1.5);
      const int direction = static_cast<int>(random.uniform(0, 8));
      const double dx = std::cos(direction * kPi / 4) * length;
      const double dy = std::sin(direction * kPi / 4) * length;
      const double nx = std::fmin(std::fmax(x + dx, 0.1), kPanelWidth - 0.1);
      const double ny = std::fmin(std::fmax(y + dy, 0.1), kPanelHeight - 0.1);
      if (k == 1 && t % 5 == 0 && x + 0.3 < kPanelWidth - 0.1) {
        // A half circle of 0.15 inch radius along the row.
        g << "G03*\n" << xy(x + 0.3, y) << "I" << at(0.15) << "J0D01*\nG01*\n";
        x += 0.3;
        continue;
      }
      g << xy(nx, ny) << "D01*\n";
      x = nx;
      y = ny;
    }
  }
  g << "M02*\n";
}
