/*
 * Checks how apertures are built from macro templates, chained, redefined, flashed and looked up.
 * Most tests make a small reader with pixelReader, add templates with addPrimitive, run define,
 * and then inspect the aperture that head finds by its D code, following composite to the further
 * parts. Expected outlines are built with direct Polygon calls and passed through imageOutline,
 * while pixel checks flash the aperture and paint the records. A flash uses apertureSelect, so
 * tests that call flashAperture themselves select an aperture first. The last tests go through
 * Gerber text or a fixture file instead, which brings in parsing, line numbers and the binary.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "aperture_test_util.h"

using namespace aperture_test;

namespace {

/// Two half-circles of radius r about (x, y), the upper one first: a circle as the
/// round shapes build it.
std::function<void(Polygon&)> circle(double r, double x = 0, double y = 0) {
  // The captures are copies because the returned function runs after this call has ended and its
  // parameters are gone.
  return [=](Polygon& p) {
    p.addArc(0, kPi, r, x, y, false);
    p.addArc(kPi, 2 * kPi, r, x, y, false);
  };
}

// The sizes are those finally built, not the nominal ones: a nominal 10 by 4 rectangle is expected
// as rectangle(9.5, 3.5). The centre is fixed at the origin.
std::function<void(Polygon&)> rectangle(double xs, double ys) {
  return [=](Polygon& p) { p.addRectangle(xs, ys, 0, 0); };
}

/// Index of `a` in the reader's aperture table.
long positionOf(const Gerber& g, const Aperture* a) {
  long i = 0;
  for (const Aperture& entry : g.ad_apertures) {
    // Compares addresses, not contents, so a caller can tell an entry replaced in place from an
    // equal one put elsewhere in the table.
    if (&entry == a) return i;
    ++i;
  }
  return -1;
}

/// Exposures of the three special circles of macro "M", by primitive: dark, clear, dark.
void defineThreeCircleMacro(Gerber& g) {
  // The first modifier is the exposure and the second the diameter, so the discs have radii 5, 2
  // and 1. Each lies inside the one before, which makes the drawing order visible in the painted
  // pixels.
  addPrimitive(g, "M", SPECIAL_CIRCLE, {1, 10, 0, 0});
  addPrimitive(g, "M", SPECIAL_CIRCLE, {0, 4, 0, 0});
  addPrimitive(g, "M", SPECIAL_CIRCLE, {1, 2, 0, 0});
}

}  // namespace

TEST(ApertureName, NamesEveryPrimitiveKind) {
  const struct {
    // Held as a plain int so that the table can also hold 3 and 0, numbers that must give the
    // invalid name.
    int primitive;
    const char* name;
  } cases[] = {{STANDARD_CIRCLE, "standard circle"},
               {STANDARD_RECTANGLE, "standard rectangle"},
               {STANDARD_ORBROUND, "standard orbround"},
               {STANDARD_POLYGON, "standard polygon"},
               {SPECIAL_CIRCLE, "special circle"},
               {SPECIAL_LINE_VECTOR, "special line vector"},
               {SPECIAL_LINE_VECTOR2, "special line vector"},
               {SPECIAL_LINE_CENTER, "special line centre"},
               {SPECIAL_LINE_LOLEFT, "special lower left"},
               {SPECIAL_OUTLINE, "special outline"},
               {SPECIAL_POLYGON, "special polygon"},
               {SPECIAL_MOIRE, "special moire"},
               {SPECIAL_THERMAL, "special thermal"},
               {PRIMITIVE_INVALID, "Invalid primitive"},
               {3, "Invalid primitive"},
               {0, "Invalid primitive"}};
  for (const auto& c : cases) {
    Aperture a;
    a.primitive = static_cast<PRIMITIVE>(c.primitive);
    EXPECT_STREQ(a.rs274x_name(), c.name) << c.primitive;
  }
}

TEST(ApertureParameter, ValueOrErrorWithItsPosition) {
  auto g = pixelReader();
  const Expr e{*g};
  Aperture a;
  // Index 0 is a constant and index 1 is $1 times $2. The variable nodes are given a pointer to
  // the reader's variables, so assigning new values below changes the result without building the
  // trees again.
  a.parameter = {e.num(2.5), e.op(OPMUL, e.var(1), e.var(2))};
  g->variables = {4};
  EXPECT_EQ(a.getParameter(0), 2.5);
  // Only $1 is set, so the product fails on $2. Indexes count from 0 but messages count from 1:
  // index 1 is reported as parameter 2, and index 2, past the last tree, as position 3.
  EXPECT_EQ(errorOf([&] { a.getParameter(1); }),
            "variable $2 has not been assigned at parameter 2");
  EXPECT_EQ(errorOf([&] { a.getParameter(2); }), "modifier expected at position 3");
  g->variables = {4, 0.5};
  // With $1 = 4 and $2 = 0.5 the same tree now gives 4 * 0.5 = 2.
  EXPECT_EQ(a.getParameter(1), 2.0);
}

TEST(ApertureDefinition, ErrorsNamePrimitiveMacroAndDCode) {
  const struct {
    const char* behaviour;
    // Left empty where the name is a standard shape, which the reader knows without a macro being
    // added.
    std::function<void(Gerber&)> macros;
    const char* name;
    std::vector<double> modifiers;
    const char* error;
  } cases[] = {
      {"a circle without modifiers",
       {},
       "C",
       {},
       "variable $1 has not been assigned at parameter 1 in primitive index 1 (standard circle) "
       "in macro 'C' mapped from D123"},
      {"an obround without its y size",
       {},
       "O",
       {5},
       "variable $2 has not been assigned at parameter 2 in primitive index 1 (standard "
       "orbround) in macro 'O' mapped from D123"},
      {"a polygon without its side count",
       {},
       "P",
       {5},
       "variable $2 has not been assigned at parameter 2 in primitive index 1 (standard polygon) "
       "in macro 'P' mapped from D123"},
      {"a negative circle diameter",
       {},
       "C",
       {-0.001},
       "dimension must be > 0 in primitive index 1 (standard circle) in macro 'C' mapped from "
       "D123"},
      {"a negative obround size",
       {},
       "O",
       {5, -1},
       "dimension must be > 0 in primitive index 1 (standard orbround) in macro 'O' mapped from "
       "D123"},
      {"a polygon of 2 sides",
       {},
       "P",
       {5, 2},
       "number of sides out of range 3 to 24 in primitive index 1 (standard polygon) in macro "
       "'P' mapped from D123"},
      {"a polygon of 25 sides",
       {},
       "P",
       {5, 25},
       "number of sides out of range 3 to 24 in primitive index 1 (standard polygon) in macro "
       "'P' mapped from D123"},
      {"the failing primitive of a composite is counted from 1",
       [](Gerber& g) {
         const Expr e{g};
         addPrimitive(g, "M", SPECIAL_CIRCLE, e.nums({1, 10, 0, 0}));
         // The row passes one modifier, 3, so $1 is set and $2 is not. The first primitive uses
         // constants alone and renders, which leaves the second to fail and be reported as index
         // 2.
         addPrimitive(g, "M", SPECIAL_CIRCLE, {e.num(1), e.var(2), e.num(0), e.num(0)});
       },
       "M",
       {3},
       "variable $2 has not been assigned at parameter 2 in primitive index 2 (special circle) "
       "in macro 'M' mapped from D123"},
      {"a macro primitive missing a modifier in its template",
       [](Gerber& g) {
         // A circle template needs four modifiers here: exposure, diameter, x and y. The missing
         // fourth is reported as a position in the template, unlike a variable without a value,
         // which is reported by its own number.
         addPrimitive(g, "M", SPECIAL_CIRCLE, {1, 10, 0});
       },
       "M",
       {},
       "modifier expected at position 4 in primitive index 1 (special circle) in macro 'M' "
       "mapped from D123"},
      {"a division by zero in a macro",
       [](Gerber& g) {
         const Expr e{g};
         // The diameter is $1 / 0. Its divisor is a constant, so the error does not depend on the
         // modifiers of the AD block.
         addPrimitive(g, "M", SPECIAL_CIRCLE,
                      {e.num(1), e.op(OPDIV, e.var(1), e.num(0)), e.num(0), e.num(0)});
       },
       "M",
       {3},
       "division by zero at parameter 2 in primitive index 1 (special circle) in macro 'M' "
       "mapped from D123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    auto g = pixelReader();
    // An empty std::function tests false, and calling it would throw std::bad_function_call.
    if (c.macros) c.macros(*g);
    EXPECT_EQ(errorOf([&] { define(*g, c.name, c.modifiers, 123); }), c.error);
    // A failed render leaves the modifiers in place.
    EXPECT_EQ(g->variables, c.modifiers);
  }
}

TEST(ApertureDefinition, UndefinedNameAddsAnEmptyApertureOrKeepsTheOldOne) {
  auto g = pixelReader();
  define(*g, "C", {10});
  const std::size_t tableSize = g->ad_apertures.size();
  // Taken before the failing definition, as the later comparison must show that the outline of D10
  // is the one built from diameter 10.
  const Points before = pointsOf(head(*g).polygons.front());

  // Names are compared exactly: "c" is not the standard circle.
  EXPECT_EQ(errorOf([&] { define(*g, "c", {1}, 10); }),
            "the referring macro aperture name 'c' is undefined");
  // An unknown name clears the modifiers even though it raises an error. That differs from a
  // render that fails, after which they are still there.
  EXPECT_TRUE(g->variables.empty());
  EXPECT_EQ(g->ad_apertures.size(), tableSize);
  EXPECT_EQ(head(*g).primitive, STANDARD_CIRCLE);
  ASSERT_EQ(head(*g).polygons.size(), 1u);
  EXPECT_EQ(pointsOf(head(*g).polygons.front()), before);

  EXPECT_EQ(errorOf([&] { define(*g, "X", {1}, 11); }),
            "the referring macro aperture name 'X' is undefined");
  // D11 did not exist, so a new entry is in the table by the time the name is found to be
  // undefined. Its D code stays -1, so a search for 11 does not find it.
  ASSERT_EQ(g->ad_apertures.size(), tableSize + 1);
  EXPECT_EQ(g->ad_apertures.back().DCode, -1);
  EXPECT_TRUE(g->ad_apertures.back().polygons.empty());
}

TEST(ApertureDefinition, MacroBuildsAChainAfterItsHead) {
  auto g = pixelReader();
  defineThreeCircleMacro(*g);
  // Set by hand because no file is being read; every part of the chain must record this line as
  // its place of definition.
  g->currentLine = 42;
  const std::size_t before = g->ad_apertures.size();
  define(*g, "M", {});
  EXPECT_TRUE(g->variables.empty());

  ASSERT_EQ(g->ad_apertures.size(), before + 3);
  // The table already holds entries before this definition, so the three new parts start at the
  // old size. They are bound by reference because the checks below compare addresses along the
  // chain.
  auto it = std::next(g->ad_apertures.begin(), static_cast<long>(before));
  Aperture& first = *it++;
  Aperture& second = *it++;
  Aperture& third = *it;
  EXPECT_EQ(&head(*g), &first);
  EXPECT_EQ(first.composite, &second);
  EXPECT_EQ(second.composite, &third);
  EXPECT_EQ(third.composite, nullptr);
  for (const Aperture* a : {&first, &second, &third}) {
    EXPECT_EQ(a->DCode, 10);
    EXPECT_EQ(a->linenum_at_definition, 42);
    EXPECT_EQ(a->nameMacro, "M");
    EXPECT_EQ(a->polygons.size(), 1u);
  }

  // A flash copies the chain's records in order; the copies share the prescanned rows.
  g->polygons.clear();
  g->apertureSelect = &first;
  g->flashAperture(0, 0);
  const std::vector<const DrawRecord*> rendered = chainPolygons(first);
  // Must stop the test on a mismatch, since the loop below advances through the copies in step
  // with the originals and would run past the end of a shorter list.
  ASSERT_EQ(g->polygons.size(), rendered.size());
  auto copy = g->polygons.begin();
  for (const DrawRecord* original : rendered) {
    EXPECT_EQ(copy->isPolarityDark, original->isPolarityDark);
    EXPECT_TRUE(copy->isPrescanned());
    EXPECT_EQ(copy->shape, original->shape);
    ++copy;
  }
  // The clear middle disc punches a hole that the small last disc partly refills.
  const Pixels dark = flashed(*g);
  // The pixel at x = 0 lies in all three discs and ends dark from the last one. The one at x = 2
  // is reached by the clear disc of radius 2 but not by the last disc of radius 1, and x = 4 lies
  // in the first disc alone.
  EXPECT_TRUE(dark.count({0, 0}));
  EXPECT_FALSE(dark.count({2, 0}));
  EXPECT_TRUE(dark.count({4, 0}));
}

TEST(ApertureDefinition, RedefinitionReplacesTheHeadInPlace) {
  auto g = pixelReader();
  defineThreeCircleMacro(*g);
  define(*g, "M", {}, 10);
  define(*g, "C", {6}, 11);
  // D10 heads a chain of three parts and D11 comes after it, so a head that was removed and
  // appended again would show up as a changed position.
  Aperture* const d10 = &head(*g, 10);
  const long position = positionOf(*g, d10);
  const std::size_t tableSize = g->ad_apertures.size();

  define(*g, "R", {4, 2}, 10);
  EXPECT_EQ(&head(*g, 10), d10);
  EXPECT_EQ(positionOf(*g, d10), position);
  // Going from three parts to one does not shrink the table. The head is cut off from its old
  // chain, as its composite is null, but the number of entries stays the same.
  EXPECT_EQ(g->ad_apertures.size(), tableSize);
  EXPECT_EQ(d10->primitive, STANDARD_RECTANGLE);
  EXPECT_EQ(d10->composite, nullptr);
  // The nominal 4 by 2 rectangle is built as 3.5 by 1.5, reaching 1.75 and 0.75 from its centre,
  // and paints columns -2 to 2 and rows -1 to 1. The picture is one pixel larger on each side so
  // that any excess would show.
  EXPECT_EQ(picture(flashed(*g, 10), -3, -2, 3, 2),
            (std::vector<std::string>{".......", ".#####.", ".#####.", ".#####.", "......."}));
}

TEST(ApertureDefinition, TemplatesOfOneNameAreUsedInOrder) {
  const struct {
    const char* behaviour;
    std::function<void(Gerber&)> macros;
    const char* name;
    std::vector<int> primitives;
  } cases[] = {
      {"a macro defined twice renders both definitions, first first",
       [](Gerber& g) {
         addPrimitive(g, "A", SPECIAL_CIRCLE, {1, 10, 0, 0});
         // A template of another name between the two of A shows that the match goes by name and
         // not by a run of neighbouring entries.
         addPrimitive(g, "B", SPECIAL_CIRCLE, {1, 10, 0, 0});
         addPrimitive(g, "A", SPECIAL_POLYGON, {1, 4, 0, 0, 10, 0});
       },
       "A",
       {SPECIAL_CIRCLE, SPECIAL_POLYGON}},
      {"a macro named C follows the standard circle",
       [](Gerber& g) {
         addPrimitive(g, "C", SPECIAL_POLYGON, {0, 4, 0, 0, 2, 0});
       },
       "C",
       {STANDARD_CIRCLE, SPECIAL_POLYGON}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    auto g = pixelReader();
    c.macros(*g);
    // The single modifier 10 is the diameter of the standard circle. The macro templates hold
    // constants and do not use it.
    define(*g, c.name, {10});
    std::vector<int> primitives;
    for (const Aperture* a = &head(*g); a; a = a->composite) primitives.push_back(a->primitive);
    EXPECT_EQ(primitives, c.primitives);
  }
}

// Units, grow size and scale factors in force at the AD block are baked into the
// polygons; later changes do not reach apertures already defined.
TEST(ApertureDefinition, BakesUnitsGrowAndScaleAtDefinition) {
  auto g = readGerber("*", 25.4, 2.0);  // 1 pixel per millimetre, 25.4 per inch
  g->IsInches = false;
  g->scaleFactor[0] = 2.0;
  g->scaleFactor[1] = 3.0;
  define(*g, "C", {10});
  // In millimetres at one pixel each, diameter 10 plus grow 2 is 12, so the radius is 6. The scale
  // factors 2 and 3 are applied to the outline afterwards, which means the grow is scaled too.
  const Points expected = imageOutline(circle(6), 2.0, 3.0);
  EXPECT_EQ(pointsOf(head(*g).polygons.front()), expected);

  // Changes everything the first definition depended on except the grow, then flashes at the
  // origin: the copied outline must still be the one made under the old settings.
  g->IsInches = true;
  g->scaleFactor[0] = g->scaleFactor[1] = 1.0;
  g->apertureSelect = &head(*g);
  g->polygons.clear();
  g->flashAperture(0, 0);
  ASSERT_EQ(g->polygons.size(), 1u);
  EXPECT_EQ(pointsOf(g->polygons.front()), expected);

  define(*g, "C", {1}, 11);
  // One inch is now 25.4 pixels; with grow 2 the diameter is 27.4 and the radius 13.7. A new
  // definition therefore does pick up the changed settings.
  EXPECT_EQ(pointsOf(head(*g, 11).polygons.front()), imageOutline(circle(13.7)));
}

TEST(ApertureFlash, OffsetsRoundTheFlashPositionWithBiases) {
  const struct {
    const char* behaviour;
    // The x rows fit floor(x + 0.65): 10.34 gives floor(10.99) = 10 and 10.36 gives floor(11.01) =
    // 11. The y rows fit floor(-y + 0.35), as image rows count downwards: 0.36 gives floor(-0.01)
    // = -1 and -1.64 gives floor(1.99) = 1.
    double x, y, sx, sy;
    int xOffset, yOffset;
  } cases[] = {
      {"10.34 rounds down", 10.34, 0, 1, 1, 10, 0},
      {"10.36 rounds up", 10.36, 0, 1, 1, 11, 0},
      {"-0.65 is still 0", -0.65, 0, 1, 1, 0, 0},
      {"-0.66 is -1", -0.66, 0, 1, 1, -1, 0},
      {"y 0.35 stays on row 0", 0, 0.35, 1, 1, 0, 0},
      {"y 0.36 moves up a row", 0, 0.36, 1, 1, 0, -1},
      {"y -1.64 moves down a row", 0, -1.64, 1, 1, 0, 1},
      {"the scale factors apply, y negated", 5, 2, 2, -1, 10, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    auto g = pixelReader();
    define(*g, "C", {10, 3});
    g->apertureSelect = &head(*g);
    // Set after the definition, so the factors act on the flash position and leave the outline as
    // it was built.
    g->scaleFactor[0] = c.sx;
    g->scaleFactor[1] = c.sy;
    g->flashAperture(c.x, c.y);
    ASSERT_EQ(g->polygons.size(), 2u);  // the circle and its hole move together
    for (const DrawRecord& p : g->polygons) {
      EXPECT_EQ(p.xOffset, c.xOffset);
      EXPECT_EQ(p.yOffset, c.yOffset);
    }
  }
}

TEST(ApertureFlash, PolarityFollowsRenderingUnlessTheLayerIsClear) {
  auto g = pixelReader();
  addPrimitive(*g, "M", SPECIAL_CIRCLE, {1, 10, 0, 0});
  addPrimitive(*g, "M", SPECIAL_CIRCLE, {0, 4, 0, 0});
  define(*g, "M", {});
  g->apertureSelect = &head(*g);

  g->flashAperture(0, 0);
  g->layerPolarityClear = true;
  g->flashAperture(0, 0);
  std::vector<bool> polarity;
  for (const DrawRecord& p : g->polygons) polarity.push_back(p.isPolarityDark);
  // The first two entries come from the dark layer and follow the exposures, dark then clear.
  // Under the clear layer both parts are clear: polarity is forced and not inverted, so the hole
  // does not turn dark.
  EXPECT_EQ(polarity, (std::vector<bool>{true, false, false, false}));
  // The aperture itself is not changed by a clear flash.
  EXPECT_TRUE(head(*g).polygons.front().isPolarityDark);
}

TEST(ApertureRender, StandardShapesHaveTheirExactOutlines) {
  using Build = std::function<void(Polygon&)>;
  const struct {
    const char* behaviour;
    const char* name;
    std::vector<double> modifiers;
    // Added to the full size and not to the radius: diameter 2 with grow 3 is 5, hence radius 2.5.
    // Rectangles then lose half a pixel, so 10 with grow 2 becomes 11.5. A size that ends up at or
    // below zero becomes one pixel, as with 3 - 13 for the shrunk polygon.
    double grow;
    Build shape;
    Build hole;  // empty: no hole polygon
  } cases[] = {
      {"a circle of 0 is one pixel wide", "C", {0}, 0, circle(0.5), {}},
      {"a shrunk circle is clamped to one pixel", "C", {2}, -3, circle(0.5), {}},
      {"grow widens a circle", "C", {2}, 3, circle(2.5), {}},
      {"a wide obround has caps left and right",
       "O",
       {10, 4},
       0,
       [](Polygon& p) {
         // The cap radius is half the short side, 4 / 2 = 2, and the centres sit (10 - 4) / 2 = 3
         // either side of the middle. The straight sides come from joining the end of one arc to
         // the start of the next.
         p.addArc(kPi / 2, 3 * kPi / 2, 2, -3, 0, false);
         p.addArc(3 * kPi / 2, 5 * kPi / 2, 2, 3, 0, false);
       },
       {}},
      {"a tall obround has its upper cap first",
       "O",
       {4, 10},
       0,
       [](Polygon& p) {
         // The same sizes turned upright, with centres 3 above and below the middle. The arcs
         // start at angle 0 here, not at a quarter turn, because the upper half comes first.
         p.addArc(0, kPi, 2, 0, 3, false);
         p.addArc(kPi, 2 * kPi, 2, 0, -3, false);
       },
       {}},
      {"a square obround is a circle", "O", {4, 4}, 0, circle(2), {}},
      {"a rectangle of one modifier is a square", "R", {10}, 0, rectangle(9.5, 9.5), {}},
      {"a rectangle is half a pixel smaller than nominal",
       "R",
       {10, 4},
       0,
       rectangle(9.5, 3.5),
       {}},
      {"grow adds to a rectangle", "R", {10, 4}, 2, rectangle(11.5, 5.5), {}},
      {"a 0.6 pixel rectangle keeps its 0.1 size", "R", {0.6, 0.6}, 0, rectangle(0.1, 0.1), {}},
      {"a 0.4 pixel rectangle becomes one pixel", "R", {0.4}, 0, rectangle(1, 1), {}},
      {"a negative rectangle size becomes one pixel", "R", {-5, 3}, 0, rectangle(1, 2.5), {}},
      {"3.9 sides make a triangle",
       "P",
       {10, 3.9},
       0,
       [](Polygon& p) { p.addRegularPolygon(5, 0, 3, 0, 0); },
       {}},
      {"24 sides are accepted",
       "P",
       {10, 24},
       0,
       [](Polygon& p) { p.addRegularPolygon(5, 0, 24, 0, 0); },
       {}},
      {"a polygon shrunk below one pixel has corner radius 0.5",
       "P",
       {3, 5},
       -13,
       [](Polygon& p) { p.addRegularPolygon(0.5, 0, 5, 0, 0); },
       {}},
      {"a hole of 0.5 pixel is left out", "C", {10, 0.5}, 0, circle(5), {}},
      {"a hole of 0.6 pixel is round",
       "C",
       {10, 0.6},
       0,
       circle(5),
       [](Polygon& p) { p.addArc(0, 2 * kPi, 0.3, 0, 0, false); }},
      {"a hole with a y size is rectangular", "C", {10, 3, 2}, 0, circle(5), rectangle(3, 2)},
      {"a hole of x 0.5 is left out even with a y size", "C", {10, 0.5, 3}, 0, circle(5), {}},
      {"a y size of 0.5 keeps the hole round",
       "C",
       {10, 3, 0.5},
       0,
       circle(5),
       [](Polygon& p) { p.addArc(0, 2 * kPi, 1.5, 0, 0, false); }},
      {"a hole is not grown",
       "C",
       {10, 2},
       3,
       circle(6.5),
       [](Polygon& p) { p.addArc(0, 2 * kPi, 1, 0, 0, false); }},
      {"an obround's hole",
       "O",
       {10, 4, 2, 1},
       0,
       [](Polygon& p) {
         // The outline is that of the wide obround without a hole, so adding a hole must leave the
         // outer shape alone.
         p.addArc(kPi / 2, 3 * kPi / 2, 2, -3, 0, false);
         p.addArc(3 * kPi / 2, 5 * kPi / 2, 2, 3, 0, false);
       },
       rectangle(2, 1)},
      {"a rectangle's hole", "R", {10, 4, 2, 1}, 0, rectangle(9.5, 3.5), rectangle(2, 1)},
      {"a rotated polygon keeps its hole upright",
       "P",
       {20, 4, 45, 4, 4},
       0,
       [](Polygon& p) { p.addRegularPolygon(10, 45 * kPi / 180, 4, 0, 0); },
       rectangle(4, 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    auto g = pixelReader(c.grow);
    define(*g, c.name, c.modifiers);
    const DrawingList& polygons = head(*g).polygons;
    // The outline and its hole are separate records. Stopping on a wrong count keeps front and
    // back below from naming the same record, or none.
    ASSERT_EQ(polygons.size(), c.hole ? 2u : 1u);
    EXPECT_TRUE(polygons.front().isPolarityDark);
    // The expected shape goes through the same flip of y, scaling and prescan as a rendered one,
    // so the two can be compared point by point.
    EXPECT_EQ(pointsOf(polygons.front()), imageOutline(c.shape));
    if (!c.hole) continue;
    EXPECT_FALSE(polygons.back().isPolarityDark);
    // The hole has to be the last record: records are painted in order, and a clear one takes away
    // just what was painted before it.
    EXPECT_EQ(pointsOf(polygons.back()), imageOutline(c.hole));
  }
}

TEST(ApertureRender, RectangleWithHoleCoversItsPixels) {
  auto g = pixelReader();
  define(*g, "R", {6, 4, 2, 1});
  // The outline, 5.5 by 3.5, paints columns -3 to 3 and rows -2 to 2. The hole, 2 by 1, clears
  // columns -1 to 1 but rows -1 and 0, since its edges lie at -0.5 and 0.5. That is why two full
  // rows follow below it and just one stands above.
  EXPECT_EQ(picture(flashed(*g), -4, -3, 4, 3), (std::vector<std::string>{
                                                    ".........",
                                                    ".#######.",
                                                    ".##...##.",
                                                    ".##...##.",
                                                    ".#######.",
                                                    ".#######.",
                                                    ".........",
                                                }));
}

// A primitive number the renderer does not know draws nothing and raises nothing.
TEST(ApertureRender, InvalidPrimitiveIsOneEmptyPolygon) {
  auto g = pixelReader();
  addPrimitive(*g, "M", 3, {1, 2, 3});
  // The explicit vector type selects the overload that takes trees and gives the template no
  // modifiers at all, so nothing may be evaluated for this part.
  addPrimitive(*g, "M", PRIMITIVE_INVALID, std::vector<NodeT*>{});
  define(*g, "M", {});
  for (const Aperture* a = &head(*g); a; a = a->composite) {
    // Each unknown part still has its one record, so code that takes the first polygon of a part
    // finds one even here.
    ASSERT_EQ(a->polygons.size(), 1u);
    EXPECT_TRUE(a->polygons.front().drawsNothing());
  }
  EXPECT_TRUE(flashed(*g).empty());
}

TEST(ApertureFile, ErrorsStopTheFileWithTheirContext) {
  const struct {
    const char* behaviour;
    const char* gerber;
    const char* error;
  } cases[] = {
      {"a circle without modifiers", "%ADD10C*%\n",
       "error: variable $1 has not been assigned at parameter 1 in primitive index 1 (standard "
       "circle) in macro 'C' mapped from D10. stopped at line 1"},
      {"a polygon of two sides", "%FSLAX24Y24*%\n%ADD11P,0.1X2*%\n",
       "error: number of sides out of range 3 to 24 in primitive index 1 (standard polygon) in "
       "macro 'P' mapped from D11. stopped at line 2"},
      {"a name that no macro has", "%FSLAX24Y24*%\n\n%ADD12THERM,1*%\n",
       "error: the referring macro aperture name 'THERM' is undefined. stopped at line 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    auto g = readGerber(c.gerber);
    EXPECT_TRUE(g->isError);
    EXPECT_EQ(g->errorMessage.str(), c.error);
  }
}

// The binary draws the standard shapes exactly as their polygons paint.
TEST(ApertureFile, StandardShapesWithHolesRenderAsPainted) {
  // The helper has already compared the whole image from the binary with the painted polygons. The
  // single pixels below tie that shared result to the intended shapes, which a mistake common to
  // both sides would otherwise slip past. Negative y is above the centre.
  const Pixels dark = expectRenderedAsPainted("aperture_standard.gbr", 1000);
  EXPECT_FALSE(dark.count({0, 0})) << "the circle's hole";
  EXPECT_TRUE(dark.count({0, -8})) << "the circle's ring";
  EXPECT_FALSE(dark.count({40, 0})) << "the rectangle's hole";
  EXPECT_TRUE(dark.count({40, -4})) << "the rectangle above its hole";
  EXPECT_TRUE(dark.count({80, 0})) << "the obround has no hole";
  EXPECT_TRUE(dark.count({94, 0})) << "the obround's right cap";
  EXPECT_FALSE(dark.count({97, 0})) << "past the obround";
  EXPECT_FALSE(dark.count({120, 0})) << "the polygon's hole";
  EXPECT_TRUE(dark.count({120, -7})) << "the polygon around its hole";
}

// Selections and definitions find the first aperture of a D code and every template of a
// name, whatever was defined, redefined or reset in between.
TEST(ApertureFile, LookupsSeeEveryDefinitionSinceTheLastReset) {
  std::string manyDefinitions = "%FSLAX24Y24*%\n";
  // Defines D10 to D3009, 3000 apertures that are all circles except D2500, so finding a wrong
  // entry shows up as a wrong primitive.
  for (int code = 10; code < 3010; ++code)
    manyDefinitions +=
        "%ADD" + std::to_string(code) + (code == 2500 ? "R,0.1X0.1*%\n" : "C,0.1*%\n");
  // The first two rows read the same definitions and differ in the selection. D10 was built while
  // M had one template and keeps one part; D11 was built after the second was added and gets both.
  // A macro is thus expanded when the aperture is defined, not when it is selected.
  const struct {
    const char* behaviour;
    std::string gerber;
    std::vector<int> selected;  // primitives of the selected aperture's chain
    std::vector<std::string> messages;
  } cases[] = {
      {"a macro extended after its first use",
       "%FSLAX24Y24*%\n%AMM*1,1,0.1,0,0*%\n%ADD10M*%\n%AMM*5,1,4,0,0,0.1,0*%\n%ADD11M*%\nD10*\n",
       {SPECIAL_CIRCLE},
       {}},
      {"the same macro used again sees both definitions",
       "%FSLAX24Y24*%\n%AMM*1,1,0.1,0,0*%\n%ADD10M*%\n%AMM*5,1,4,0,0,0.1,0*%\n%ADD11M*%\nD11*\n",
       {SPECIAL_CIRCLE, SPECIAL_POLYGON},
       {}},
      {"a redefinition after a selection",
       "%FSLAX24Y24*%\n%ADD10C,0.1*%\nD10*\n%ADD10R,0.1X0.1*%\nD10*\n",
       {STANDARD_RECTANGLE},
       {}},
      {"M02 forgets the definitions",
       "%FSLAX24Y24*%\n%ADD10R,0.1X0.1*%\nD10*\nM02*\nD10*\n",
       {STANDARD_CIRCLE},
       {"Warning: Aperture D10 has not been defined at line 5"}},
      {"M02 forgets the macros",
       "%FSLAX24Y24*%\n%AMM*1,1,0.1,0,0*%\nM02*\n%AMM*5,1,4,0,0,0.1,0*%\n%ADD10M*%\nD10*\n",
       {SPECIAL_POLYGON},
       {}},
      {"one of thousands of definitions", manyDefinitions + "D2500*\n", {STANDARD_RECTANGLE}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    // The added flash makes each row use its selection as well as look it up. In the row where M02
    // has dropped D10, the selection falls back to a standard circle with a warning, and reading
    // goes on without an error.
    auto g = readGerber(c.gerber + "X0Y0D03*\n");
    EXPECT_EQ(g->errorMessage.str(), "");
    std::vector<int> primitives;
    // Starts from the reader's own selection and not from head, because the lookup made by the D
    // code command is what is being checked.
    for (const Aperture* a = g->apertureSelect; a; a = a->composite)
      primitives.push_back(a->primitive);
    EXPECT_EQ(g->messages, c.messages);
    EXPECT_EQ(primitives, c.selected);
  }
}
