#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "raster/bit_plane.h"
#include "raster/check_disc.h"
#include "raster/check_finding.h"
#include "raster/word_changes.h"

/// The sharpest corner that is no fault: a tip below it is an acute angle. A tip's angle
/// is measured to about a degree, so one measured within a degree of it is taken for it.
constexpr double kAcuteAngleDegrees = 60.0;
constexpr double kAngleAllowance = 1.0;
/// Sides meeting at less than this are taken for parallel ones: the end of a stub.
constexpr double kParallelDegrees = 5.0;

/// What one connected part of a check's residue holds, summed so that the parts found in
/// two strips add up to what the whole part would give.
struct PartMeasure {
  PixelBox box{0, 0, -1, -1};
  /// Changes between light and opened pixels walking round the part: two for every
  /// stretch where it meets the other class, when it meets the opened pixels too.
  int transitions = 0;
  /// Some pixel lies next to an opened one of the class.
  bool touchesOpened = false;
  /// Some pixel lies at least (W + 1) / 2 from every opened pixel; the box of those.
  bool reachesFar = false;
  PixelBox farBox{0, 0, -1, -1};
  /// The highest reach level of its pixels (see ResidueParts::reachLevel), with the widest
  /// disc at a pixel of that level and of the level below.
  int topLevel = -1;
  int widestAtTop = 0;
  int widestBelowTop = 0;
  /// The widest disc at any of its pixels; kept while it touches no opened pixel.
  int widest = 0;
  /// Its first tip in raster order, and the tip's angle in degrees.
  bool hasTip = false;
  std::int64_t tipX = 0;
  std::int64_t tipY = 0;
  double tipAngle = 0;

  void add(const PartMeasure& other);
};

/// The rule of one check, which decides what parts of the residue are findings:
///   a part touching no opened pixel is a whole feature (or gap) that no disc fits;
///   a part reaching at least (W + 1) / 2 from the opened pixels is a thin trace or stub;
///   a part meeting the other class on two separate stretches, with opened pixels
///   between them, is a neck or a pinch.
/// A convex corner of 60 degrees or more does none of these. A part that reaches far only
/// round a tip, where it narrows like a corner, is that corner: an acute angle below 60
/// degrees, no fault at 60 degrees or more.
class ResidueRule {
 public:
  ResidueRule(double diameter, bool inLight);

  const CheckDisc disc;
  const bool inLight;
  /// Rows around a band that the parts of its rows look at: the rows of the opened pixels
  /// needed beyond the band (the reach of a pixel), and the rows of the image beyond those
  /// (the disc's, and the sides of a tip).
  int partReach() const { return disc.span / 2 + 2; }
  int halo() const { return std::max(partReach() + disc.span, sideWindow) + 2; }

  /// True when the part, whole, is a finding or a corner, by what it holds but its widths
  /// and tips; the other parts need no more.
  bool mayBeFinding(const PartMeasure& part) const;
  /// False when the part, whole, is a corner that its tip's angle alone decides.
  bool needsWidths(const PartMeasure& part) const;
  /// The finding a whole part makes, if any.
  std::optional<Finding> findingOf(const PartMeasure& part) const;

  /// A pixel searched around another, at its squared distance.
  struct Offset {
    int dx;
    int dy;
    std::int64_t distanceSquared;  // in half pixels for the width searches, else pixels
  };

 private:
  friend class ResidueParts;
  /// The part reaches far only round its tip, within what a corner there leaves.
  bool isCornerOfTip(const PartMeasure& part) const;
  /// Offsets to the pixel centres within the disc's reach, nearest first, all within
  /// reachRadius along each axis.
  std::vector<Offset> reachOffsets;
  int reachRadius;
  /// Offsets from a pixel centre, and from its top-left corner, to the pixel centres
  /// nearer than span / 2, nearest first.
  std::vector<Offset> centreOffsets;
  std::vector<Offset> cornerOffsets;
  /// The level of a pixel reaching far.
  int farLevel;
  /// How far from a tip its sides are followed for their angle.
  int sideWindow;
};

/// The parts of a band's residue: the parts that lie within its rows, and those that
/// touch its first or last row and may go on in the band before or after it.
struct BandParts {
  std::vector<PartMeasure> complete;
  std::vector<PartMeasure> open;
  /// The columns of the pixels of `open` parts on the band's first and last rows, with
  /// the index of their part, in increasing column.
  std::vector<std::pair<std::int64_t, std::uint32_t>> firstRow;
  std::vector<std::pair<std::int64_t, std::uint32_t>> lastRow;
};

/// Finds the parts of a check's residue on a band of rows.
class ResidueParts {
 public:
  explicit ResidueParts(const ResidueRule& rule) : rule(rule) {}

  /// The parts of the residue on rows first .. last. `image` holds the image rows
  /// first - halo .. last + halo and `opened` the opening of the class on rows
  /// first - partReach .. last + partReach, which is the class itself but in the words
  /// `worked` of each row. A part on row first (last) is open unless that row is the
  /// image's first (last) row.
  BandParts find(const BitPlane& image, const BitPlane& opened, const RowWordSets& worked,
                 std::int64_t first, std::int64_t last, bool firstIsImageTop,
                 bool lastIsImageBottom);

 private:
  struct Pixel {
    std::int64_t x;
    std::int64_t y;
    std::uint32_t label;
    int level;
    /// Far, and ending the part as a tip does.
    bool isTip;
  };
  bool inClass(std::int64_t x, std::int64_t y) const { return image->test(x, y) != rule.inLight; }
  bool isOpened(std::int64_t x, std::int64_t y) const { return opened->test(x, y); }
  void collect(const RowWordSets& worked, std::int64_t first, std::int64_t last);
  void label();
  std::uint32_t root(std::uint32_t k);
  /// The reach level of a residue pixel: the distance, rounded down, to the nearest opened
  /// pixel, or farLevel when none lies nearer than (W + 1) / 2.
  int reachLevel(const Pixel& p);
  /// The reach level from offsets from .. to - 1 of the rule's, or farLevel.
  int nearestLevel(const Pixel& p, std::size_t from, std::size_t to) const;
  /// The classes of the pixel and its eight neighbours, row by row: the residue, opened
  /// pixels of the class, the other class.
  std::array<std::uint8_t, 9> classesAround(const Pixel& p) const;
  /// The squared distance, in half pixels, from a pixel centre (or its top-left corner)
  /// to the nearest centre of the other class; span^2 when none is nearer.
  std::int64_t clearanceSquared(std::int64_t x, std::int64_t y, bool corner) const;
  /// The widest disc of the lattice's parity centred there, at most span - 1.
  int widestAt(std::int64_t x, std::int64_t y) const;
  /// The angle in degrees between the two sides of the class that meet at `tip`.
  double angleBetweenSides(const Pixel& tip) const;

  const ResidueRule& rule;
  // The pixels of one word with an opened pixel in the square round the reach.
  struct Square {
    bool valid = false;
    std::int64_t y = 0;
    std::ptrdiff_t w = 0;
    std::uint64_t near = 0;
  };
  Square square;
  const BitPlane* image = nullptr;
  const BitPlane* opened = nullptr;
  std::vector<Pixel> pixels;
  std::vector<std::size_t> rowStart;  // pixels of row first + r from rowStart[r]
  std::vector<std::uint32_t> parent;
};
