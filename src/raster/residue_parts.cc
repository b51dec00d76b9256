#include "raster/residue_parts.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "numeric.h"

namespace {

// The sides of a tip are followed at least this far, in pixels, for a steady angle.
constexpr int kLeastSideWindow = 16;
// A side ends at its first pixel farther than this from the line of the pixels before,
// once it has this many.
constexpr double kSideTolerance = 1.5;
constexpr int kLeastSidePixels = 4;
// The offsets a pixel or a diagonal away, tried before the square round the reach.
constexpr std::size_t kNeighbours = 8;

/// The line that best fits points added one at a time: through their mean, along their
/// principal axis.
class LineFit {
 public:
  void add(double x, double y) {
    n += 1;
    sx += x;
    sy += y;
    sxx += x * x;
    syy += y * y;
    sxy += x * y;
  }
  int count() const { return static_cast<int>(n); }
  /// The axis's angle, in radians.
  double direction() const {
    const double mx = sx / n, my = sy / n;
    return 0.5 * std::atan2(2 * (sxy / n - mx * my), (sxx / n - mx * mx) - (syy / n - my * my));
  }
  double distanceTo(double x, double y) const {
    const double a = direction();
    return std::fabs((x - sx / n) * std::sin(a) - (y - sy / n) * std::cos(a));
  }

 private:
  double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
};

/// Pixel classes around a boundary vertex.
enum PixelClass { RESIDUE, OPENED, OTHER };

/// The box holding both; an empty box has maxx < minx.
PixelBox unionOf(const PixelBox& a, const PixelBox& b) {
  if (b.maxx < b.minx) return a;
  if (a.maxx < a.minx) return b;
  return {std::min(a.minx, b.minx), std::min(a.miny, b.miny), std::max(a.maxx, b.maxx),
          std::max(a.maxy, b.maxy)};
}

/// The widest disc of a part at level `level`, from what it keeps of its top two levels.
int widestAtLevel(const PartMeasure& m, int level) {
  if (m.topLevel == level) return m.widestAtTop;
  if (m.topLevel - 1 == level) return m.widestBelowTop;
  return 0;
}

/// Offsets (dx, dy) in [-r, r]^2 whose squared distance `distance(dx, dy)` lies below
/// `limit` and above 0, nearest first.
template <typename Distance>
std::vector<ResidueRule::Offset> offsetsWithin(int r, double limit, Distance distance) {
  std::vector<ResidueRule::Offset> offsets;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) {
      const std::int64_t d = distance(dx, dy);
      if (d > 0 && static_cast<double>(d) < limit) offsets.push_back({dx, dy, d});
    }
  std::stable_sort(offsets.begin(), offsets.end(), [](const auto& a, const auto& b) {
    return a.distanceSquared < b.distanceSquared;
  });
  return offsets;
}

/// The class of neighbour (dx, dy) of a pixel in what classesAround gives.
PixelClass at(const std::array<std::uint8_t, 9>& around, int dx, int dy) {
  return static_cast<PixelClass>(around[static_cast<std::size_t>(3 * (dy + 1) + dx + 1)]);
}

bool touchesOpened(const std::array<std::uint8_t, 9>& around) {
  return std::find(around.begin(), around.end(), OPENED) != around.end();
}

/// The changes between the other class and opened pixels, walking round the residue, at
/// the four vertices of the centre pixel that it owns.
int transitionsOwned(const std::array<std::uint8_t, 9>& around) {
  int transitions = 0;
  for (int by = -1; by <= 0; ++by) {
    for (int bx = -1; bx <= 0; ++bx) {
      // Round the vertex: top-left, top-right, bottom-right, bottom-left.
      const PixelClass c[4] = {at(around, bx, by), at(around, bx + 1, by),
                               at(around, bx + 1, by + 1), at(around, bx, by + 1)};
      // The block belongs to its first residue pixel in raster order, so that every strip
      // that sees it counts it once between them.
      const int rasterOrder[4] = {0, 1, 3, 2};
      int owner = -1;
      for (int k : rasterOrder)
        if (c[k] == RESIDUE) {
          owner = k;
          break;
        }
      const int column = -bx;
      const int self = by == 0 ? column : 3 - column;
      if (owner != self) continue;
      int residues = 0;
      for (PixelClass k : c) residues += k == RESIDUE ? 1 : 0;
      // Walking round the part through the vertex, the pixels outside that follow each
      // other change between the other class and the opened ones.
      if (residues == 1) {
        transitions += c[(owner + 1) % 4] != c[(owner + 3) % 4] ? 1 : 0;
      } else if (residues == 2) {
        for (int k = 0; k < 4; ++k)
          if (c[k] == RESIDUE && c[(k + 1) % 4] == RESIDUE)
            transitions += c[(k + 2) % 4] != c[(k + 3) % 4] ? 1 : 0;
      }
    }
  }
  return transitions;
}

/// True when the neighbours of the class lie within three in turn round the pixel: it
/// ends the part, as the point of a tip does.
bool endsLikeATip(const std::array<std::uint8_t, 9>& around) {
  // From above, clockwise.
  static const int ring[8][2] = {{0, -1}, {1, -1}, {1, 0},  {1, 1},
                                 {0, 1},  {-1, 1}, {-1, 0}, {-1, -1}};
  unsigned mask = 0;
  for (int k = 0; k < 8; ++k)
    if (at(around, ring[k][0], ring[k][1]) != OTHER) mask |= 1u << k;
  if (mask == 0) return false;
  for (int r = 0; r < 8; ++r) {
    const unsigned turned = ((mask >> r) | (mask << (8 - r))) & 0xFF;
    if ((turned & ~7u) == 0) return true;
  }
  return false;
}

}  // namespace

void PartMeasure::add(const PartMeasure& other) {
  if (other.box.maxx < other.box.minx) return;
  box = unionOf(box, other.box);
  transitions += other.transitions;
  touchesOpened = touchesOpened || other.touchesOpened;
  reachesFar = reachesFar || other.reachesFar;
  farBox = unionOf(farBox, other.farBox);
  const int top = std::max(topLevel, other.topLevel);
  const int atTop = std::max(widestAtLevel(*this, top), widestAtLevel(other, top));
  const int belowTop = std::max(widestAtLevel(*this, top - 1), widestAtLevel(other, top - 1));
  topLevel = top;
  widestAtTop = atTop;
  widestBelowTop = belowTop;
  widest = std::max(widest, other.widest);
  if (other.hasTip &&
      (!hasTip || std::make_pair(other.tipY, other.tipX) < std::make_pair(tipY, tipX))) {
    hasTip = true;
    tipX = other.tipX;
    tipY = other.tipY;
    tipAngle = other.tipAngle;
  }
}

ResidueRule::ResidueRule(double diameter, bool inLight)
    : disc(diameter), inLight(inLight), sideWindow(std::max(2 * disc.span, kLeastSideWindow)) {
  const int reach = disc.span / 2 + 1;
  // A pixel reaches far when no opened pixel centre lies nearer than (W + 1) / 2.
  reachRadius = reach;
  reachOffsets = offsetsWithin(reach, disc.reachSquared / 4, [](int dx, int dy) {
    return std::int64_t{dx} * dx + std::int64_t{dy} * dy;
  });
  const double spanSquared = static_cast<double>(disc.span) * disc.span;
  centreOffsets = offsetsWithin(reach, spanSquared, [](int dx, int dy) {
    return 4 * (std::int64_t{dx} * dx + std::int64_t{dy} * dy);
  });
  // From the corner at the top-left of pixel (0, 0) to the centre of pixel (dx, dy).
  cornerOffsets = offsetsWithin(reach, spanSquared, [](int dx, int dy) {
    const std::int64_t x = 2 * dx + 1, y = 2 * dy + 1;
    return x * x + y * y;
  });
  farLevel = floorToInt((diameter + 1) / 2) + 1;
}

bool ResidueRule::mayBeFinding(const PartMeasure& part) const {
  return !part.touchesOpened || part.transitions >= 4 || part.reachesFar;
}

bool ResidueRule::isCornerOfTip(const PartMeasure& part) const {
  if (!part.touchesOpened || part.transitions >= 4 || !part.hasTip) return false;
  // Far only within what a corner of the tip's angle leaves beyond the disc, about
  // (W + 1) / 2 (1 / sin a - 1) from its point for an angle 2a: the part is that corner.
  const PixelBox& far = part.farBox;
  const double halfAngle = std::max(part.tipAngle, 1.0) / 2 * kPi / 180;
  const std::int64_t corner =
      ceilToInt(std::sqrt(disc.reachSquared) / 2 * (1 / std::sin(halfAngle) - 1)) + 2;
  return far.minx >= part.tipX - corner && far.maxx <= part.tipX + corner &&
         far.miny >= part.tipY - corner && far.maxy <= part.tipY + corner;
}

bool ResidueRule::needsWidths(const PartMeasure& part) const {
  // Sides all but parallel end a stub, which is thin rather than sharp.
  return !isCornerOfTip(part) || part.tipAngle < kParallelDegrees;
}

std::optional<Finding> ResidueRule::findingOf(const PartMeasure& part) const {
  if (!mayBeFinding(part)) return std::nullopt;
  Finding f;
  f.inLight = inLight;
  f.box = part.box;
  if (!needsWidths(part)) {
    if (part.tipAngle >= kAcuteAngleDegrees - kAngleAllowance) return std::nullopt;
    f.kind = Finding::ACUTE_ANGLE;
    f.value = floorToInt(part.tipAngle);
    return f;
  }
  f.kind = inLight ? Finding::SPACE : Finding::WIDTH;
  const int widest =
      !part.touchesOpened ? part.widest : std::max(part.widestAtTop, part.widestBelowTop);
  f.value = std::min(widest, disc.span - 1);
  return f;
}

void ResidueParts::collect(const RowWordSets& worked, std::int64_t first, std::int64_t last) {
  const std::uint64_t flip = rule.inLight ? ~std::uint64_t{0} : 0;
  const std::ptrdiff_t guard = image->guardWords(), words = image->imageWords();
  pixels.clear();
  rowStart.clear();
  for (std::int64_t y = first; y <= last; ++y) {
    rowStart.push_back(pixels.size());
    const std::uint64_t* bits = image->row(y);
    const std::uint64_t* open = opened->row(y);
    // Past the width the image holds the outside: either not of the class or opened.
    forEachRun(worked.of(y), worked.bits(), [&](std::size_t b, std::size_t e) {
      const std::ptrdiff_t from =
          std::max<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(b) - guard, 0);
      const std::ptrdiff_t to = std::min(static_cast<std::ptrdiff_t>(e) - guard, words);
      for (std::ptrdiff_t i = from; i < to; ++i) {
        std::uint64_t residue = (bits[i] ^ flip) & ~open[i];
        while (residue != 0) {
          const int bit = __builtin_clzll(residue);
          residue &= ~(std::uint64_t{1} << (63 - bit));
          pixels.push_back({64 * static_cast<std::int64_t>(i) + bit, y, 0, 0, false});
        }
      }
    });
  }
  rowStart.push_back(pixels.size());
}

std::uint32_t ResidueParts::root(std::uint32_t k) {
  while (parent[k] != k) {
    parent[k] = parent[parent[k]];
    k = parent[k];
  }
  return k;
}

void ResidueParts::label() {
  parent.resize(pixels.size());
  for (std::uint32_t k = 0; k < parent.size(); ++k) parent[k] = k;
  const auto join = [&](std::uint32_t a, std::uint32_t b) {
    a = root(a);
    b = root(b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  };
  for (std::size_t r = 0; r + 1 < rowStart.size(); ++r) {
    std::size_t above = r > 0 ? rowStart[r - 1] : rowStart[r];
    const std::size_t aboveEnd = rowStart[r];
    for (std::size_t k = rowStart[r]; k < rowStart[r + 1]; ++k) {
      const std::int64_t x = pixels[k].x;
      if (k > rowStart[r] && pixels[k - 1].x == x - 1)
        join(static_cast<std::uint32_t>(k - 1), static_cast<std::uint32_t>(k));
      while (above < aboveEnd && pixels[above].x < x - 1) ++above;
      for (std::size_t a = above; a < aboveEnd && pixels[a].x <= x + 1; ++a)
        join(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(k));
    }
  }
  for (std::uint32_t k = 0; k < parent.size(); ++k) pixels[k].label = root(k);
}

int ResidueParts::reachLevel(const Pixel& p) {
  // Most residue lies in the corners of shapes, next to opened pixels.
  const std::size_t neighbours = std::min(kNeighbours, rule.reachOffsets.size());
  const int level = nearestLevel(p, 0, neighbours);
  if (level != rule.farLevel) return level;
  // Far pixels are common in thin features: a square round the reach with no opened pixel
  // says so, for a word of pixels at a time.
  const std::ptrdiff_t w = static_cast<std::ptrdiff_t>(p.x >> 6);
  if (!square.valid || square.y != p.y || square.w != w)
    square = {true, p.y, w, opened->setWithin(p.y, w, rule.reachRadius)};
  if (((square.near >> (63 - (p.x & 63))) & 1) == 0) return rule.farLevel;
  return nearestLevel(p, neighbours, rule.reachOffsets.size());
}

int ResidueParts::nearestLevel(const Pixel& p, std::size_t from, std::size_t to) const {
  // The offsets go from the nearest out, so the first opened one gives the reach.
  const std::vector<ResidueRule::Offset>& offsets = rule.reachOffsets;
  for (std::size_t k = from; k < to; ++k)
    if (isOpened(p.x + offsets[k].dx, p.y + offsets[k].dy))
      return static_cast<int>(floorSqrt(static_cast<std::uint64_t>(offsets[k].distanceSquared)));
  return rule.farLevel;
}

std::array<std::uint8_t, 9> ResidueParts::classesAround(const Pixel& p) const {
  std::array<std::uint8_t, 9> around;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const std::int64_t x = p.x + dx, y = p.y + dy;
      around[static_cast<std::size_t>(3 * (dy + 1) + dx + 1)] = !inClass(x, y)   ? OTHER
                                                                : isOpened(x, y) ? OPENED
                                                                                 : RESIDUE;
    }
  return around;
}

std::int64_t ResidueParts::clearanceSquared(std::int64_t x, std::int64_t y, bool corner) const {
  for (const ResidueRule::Offset& o : corner ? rule.cornerOffsets : rule.centreOffsets)
    if (!inClass(x + o.dx, y + o.dy)) return o.distanceSquared;
  return std::int64_t{rule.disc.span} * rule.disc.span;
}

int ResidueParts::widestAt(std::int64_t x, std::int64_t y) const {
  int widest = 0;
  for (bool corner : {false, true}) {
    // A disc of width v fits where no centre of the other class lies nearer than
    // (v + 1) / 2; v is odd on the pixel centres and even on the corners.
    const auto d =
        static_cast<int>(floorSqrt(static_cast<std::uint64_t>(clearanceSquared(x, y, corner))));
    int v = d - 1;
    if ((v % 2 == 0) != corner) --v;
    widest = std::max(widest, v);
  }
  return std::min(widest, rule.disc.span - 1);
}

double ResidueParts::angleBetweenSides(const Pixel& tip) const {
  // The pixels of the class next to the other one lie along the two sides; a line through
  // each side's pixels runs parallel to that side, half a pixel inside it. They are
  // followed from the tip, along the edge, as far as the image around the band reaches.
  const auto onEdge = [&](std::int64_t x, std::int64_t y) {
    return inClass(x, y) &&
           !(inClass(x + 1, y) && inClass(x - 1, y) && inClass(x, y + 1) && inClass(x, y - 1));
  };
  const int radius = rule.sideWindow;
  const std::int64_t radiusSquared = std::int64_t{radius} * radius;
  const int side = 2 * radius + 1;
  std::vector<char> seen(static_cast<std::size_t>(side) * side, 0);
  const auto cell = [&](std::int64_t x, std::int64_t y) -> char& {
    return seen[static_cast<std::size_t>((y - tip.y + radius) * side + (x - tip.x + radius))];
  };
  // A cell is looked at once: 1 when it joined the walk, 2 when it lies off the edge.
  std::vector<std::pair<std::int64_t, std::int64_t>> part{{tip.x, tip.y}};
  cell(tip.x, tip.y) = 1;
  for (std::size_t k = 0; k < part.size(); ++k) {
    const auto [x, y] = part[k];
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const std::int64_t nx = x + dx, ny = y + dy;
        const std::int64_t ex = nx - tip.x, ey = ny - tip.y;
        if (ex * ex + ey * ey > radiusSquared || cell(nx, ny) != 0) continue;
        if (!onEdge(nx, ny)) {
          cell(nx, ny) = 2;
          continue;
        }
        cell(nx, ny) = 1;
        part.emplace_back(nx, ny);
      }
  }
  double sumX = 0, sumY = 0;
  for (const auto& [x, y] : part) {
    sumX += static_cast<double>(x - tip.x);
    sumY += static_cast<double>(y - tip.y);
  }
  // From the tip towards the middle of the edge pixels: the sides lie either way of it.
  const double ux = sumX / static_cast<double>(part.size());
  const double uy = sumY / static_cast<double>(part.size());
  // Each side's line grows from the tip, pixel after pixel along the edge (the walk's
  // order), while they stay near it: an edge that turns away, as at the end of a slot or
  // past its mouth, ends the side.
  double direction[2];
  for (int k = 0; k < 2; ++k) {
    LineFit line;
    for (const auto& [x, y] : part) {
      const double dx = static_cast<double>(x - tip.x), dy = static_cast<double>(y - tip.y);
      // Pixels at the tip belong to both sides.
      if (dx * dx + dy * dy < 4 || (ux * dy - uy * dx > 0) != (k == 1)) continue;
      if (line.count() >= kLeastSidePixels && line.distanceTo(dx, dy) > kSideTolerance) break;
      line.add(dx, dy);
    }
    if (line.count() < 2) return 0;
    direction[k] = line.direction();
    // Pointing away from the tip.
    if (std::cos(direction[k]) * ux + std::sin(direction[k]) * uy < 0) direction[k] += kPi;
  }
  const double angle = std::fabs(direction[0] - direction[1]) * 180 / kPi;
  return angle > 180 ? 360 - angle : angle;
}

BandParts ResidueParts::find(const BitPlane& imagePlane, const BitPlane& openedPlane,
                             const RowWordSets& worked, std::int64_t first, std::int64_t last,
                             bool firstIsImageTop, bool lastIsImageBottom) {
  image = &imagePlane;
  opened = &openedPlane;
  square.valid = false;
  collect(worked, first, last);
  label();

  std::vector<std::uint32_t> partOf(pixels.size());
  std::vector<PartMeasure> parts;
  for (std::size_t k = 0; k < pixels.size(); ++k) {
    Pixel& p = pixels[k];
    if (p.label == k) {
      partOf[k] = static_cast<std::uint32_t>(parts.size());
      parts.emplace_back();
    }
    PartMeasure& m = parts[partOf[p.label]];
    p.level = reachLevel(p);
    PartMeasure one;
    one.box = {p.x, p.y, p.x, p.y};
    const std::array<std::uint8_t, 9> around = classesAround(p);
    one.transitions = transitionsOwned(around);
    one.touchesOpened = touchesOpened(around);
    p.isTip = p.level == rule.farLevel && endsLikeATip(around);
    one.reachesFar = p.level == rule.farLevel;
    if (one.reachesFar) one.farBox = one.box;
    one.topLevel = p.level;
    m.add(one);
  }
  // What each part needs measured. A part that lies within the band's rows and is no
  // finding needs no more: most are what the disc leaves in the corners of ordinary
  // shapes. One open at the band's edge needs everything.
  enum class Needs : char { NOTHING, TIP, WIDTHS, ALL };
  std::vector<Needs> needs(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const PartMeasure& m = parts[i];
    const bool open =
        (!firstIsImageTop && m.box.miny == first) || (!lastIsImageBottom && m.box.maxy == last);
    needs[i] = open ? Needs::ALL : rule.mayBeFinding(m) ? Needs::TIP : Needs::NOTHING;
  }
  // Pixels come in raster order, so a part's first tip is the first found.
  for (const Pixel& p : pixels) {
    PartMeasure& m = parts[partOf[p.label]];
    if (m.hasTip || !p.isTip || needs[partOf[p.label]] == Needs::NOTHING) continue;
    m.hasTip = true;
    m.tipX = p.x;
    m.tipY = p.y;
    m.tipAngle = angleBetweenSides(p);
  }
  // The widths: at the two top levels of a part, and at every pixel of one that touches
  // no opened pixel here (it may be a whole feature); none for a corner that its tip
  // decides.
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (needs[i] == Needs::TIP && rule.needsWidths(parts[i])) needs[i] = Needs::WIDTHS;
  for (const Pixel& p : pixels) {
    const Needs need = needs[partOf[p.label]];
    if (need != Needs::WIDTHS && need != Needs::ALL) continue;
    PartMeasure& m = parts[partOf[p.label]];
    const bool whole = !m.touchesOpened;
    if (!whole && p.level < m.topLevel - 1) continue;
    const int widest = widestAt(p.x, p.y);
    if (p.level == m.topLevel) m.widestAtTop = std::max(m.widestAtTop, widest);
    if (p.level == m.topLevel - 1) m.widestBelowTop = std::max(m.widestBelowTop, widest);
    if (whole) m.widest = std::max(m.widest, widest);
  }

  BandParts band;
  std::vector<std::uint32_t> openIndex(parts.size(), UINT32_MAX);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const PartMeasure& m = parts[i];
    if (needs[i] == Needs::NOTHING) continue;
    if (needs[i] != Needs::ALL) {
      band.complete.push_back(m);
      continue;
    }
    openIndex[i] = static_cast<std::uint32_t>(band.open.size());
    band.open.push_back(m);
  }
  const auto edge = [&](std::size_t r, std::vector<std::pair<std::int64_t, std::uint32_t>>& out) {
    for (std::size_t k = rowStart[r]; k < rowStart[r + 1]; ++k) {
      const std::uint32_t index = openIndex[partOf[pixels[k].label]];
      if (index != UINT32_MAX) out.emplace_back(pixels[k].x, index);
    }
  };
  if (!firstIsImageTop) edge(0, band.firstRow);
  if (!lastIsImageBottom) edge(rowStart.size() - 2, band.lastRow);
  return band;
}
