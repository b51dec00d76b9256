/*
 * Checks that aperture macros turn into the right polygons, from a single primitive up to whole
 * Gerber files. Most tests are tables: a row's modifiers go through renderPrimitive, which builds
 * a one-primitive macro and defines D10 from it, and the resulting outlines are compared with
 * outlines drawn by hand through Build functions. Macros are evaluated when the aperture is
 * defined, so errors surface in define and not in addPrimitive. Comparisons are ordered, so they
 * fix the number and order of polygons as well as their points. Other tests flash an aperture and
 * look at pixels, where y runs downwards and has the opposite sign to macro coordinates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "aperture_test_util.h"

using namespace aperture_test;

namespace {

using Build = std::function<void(Polygon&)>;

/// Renders macro "M" of one primitive with constant modifiers as D10 in a pixel reader.
std::unique_ptr<Gerber> renderPrimitive(int primitive, std::initializer_list<double> modifiers,
                                        double grow = 0.0) {
  auto g = pixelReader(grow);
  // The primitive must be in macro "M" before define runs, since define evaluates the macro at
  // once. The empty list supplies no $ variables, which is enough because the modifiers here are
  // constants.
  addPrimitive(*g, "M", primitive, modifiers);
  define(*g, "M", {});
  return g;
}

/// The outlines of all polygons of aperture `dcode`, in order.
std::vector<Points> outlines(Gerber& g, int dcode = 10) {
  std::vector<Points> all;
  // Clearing polygons are listed like dark ones, so a comparison of outlines says nothing about
  // polarity; tests that care check isPolarityDark themselves.
  for (const DrawRecord* p : chainPolygons(head(g, dcode))) all.push_back(pointsOf(*p));
  return all;
}

/// Two half-circles of radius r about the origin, as the round shapes build a circle.
Build circle(double r) {
  return [=](Polygon& p) {
    p.addArc(0, kPi, r, 0, 0, false);
    p.addArc(kPi, 2 * kPi, r, 0, 0, false);
  };
}

// Gives each Build an outline of its own, so an expected list of n builds also demands exactly n
// polygons in that order.
std::vector<Points> imageOutlines(const std::vector<Build>& builds) {
  std::vector<Points> all;
  for (const Build& b : builds) all.push_back(imageOutline(b));
  return all;
}

// Runs the same path as the passing cases but keeps only the error text; the reader is dropped
// inside the lambda.
std::string renderError(int primitive, std::initializer_list<double> modifiers, double grow = 0.0) {
  return errorOf([&] { renderPrimitive(primitive, modifiers, grow); });
}

// Index 1 and D10 are fixed because the macro holds one primitive and is defined as D10. With
// "dimension must be > 0" and "special circle" the result is "dimension must be > 0 in primitive
// index 1 (special circle) in macro 'M' mapped from D10".
std::string context(const char* text, const char* name) {
  return std::string(text) + " in primitive index 1 (" + name + ") in macro 'M' mapped from D10";
}

/// A rectangle L x H turned by `rotation` about its centre, placed at (x, y).
Build turnedRectangle(double length, double height, double rotation, double x, double y) {
  return [=](Polygon& p) {
    p.addRectangle(length, height, 0, 0);
    // The turn comes before the shift, while the rectangle is still centred on the origin. In the
    // other order the centre would swing round the origin and no longer end at (x, y).
    p.rotate(rotation);
    p.shift(x, y);
  };
}

/// A moiré ring of outer radius `outer` and inner radius `inner`, turned by `theta`.
Build ring(double outer, double inner, double x, double y, double theta) {
  return [=](Polygon& p) {
    p.addArc(0, 2 * kPi, outer, x, y, false);
    // The inner arc runs backwards, from a full turn down to 0, so that one outline goes round the
    // outside and returns along the inside.
    p.addArc(2 * kPi, 0, inner, x, y, true);
    // The arcs are already placed at (x, y), so this turns the centre about the origin as well,
    // unlike turnedRectangle, which turns first and shifts afterwards.
    p.rotate(theta);
  };
}

/// The two bars of a moiré cross-hair.
std::vector<Build> crossHair(double thickness, double length, double x, double y, double theta) {
  // The upright bar comes first and the lying one second. The order matters because outlines are
  // compared in sequence.
  return {[=](Polygon& p) {
            p.addRectangle(thickness, length, x, y);
            p.rotate(theta);
          },
          [=](Polygon& p) {
            p.addRectangle(length, thickness, x, y);
            p.rotate(theta);
          }};
}

/// The four sectors of a thermal with half-gap angles `argout` and `argin` (NaN: no arc).
std::vector<Build> sectors(double outside, double inside, double argout, double argin, double theta,
                           double x = 0, double y = 0) {
  std::vector<Build> all;
  for (int k = 0; k < 4; ++k) {
    // The rotation goes into the arc angles and not into a rotate call, so the sectors turn about
    // (x, y) and their centre stays where it is.
    const double t = theta + k * kHalfPi;
    all.push_back([=](Polygon& p) {
      // Each end of the arc is cut by the half-gap angle. For radius 4 and gap 1 that is asin(0.5
      // / 4), about 7.2 degrees, so the arc spans about 75.6 of its 90 degrees. The inner arc then
      // runs back the other way to close the sector.
      if (!std::isnan(argout)) p.addArc(t + argout, t + kHalfPi - argout, outside, x, y, false);
      if (!std::isnan(argin)) p.addArc(t + kHalfPi - argin, t + argin, inside, x, y, true);
    });
  }
  return all;
}

}  // namespace

// Every primitive with an exposure darkens at 1 and above and clears below.
TEST(MacroExposure, DarkFromOneUpward) {
  const struct {
    const char* primitive;
    // A function per primitive, because the exposure is the first modifier of each while the
    // number and meaning of the rest differ.
    std::function<std::unique_ptr<Gerber>(double)> render;
  } primitives[] = {
      {"circle",
       [](double e) {
         return renderPrimitive(SPECIAL_CIRCLE, {e, 4, 0, 0});
       }},
      {"vector line",
       [](double e) {
         return renderPrimitive(2, {e, 2, 0, 0, 8, 0, 0});
       }},
      {"vector line 20",
       [](double e) {
         return renderPrimitive(20, {e, 2, 0, 0, 8, 0, 0});
       }},
      {"centre line",
       [](double e) {
         return renderPrimitive(21, {e, 4, 2, 0, 0, 0});
       }},
      {"lower-left line",
       [](double e) {
         return renderPrimitive(22, {e, 4, 2, 0, 0, 0});
       }},
      {"outline",
       [](double e) {
         return renderPrimitive(4, {e, 3, 0, 0, 6, 0, 0, 4, 0});
       }},
      {"polygon",
       [](double e) {
         return renderPrimitive(5, {e, 4, 0, 0, 6, 0});
       }},
  };
  const struct {
    double exposure;
    bool dark;
  } exposures[] = {{0, false}, {0.5, false}, {0.999, false}, {1, true}, {2, true}};
  for (const auto& p : primitives) {
    for (const auto& e : exposures) {
      SCOPED_TRACE(std::string(p.primitive) + " exposure " + std::to_string(e.exposure));
      auto g = p.render(e.exposure);
      // This is an ASSERT because front() on an empty container is undefined.
      ASSERT_EQ(head(*g).polygons.size(), 1u);
      // A clearing primitive must still produce its outline; it is the polarity that changes, not
      // the shape.
      EXPECT_FALSE(pointsOf(head(*g).polygons.front()).empty());
      EXPECT_EQ(head(*g).polygons.front().isPolarityDark, e.dark);
    }
  }
}

// A vector line becomes a rectangle as long as the distance between its ends, centred midway: (1,
// 1) to (7, 1) gives length 6 about (4, 1), and (0, 0) to (6, 6) gives length sqrt(72) at 45
// degrees about (3, 3). A lower-left line is moved by half its size, so corner (1, 1) of a 4 x 2
// line means centre (3, 2), which a quarter turn about the origin takes to (-2, 3). In the
// zero-length case, grow 0.5 makes the length 0.5, which is then raised to one pixel, while the
// width becomes 2.5.
TEST(MacroPrimitive, OutlinesOfCirclesLinesAndPolygons) {
  const struct {
    const char* behaviour;
    int primitive;
    // The array behind this member lives as long as `cases`, because aggregate initialisation
    // extends its lifetime as it would for a bound reference. Copying a row elsewhere would not
    // copy the numbers.
    std::initializer_list<double> modifiers;
    double grow;
    Build expected;
  } cases[] = {
      {"a circle about its centre",
       SPECIAL_CIRCLE,
       {1, 6, 2, 3},
       0,
       [](Polygon& p) {
         // Modifier 6 is a diameter, hence radius 3; the centre (2, 3) follows it.
         p.addArc(0, kPi, 3, 2, 3, false);
         p.addArc(kPi, 2 * kPi, 3, 2, 3, false);
       }},
      {"grow widens a circle",
       SPECIAL_CIRCLE,
       {1, 6, 2, 3},
       2,
       [](Polygon& p) {
         // Grow is added to the diameter, not to the radius: (6 + 2) / 2 = 4.
         p.addArc(0, kPi, 4, 2, 3, false);
         p.addArc(kPi, 2 * kPi, 4, 2, 3, false);
       }},
      {"a vector line has square ends at its end points",
       2,
       {1, 3, 1, 1, 7, 1, 0},
       0,
       turnedRectangle(6, 3, 0, 4, 1)},
      {"a vector line turned 90 degrees about the origin stands upright",
       2,
       {1, 2, 0, 0, 10, 0, 90},
       0,
       turnedRectangle(10, 2, kHalfPi, 0, 5)},
      {"primitive 20 is a vector line",
       20,
       {1, 2, 0, 0, 10, 0, 90},
       0,
       turnedRectangle(10, 2, kHalfPi, 0, 5)},
      {"a diagonal vector line is turned along itself",
       2,
       {1, 2, 0, 0, 6, 6, 0},
       0,
       turnedRectangle(std::sqrt(72.0), 2, kPi / 4, 3, 3)},
      {"a zero-length vector line with grow is grown both ways",
       2,
       {1, 2, 3, 3, 3, 3, 0},
       0.5,
       turnedRectangle(1, 2.5, 0, 3, 3)},
      {"a centre line about its centre", 21, {1, 4, 2, 0, 3, 0}, 0, turnedRectangle(4, 2, 0, 0, 3)},
      {"a centre line's centre turns about the origin",
       21,
       {1, 4, 2, 3, 0, 90},
       0,
       turnedRectangle(4, 2, kHalfPi, 0, 3)},
      {"a centre line below one pixel is one pixel",
       21,
       {1, 0.5, 0.25, 0, 0, 0},
       0,
       turnedRectangle(1, 1, 0, 0, 0)},
      {"grow adds to both sides of a centre line",
       21,
       {1, 4, 2, 0, 3, 0},
       1,
       turnedRectangle(5, 3, 0, 0, 3)},
      {"a lower-left line is placed by its corner",
       22,
       {1, 4, 2, 1, 1, 0},
       0,
       turnedRectangle(4, 2, 0, 3, 2)},
      {"a lower-left line turns about the origin",
       22,
       {1, 4, 2, 1, 1, 90},
       0,
       turnedRectangle(4, 2, kHalfPi, -2, 3)},
      {"a polygon turns about its own centre",
       SPECIAL_POLYGON,
       {1, 4, 5, 5, 10, 45},
       0,
       [](Polygon& p) { p.addRegularPolygon(5, kPi / 4, 4, 5, 5); }},
      {"grow widens a polygon",
       SPECIAL_POLYGON,
       {1, 6, 0, 0, 10, 0},
       2,
       [](Polygon& p) { p.addRegularPolygon(6, 0, 6, 0, 0); }},
      {"3.9 sides make a triangle",
       SPECIAL_POLYGON,
       {1, 3.9, 0, 0, 10, 0},
       0,
       [](Polygon& p) { p.addRegularPolygon(5, 0, 3, 0, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    auto g = renderPrimitive(c.primitive, c.modifiers, c.grow);
    // The one-element list also requires that the primitive makes exactly one polygon.
    EXPECT_EQ(outlines(*g), imageOutlines({c.expected}));
  }
}

// The pixels of a vertical vector line: (0, 0) to (10, 0), width 2, turned by 90 degrees
// about the origin, covers the column above the origin, not the row to its right.
TEST(MacroPrimitive, TurnedVectorLineCoversTheColumnAboveTheOrigin) {
  auto g = renderPrimitive(2, {1, 2, 0, 0, 10, 0, 90});
  const Box box = boxOf(flashed(*g));
  // Heights 0 to 10 above the origin come out as rows -10 to -1, because image rows count
  // downwards.
  EXPECT_EQ(box, (Box{-1, -10, 1, -1}));
}

// A centre line lies on the same side of the origin as a circle with the same centre.
TEST(MacroPrimitive, CentreLineAndCircleShareTheirSide) {
  auto line = renderPrimitive(21, {1, 4, 2, 0, 3, 0});
  auto circle = renderPrimitive(SPECIAL_CIRCLE, {1, 2, 0, 3});
  const Box lineBox = boxOf(flashed(*line));
  const Box circleBox = boxOf(flashed(*circle));
  // Both shapes are centred at y = 3 and so land on negative rows. Their heights give different
  // ranges, -4 to -3 and -3 to -2, which is why the boxes are not compared with each other.
  EXPECT_EQ(lineBox, (Box{-1, -4, 2, -3}));
  EXPECT_EQ(circleBox.miny, -3);
  EXPECT_EQ(circleBox.maxy, -2);
}

TEST(MacroPrimitive, OutlineReadsItsPointsAndLastModifierAsRotation) {
  // The third point is given as (0, 4) in the modifiers; its y changes sign on the way into the
  // image.
  const Points triangle = {{0, 0}, {6, 0}, {0, -4}};
  // The rotation is whatever modifier stands last, so with ten modifiers for three points the
  // tenth, 90, is used, and with eleven the ninth and tenth are passed over. Rounding happens
  // before y changes sign: -1.5 rounds half up to -1 and becomes 1, whereas flipping first would
  // give 1.5 and then 2.
  const struct {
    const char* behaviour;
    std::initializer_list<double> modifiers;
    double grow;
    Points expected;
  } cases[] = {
      {"three points and a rotation", {1, 3, 0, 0, 6, 0, 0, 4, 0}, 0, triangle},
      {"a closing pair is not read", {1, 3, 0, 0, 6, 0, 0, 4, 0, 0, 0}, 0, triangle},
      {"grow does not change an outline", {1, 3, 0, 0, 6, 0, 0, 4, 0}, 3, triangle},
      {"points turn about the origin and round half up",
       {1, 3, 0, 0, 6, 0, 0, 4, 90},
       0,
       {{0, 0}, {0, -6}, {-4, 0}}},
      {"without a rotation the closing pair's y is the rotation",
       {1, 3, 0, 0, 6, 0, 0, 4, 0, 90},
       0,
       {{0, 0}, {0, -6}, {-4, 0}}},
      {"the count is truncated", {1, 3.9, 0, 0, 6, 0, 0, 4, 0}, 0, triangle},
      {"points round half up", {1, 3, 0, 0, 2.5, 0, 0, -1.5, 0}, 0, {{0, 0}, {3, 0}, {0, 1}}},
      {"no points leave the outline empty", {1, 0, 0}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    auto g = renderPrimitive(SPECIAL_OUTLINE, c.modifiers, c.grow);
    // For the case without points this expects one polygon with an empty outline, not an absence
    // of polygons.
    EXPECT_EQ(outlines(*g), std::vector<Points>{c.expected});
  }
}

// For lines, "width" in the messages is the extent along the line and "height" the one across it,
// so a vector line of width 1 shrunk by grow -1 is reported as a height. A line extent of exactly
// 0 is an error, although a positive one below a pixel is raised to a pixel.
TEST(MacroPrimitive, ErrorsOfTheShapes) {
  // One message covers a missing rotation, a negative count and a huge one. An outline of n points
  // needs at least 2n + 3 modifiers: with n = 3 that is 9, and the first outline case gives 8.
  const char* tooFew = "specified number of points exceeds number of vertices listed";
  const struct {
    const char* behaviour;
    int primitive;
    std::initializer_list<double> modifiers;
    double grow;
    // The thermal's radius message ends in a blank of its own and context adds another, so the
    // full text has two blanks before "in".
    std::string error;
  } cases[] = {
      {"a zero-length vector line",
       2,
       {1, 2, 3, 3, 3, 3, 0},
       0,
       context("Illegal line width, <= 0", "special line vector")},
      {"the width is checked before the height",
       21,
       {1, 0, 0, 0, 0, 0},
       0,
       context("Illegal line width, <= 0", "special line centre")},
      {"a line height shrunk to nothing",
       22,
       {1, 4, 1, 0, 0, 0},
       -1,
       context("Illegal line height, <= 0", "special lower left")},
      {"a vector line width shrunk to nothing",
       20,
       {1, 1, 0, 0, 5, 0, 0},
       -1,
       context("Illegal line height, <= 0", "special line vector")},
      {"an outline without its rotation",
       SPECIAL_OUTLINE,
       {1, 3, 0, 0, 6, 0, 0, 4},
       0,
       context(tooFew, "special outline")},
      {"an outline with a negative count",
       SPECIAL_OUTLINE,
       {1, -1, 0, 0, 6, 0, 0, 4, 0},
       0,
       context(tooFew, "special outline")},
      {"an outline with a huge count",
       SPECIAL_OUTLINE,
       {1, 1e12, 0, 0, 0},
       0,
       context(tooFew, "special outline")},
      {"a circle of negative diameter",
       SPECIAL_CIRCLE,
       {1, -1, 0, 0},
       0,
       context("dimension must be > 0", "special circle")},
      {"a polygon of 2 sides",
       SPECIAL_POLYGON,
       {1, 2, 0, 0, 10, 0},
       0,
       context("number of sides out of range 3 to 24", "special polygon")},
      {"a polygon of 25 sides",
       SPECIAL_POLYGON,
       {1, 25, 0, 0, 10, 0},
       0,
       context("number of sides out of range 3 to 24", "special polygon")},
      {"a polygon without its rotation",
       SPECIAL_POLYGON,
       {1, 4, 0, 0, 10},
       0,
       context("modifier expected at position 6", "special polygon")},
      {"a thermal whose inner ring is not inside",
       SPECIAL_THERMAL,
       {0, 0, 6, 6, 1, 0},
       0,
       context("inside radius >= outside radius ", "special thermal")},
      {"a thermal reads its rotation first",
       SPECIAL_THERMAL,
       {0, 0, 8, 4, 1},
       0,
       context("modifier expected at position 6", "special thermal")},
      {"a moire without its rotation",
       SPECIAL_MOIRE,
       {0, 0, 10, 1, 1, 2, 1, 12},
       0,
       context("modifier expected at position 9", "special moire")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    EXPECT_EQ(renderError(c.primitive, c.modifiers, c.grow), c.error);
  }
}

// Which faulty modifier is reported shows the order in which a primitive reads them:
// each case has an unassigned $1 in one place and a missing or faulty modifier in another.
TEST(MacroPrimitive, ModifiersAreReadInTheirOrder) {
  // Without "at parameter N", as it appears when the fault is in an outline's rotation; the other
  // primitives here name the position.
  const char* unassigned = "variable $1 has not been assigned";
  const struct {
    const char* behaviour;
    int primitive;
    // Counts from 0, while the positions in the messages count from 1. A value equal to the number
    // of constants puts $1 at the end.
    int varAt;  // position of $1 among the constant modifiers
    std::initializer_list<double> modifiers;
    std::string error;
  } cases[] = {
      {"a circle reads its exposure first",
       SPECIAL_CIRCLE,
       0,
       {1, 0},
       context("variable $1 has not been assigned at parameter 1", "special circle")},
      {"a thermal reads its rotation first",
       SPECIAL_THERMAL,
       0,
       {0, 8, 4, 1},
       context("modifier expected at position 6", "special thermal")},
      {"a moire reads its centre first",
       SPECIAL_MOIRE,
       0,
       {0, 10, 1, 1, 2, 1, 12},
       context("variable $1 has not been assigned at parameter 1", "special moire")},
      {"an outline's rotation is read before the count is checked",
       SPECIAL_OUTLINE,
       7,
       {1, 3, 0, 0, 6, 0, 0},
       context(unassigned, "special outline")},
      {"an outline's rotation error has no position",
       SPECIAL_OUTLINE,
       8,
       {1, 3, 0, 0, 6, 0, 0, 4},
       context(unassigned, "special outline")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    auto g = pixelReader();
    const Expr e{*g};
    std::vector<NodeT*> modifiers = e.nums(c.modifiers);
    // The thermal row becomes $1, 0, 8, 4, 1: five modifiers, with the first unassigned and the
    // sixth missing. The error names position 6, so the rotation was read before the first
    // modifier. In the outline row with varAt 7 there are eight modifiers, too few for three
    // points, yet $1 is what gets reported.
    modifiers.insert(modifiers.begin() + c.varAt, e.var(1));
    addPrimitive(*g, "M", c.primitive, modifiers);
    // The definition supplies no parameters, so $1 stays unassigned and the error arises here,
    // when the macro is evaluated.
    EXPECT_EQ(errorOf([&] { define(*g, "M", {}); }), c.error);
  }
}

TEST(MacroMoire, RingsAndCrossHair) {
  const double minus30 = -30 * kPi / 180;
  // Takes the rings by value so that it can append the cross-hair to them; the bars come after all
  // rings in the polygon chain.
  const auto with = [](std::vector<Build> rings, std::vector<Build> hair) {
    rings.insert(rings.end(), hair.begin(), hair.end());
    return imageOutlines(rings);
  };
  const struct {
    const char* behaviour;
    // In order: centre x and y, outer diameter, ring thickness, gap, maximum number of rings,
    // cross-hair thickness and length, rotation in degrees.
    std::initializer_list<double> modifiers;
    double grow;
    std::vector<Points> expected;
  } cases[] = {
      {"rings up to the maximum count",
       {0, 0, 20, 2, 2, 2, 1, 24, 0},
       0,
       with({ring(10, 8, 0, 0, 0), ring(6, 4, 0, 0, 0)}, crossHair(1, 24, 0, 0, 0))},
      {"no rings draw only the cross-hair",
       {0, 0, 20, 2, 2, 0, 1, 24, 0},
       0,
       with({}, crossHair(1, 24, 0, 0, 0))},
      {"rings stop below one pixel",
       {0, 0, 10, 1, 3, 5, 1, 12, 0},
       0,
       with({ring(5, 4, 0, 0, 0), ring(1, 0, 0, 0, 0)}, crossHair(1, 12, 0, 0, 0))},
      {"a ring thicker than its radius is a disc",
       {0, 0, 10, 8, 1, 3, 2, 12, 0},
       0,
       with({ring(5, 0, 0, 0, 0)}, crossHair(2, 12, 0, 0, 0))},
      {"a ring that does not shrink is drawn once",
       {0, 0, 10, -1, 1, 1e9, 1, 12, 0},
       0,
       with({ring(5, 6, 0, 0, 0)}, crossHair(1, 12, 0, 0, 0))},
      {"gap and cross-hair are at least one pixel",
       {0, 0, 20, 2, 0, 3, 0, 0, 0},
       0,
       with({ring(10, 8, 0, 0, 0), ring(7, 5, 0, 0, 0), ring(4, 2, 0, 0, 0)},
            crossHair(1, 1, 0, 0, 0))},
      {"grow thickens rings and hair and narrows gaps",
       {0, 0, 20, 2, 4, 2, 1, 24, 0},
       1,
       with({ring(10.5, 7.5, 0, 0, 0), ring(4.5, 1.5, 0, 0, 0)}, crossHair(2, 25, 0, 0, 0))},
      {"all parts turn about the origin",
       {6, 0, 10, 1, 1, 1, 1, 12, -30},
       0,
       with({ring(5, 4, 6, 0, minus30)}, crossHair(1, 12, 6, 0, minus30))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    auto g = renderPrimitive(SPECIAL_MOIRE, c.modifiers, c.grow);
    EXPECT_EQ(outlines(*g), c.expected);
    // A moiré has no exposure modifier, so every part of it must be dark.
    for (const DrawRecord* p : chainPolygons(head(*g))) EXPECT_TRUE(p->isPolarityDark);
  }
}

// With diameters 8 and 4, gap 3 and grow 1, the radii become 4.5 and 1.5 and the gap 2, so the
// half-gap angles are asin(1 / 4.5) and asin(1 / 1.5). The case with outer diameter 3 has an inner
// diameter of 10, yet it yields one empty outline and not the radius error, so the test for a too
// small thermal comes before the comparison of the radii.
TEST(MacroThermal, FourSectorsBetweenTheGaps) {
  const double nan = std::nan("");
  const double minus30 = -30 * kPi / 180;
  const struct {
    const char* behaviour;
    // In order: centre x and y, outer diameter, inner diameter, gap, rotation in degrees.
    std::initializer_list<double> modifiers;
    double grow;
    std::vector<Points> expected;
  } cases[] = {
      {"outer arcs span 90 degrees less twice asin(1/8)",
       {0, 0, 8, 4, 1, 0},
       0,
       imageOutlines(sectors(4, 2, std::asin(0.125), std::asin(0.25), 0))},
      {"sectors turn about the thermal's centre",
       {10, 5, 8, 4, 1, -30},
       0,
       imageOutlines(sectors(4, 2, std::asin(0.125), std::asin(0.25), minus30, 10, 5))},
      {"grow thickens the ring and narrows the gap",
       {0, 0, 8, 4, 3, 0},
       1,
       imageOutlines(sectors(4.5, 1.5, std::asin(1 / 4.5), std::asin(1 / 1.5), 0))},
      // 60 degrees is less than a quarter turn: kept, not folded to the nearest multiple.
      {"a rotation below a quarter turn is kept whole",
       {0, 0, 8, 4, 1, 60},
       0,
       imageOutlines(sectors(4, 2, std::asin(0.125), std::asin(0.25), 60 * kPi / 180))},
      {"a gap below one pixel is one pixel",
       {0, 0, 8, 4, 0, 0},
       0,
       imageOutlines(sectors(4, 2, std::asin(0.125), std::asin(0.25), 0))},
      {"a gap wider than the inner ring leaves its arcs out",
       {0, 0, 20, 4, 10, 0},
       0,
       imageOutlines(sectors(10, 2, std::asin(0.24), nan, 0))},
      {"an outer diameter of 3 pixels draws nothing", {0, 0, 3, 10, 1, 0}, 0, {Points{}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    auto g = renderPrimitive(SPECIAL_THERMAL, c.modifiers, c.grow);
    EXPECT_EQ(outlines(*g), c.expected);
    for (const DrawRecord* p : chainPolygons(head(*g))) EXPECT_TRUE(p->isPolarityDark);
  }
}

// Moirés and thermals are symmetric under a quarter turn, so their rotation is reduced
// modulo 90 degrees (keeping its sign).
TEST(MacroRotation, QuarterTurnsDrawLikeNoTurn) {
  for (double degrees : {90.0, 180.0, -90.0, 450.0}) {
    SCOPED_TRACE(degrees);
    // The centre lies off the origin on purpose. A real quarter turn about the origin would carry
    // (3, 1) to (-1, 3), so equal outlines show that the angle is reduced before anything is
    // turned.
    auto moire = renderPrimitive(SPECIAL_MOIRE, {3, 1, 12, 2, 2, 2, 1, 16, degrees});
    auto moireUpright = renderPrimitive(SPECIAL_MOIRE, {3, 1, 12, 2, 2, 2, 1, 16, 0});
    EXPECT_EQ(outlines(*moire), outlines(*moireUpright));
    // A thermal turns about its own centre, so a quarter turn would cover the same area but start
    // with another sector. The ordered comparison would notice that.
    auto thermal = renderPrimitive(SPECIAL_THERMAL, {3, 1, 12, 6, 2, degrees});
    auto thermalUpright = renderPrimitive(SPECIAL_THERMAL, {3, 1, 12, 6, 2, 0});
    EXPECT_EQ(outlines(*thermal), outlines(*thermalUpright));
  }
}

// A primitive with exposure off clears what the earlier primitives of the same macro
// darkened, and a later dark one draws over it again.
TEST(MacroComposite, ExposureOffClearsEarlierPrimitives) {
  auto g = pixelReader();
  const Expr e{*g};
  // The disc's diameter and the bar's length share $1, so with 12 the bar reaches right across the
  // disc of radius 6.
  addPrimitive(*g, "M", SPECIAL_CIRCLE, {e.num(1), e.var(1), e.num(0), e.num(0)});
  addPrimitive(*g, "M", 21, {e.num(0), e.var(1), e.num(2), e.num(0), e.num(0), e.num(0)});
  // Exposure 1, four corners of a 2 x 2 square about the origin, rotation 0: eleven modifiers,
  // which is 2 * 4 + 3.
  addPrimitive(*g, "M", SPECIAL_OUTLINE, e.nums({1, 4, -1, -1, 1, -1, 1, 1, -1, 1, 0}));
  define(*g, "M", {12});
  // flashAperture is given only a position, so the aperture has to be selected first.
  g->apertureSelect = &head(*g);
  g->flashAperture(20, 0);
  const Pixels dark = paint(g->polygons);
  EXPECT_TRUE(dark.count({20, -4})) << "disc above the bar";
  EXPECT_TRUE(dark.count({20, 3})) << "disc below the bar";
  // Four pixels left of the centre at x = 20: within the bar, which runs from 14 to 26, but
  // outside the small square.
  EXPECT_FALSE(dark.count({16, 0})) << "the bar clears the disc";
  EXPECT_FALSE(dark.count({24, 0})) << "the bar clears the disc";
  EXPECT_TRUE(dark.count({20, 0})) << "the square darkens the bar's middle again";
  EXPECT_FALSE(dark.count({27, 0})) << "outside the disc";
}

// Binary fractions at 1024 dots per inch keep the sizes exact: $1-$2x2 binds the
// product first, and each definition evaluates the same trees with its own modifiers.
TEST(MacroFile, ParsedExpressionsUseTheDefinitionsModifiers) {
  // For D10, 0.03125 - 0.0078125 * 2 = 0.015625 inch is 16 dots, so the inner radius is 8.
  // Subtracting first would give 0.046875 inch, or radius 24. For D11 the sizes are 48 and 16
  // dots, hence radii 24 and 8.
  auto g = readGerber(
      "%FSLAX24Y24*%\n%MOIN*%\n%AMRING*1,1,$1,0,0*1,0,$1-$2x2,0,0*%\n"
      "%ADD10RING,0.03125X0.0078125*%\n%ADD11RING,0.046875X0.015625*%\n",
      1024.0);
  ASSERT_FALSE(g->isError) << g->errorMessage.str();
  const struct {
    int dcode;
    double outerRadius, innerRadius;
  } apertures[] = {{10, 16, 8}, {11, 24, 8}};
  for (const auto& a : apertures) {
    SCOPED_TRACE(a.dcode);
    EXPECT_EQ(outlines(*g, a.dcode), imageOutlines({circle(a.outerRadius), circle(a.innerRadius)}));
  }
}

TEST(MacroFile, ErrorsStopTheFileWithTheirContext) {
  const struct {
    const char* behaviour;
    const char* gerber;
    const char* error;
  } cases[] = {
      {"a variable the definition does not supply",
       "%AMDONUT*1,1,$1,0,0*1,0,$2,0,0*%\n%ADD13DONUT,0.02*%\n",
       "error: variable $2 has not been assigned at parameter 2 in primitive index 2 (special "
       "circle) in macro 'DONUT' mapped from D13. stopped at line 2"},
      {"a division by zero", "%AMZ*1,1,1/($1-$1),0,0*%\n%ADD14Z,0.5*%\n",
       "error: division by zero at parameter 2 in primitive index 1 (special circle) in macro "
       "'Z' mapped from D14. stopped at line 2"},
      {"a macro primitive short of modifiers", "%AMS*5,1,6,0,0*%\n%ADD15S*%\n",
       "error: modifier expected at position 5 in primitive index 1 (special polygon) in macro "
       "'S' mapped from D15. stopped at line 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    auto g = readGerber(c.gerber);
    EXPECT_TRUE(g->isError);
    EXPECT_EQ(g->errorMessage.str(), c.error);
  }
}

// The binary draws thermal, moiré and a pad with exposure off exactly as their polygons
// paint, in order.
TEST(MacroFile, ShapesRenderAsPainted) {
  const Pixels dark = expectRenderedAsPainted("macro_shapes.gbr", 1000);
  EXPECT_FALSE(dark.count({0, 0})) << "inside the thermal's ring";
  EXPECT_TRUE(dark.count({12, 0})) << "a thermal sector turned by 45 degrees";
  // About 12.7 pixels from the centre, close to the 12 of the sector pixel before it, so the two
  // differ mainly in direction.
  EXPECT_FALSE(dark.count({9, -9})) << "a thermal gap on the diagonal";
  EXPECT_TRUE(dark.count({60, 0})) << "the moire's cross-hair";
  EXPECT_TRUE(dark.count({60, -19})) << "the moire's outer ring";
  // About 14.9 pixels from the moiré's centre at (60, 0), and off the row on which the cross-hair
  // is checked.
  EXPECT_FALSE(dark.count({60 + 14, -5})) << "between the moire's rings";
  EXPECT_TRUE(dark.count({120, -10})) << "the pad's disc";
  EXPECT_FALSE(dark.count({127, -4})) << "the pad's bar, turned by 30 degrees, clears the disc";
  EXPECT_TRUE(dark.count({120, 0})) << "the triangle darkens the bar again";
}

// Rings thicker than minus their gap grow instead of shrinking. Each ring is prescanned
// as soon as it is made, so the prescan budget ends such a moiré as an allocation
// failure after a few rings rather than after a billion outlines.
TEST(MacroMoire, GrowingRingsEndAtThePrescanBudget) {
  // The budget outlives a single reader, so the destructor restores the default however the test
  // ends; otherwise later tests would run with the small limit.
  struct BudgetGuard {
    BudgetGuard() { resetPrescanBudget(100000); }
    ~BudgetGuard() { resetPrescanBudget(); }
  } guard;
  auto g = pixelReader();
  // Thickness -4 and gap 1 move the outer radius by 4 - 1 = 3 outwards per ring: 12, 15, 18 and so
  // on. Neither the size limit nor the check for a ring that stays the same size ends this, and
  // the count allows 1e9 rings.
  addPrimitive(*g, "M", SPECIAL_MOIRE, {0, 0, 24, -4, 1, 1e9, 1, 12, 0});
  EXPECT_THROW(define(*g, "M", {}), std::bad_alloc);
  // The aperture stays in the list after the exception, with the rings made so far, which lets the
  // test count them.
  EXPECT_LT(g->ad_apertures.back().polygons.size(), 1000u);
}
