#include "read/apertures.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <string>

#include "geometry/exact_outline.h"
#include "scan/centre_sampling.h"
#include "scan/flash_shape.h"
#include "scan/sub_pixel_features.h"

namespace {

double degreesToRadians(double degrees) {
  return degrees * kPi / 180.0;
}

/// A rotation in degrees reduced modulo a quarter turn (the sign of the dividend is
/// kept): moirés and thermals are symmetric under a quarter turn.
double quarterTurnRemainder(double degrees) {
  return std::fmod(degreesToRadians(degrees), kHalfPi);
}

/// Sizes below one pixel would vanish in scanning; they are drawn as one pixel.
double atLeastOnePixel(double v) {
  return v < 1.0 ? 1.0 : v;
}

/// A shape of the default mode while it is built, and the record it becomes when
/// finished, with what keeps it visible when it is thinner than a pixel.
struct PixelShape : Polygon {
  DrawRecord finished;
  DrawRecord companion;
  bool isFinished = false;
  /// An outline primitive's points before they were rounded, in aperture pixels: a tiny
  /// outline may round to a single point.
  std::vector<ExactPoint> trueOutline;
};

/// An --exact-size shape while it is built, and the record it becomes when finished.
struct ExactShape : ExactContour {
  DrawRecord finished;
  DrawRecord companion;
  bool isFinished = false;
};

/// What one primitive's shape builder reads: its modifiers and the render settings.
/// Builders are written once for both kinds of outline: PixelShape, rounded to whole
/// pixels as the default mode draws, and ExactShape, kept at its true size.
struct ShapeInput {
  const Aperture& aperture;
  double dpu;
  double grow;
  int modifierCount;
  double scaleX;
  double scaleY;
  /// Rotations follow the current format: every primitive turns about the macro origin.
  bool isModern;
  /// Shapes thinner than a pixel stay visible (--modern and --exact-size).
  bool keepsVisible;

  double p(int idx) const { return aperture.getParameter(idx); }
  /// Modifier `idx` as a length in pixels.
  double length(int idx) const { return aperture.getParameter(idx) * dpu; }
  /// Brings a finished outline into image pixels and prescans it, once. One without
  /// vertices becomes a record that draws nothing.
  /// A shape that keeps itself visible takes its outline before the prescan.
  void finish(PixelShape& shape) const {
    if (shape.isFinished) return;
    shape.scale(scaleX, scaleY);
    const std::vector<ExactPoint> outline = keepsVisible ? imageOutlineOf(shape) : Outline();
    shape.finished = prescannedRecord(std::move(shape));
    shape.isFinished = true;
    if (keepsVisible) shape.companion = prescannedRecord(visibleCompanion(outline, shape.finished));
  }
  void finish(ExactShape& shape) const {
    if (shape.isFinished) return;
    shape.scale(scaleX, scaleY);
    const bool isDark = shape.isPolarityDark;
    const Outline outline = keepsVisible ? shape.points : Outline();
    shape.finished = prescannedRecord(subPixelRecord(std::move(shape), isDark));
    shape.isFinished = true;
    if (keepsVisible) shape.companion = prescannedRecord(visibleCompanion(outline, shape.finished));
  }

 private:
  using Outline = std::vector<ExactPoint>;
  /// The outline of a scaled shape in the frame of pixel centres: its true outline where
  /// one was kept, its vertices otherwise.
  Outline imageOutlineOf(const PixelShape& shape) const {
    if (shape.trueOutline.empty()) return pixelCentresOf(shape);
    Outline outline;
    for (const ExactPoint& p : shape.trueOutline)
      outline.push_back({p.x * scaleX + 0.5, p.y * scaleY + 0.5});
    return outline;
  }
};

/// A new shape at the end of `shapes`.
PixelShape& appendShape(std::list<PixelShape>& shapes, const ShapeInput&) {
  return shapes.emplace_back();
}
ExactShape& appendShape(std::list<ExactShape>& shapes, const ShapeInput& in) {
  ExactShape& shape = shapes.emplace_back();
  shape.chordScale = std::max(std::fabs(in.scaleX), std::fabs(in.scaleY));
  return shape;
}

// The default mode draws a rectangle half a pixel under its size; exact shapes keep it.
double rectangleMargin(const Polygon&) {
  return 0.5;
}
double rectangleMargin(const ExactShape&) {
  return 0.0;
}

/// A rectangle side from its size in pixels; one that vanishes becomes a pixel.
double rectangleSide(double size, double grow, double margin) {
  const double side = grow + (size - margin);
  return side <= 0 ? 1.0 : side;
}

/// The diameter of a round shape of `size` pixels.
double roundShapeSide(double size, double grow) {
  return atLeastOnePixel(size + grow);
}

/// Appends an outline's vertices: rounded half up in the default mode, as they are
/// otherwise.
void addOutlinePoints(PixelShape& shape, const std::vector<ExactPoint>& points) {
  std::vector<T_Vertex> vertices;
  vertices.reserve(points.size());
  for (const ExactPoint& p : points) vertices.emplace_back(roundHalfUp(p.x), roundHalfUp(p.y));
  shape.addVertex(vertices);
  shape.trueOutline = points;
}
void addOutlinePoints(ExactShape& shape, const std::vector<ExactPoint>& points) {
  shape.points.insert(shape.points.end(), points.begin(), points.end());
}

/// Hole sizes of a standard shape in pixels; 0 means no hole.
struct HoleSize {
  double x = 0.0;
  double y = 0.0;
};

HoleSize readHole(const ShapeInput& in, int firstIdx) {
  HoleSize hole;
  if (in.modifierCount > firstIdx) hole.x = in.length(firstIdx);
  if (in.modifierCount > firstIdx + 1) hole.y = in.length(firstIdx + 1);
  return hole;
}

/// A circle, or an obround whose straight sides join two half-circle caps.
template <class Shape>
void addRoundShape(Shape& shape, double xsize, double ysize, double x_center, double y_center,
                   double grow) {
  if (xsize < 0 || ysize < 0) throw InputError("dimension must be > 0");
  const double xs = roundShapeSide(xsize, grow);
  const double ys = roundShapeSide(ysize, grow);
  const double arc_offset = (xs - ys) * 0.5;
  if (ys < xs) {
    const double r = ys * 0.5;
    shape.addArc(kHalfPi, kThreeHalfPi, r, x_center - arc_offset, y_center, false);
    shape.addArc(kThreeHalfPi, kFiveHalfPi, r, x_center + arc_offset, y_center, false);
  } else {
    // arc_offset <= 0 here, so the first half-circle is the upper cap.
    const double r = xs * 0.5;
    shape.addArc(0, kPi, r, x_center, y_center - arc_offset, false);
    shape.addArc(kPi, kTwoPi, r, x_center, y_center + arc_offset, false);
  }
}

/// A regular polygon turned about its own centre; `diameter` is that of the
/// circumscribed circle.
template <class Shape>
void addRegularPolygonShape(Shape& shape, double diameter, int nsides, double rotation,
                            double x_centre, double y_centre, double grow) {
  if (nsides < 3 || nsides > 24) throw InputError("number of sides out of range 3 to 24");
  const double d = diameter + grow;
  const double cornerRadius = d < 1.0 ? 0.5 : d * 0.5;
  shape.addRegularPolygon(cornerRadius, rotation, nsides, x_centre, y_centre);
}

/// Clear polygon of a standard shape's hole, centred on the origin, never grown.
template <class Shape>
void addHole(std::list<Shape>& polygons, const HoleSize& hole, const ShapeInput& in) {
  if (!(hole.x > 0.5)) return;  // NaN sizes make no hole either
  Shape& clear = appendShape(polygons, in);
  clear.isPolarityDark = false;
  if (hole.y > 0.5) {
    clear.addRectangle(hole.x, hole.y, 0, 0);
  } else {
    clear.addArc(0, kTwoPi, hole.x * 0.5, 0, 0, false);
  }
}

template <class Shape>
HoleSize buildStandardCircle(Shape& shape, const ShapeInput& in) {
  const double diameter = in.length(0);
  const HoleSize hole = readHole(in, 1);
  addRoundShape(shape, diameter, diameter, 0, 0, in.grow);
  return hole;
}

template <class Shape>
HoleSize buildStandardObround(Shape& shape, const ShapeInput& in) {
  const double xsize = in.length(0);
  const double ysize = in.length(1);
  const HoleSize hole = readHole(in, 2);
  addRoundShape(shape, xsize, ysize, 0, 0, in.grow);
  return hole;
}

// Unlike the round shapes a rectangle is made half a pixel smaller than nominal, and
// a size between 0 and 1 pixel is kept as it is.
template <class Shape>
HoleSize buildStandardRectangle(Shape& shape, const ShapeInput& in) {
  const double margin = rectangleMargin(shape);
  const double x = rectangleSide(in.length(0), in.grow, margin);
  const double y = in.modifierCount > 1 ? rectangleSide(in.length(1), in.grow, margin) : x;
  const HoleSize hole = readHole(in, 2);
  shape.addRectangle(x, y, 0, 0);
  return hole;
}

template <class Shape>
HoleSize buildStandardPolygon(Shape& shape, const ShapeInput& in) {
  const double diameter = in.length(0);
  const int nsides = truncateToInt(in.p(1));
  const double rotation = in.modifierCount > 2 ? degreesToRadians(in.p(2)) : 0.0;
  const HoleSize hole = readHole(in, 3);
  addRegularPolygonShape(shape, diameter, nsides, rotation, 0, 0, in.grow);
  return hole;
}

/// Exposure 1 and above darkens, anything below clears.
template <class Shape>
void readExposure(Shape& shape, const ShapeInput& in) {
  shape.isPolarityDark = in.p(0) >= 1.0;
}

template <class Shape>
void buildSpecialCircle(Shape& shape, const ShapeInput& in) {
  readExposure(shape, in);
  const double diameter = in.length(1);
  double x = in.length(2);
  double y = in.length(3);
  if (in.isModern && in.aperture.parameter.size() > 4)
    rotateCoordinates(x, y, degreesToRadians(in.p(4)));
  addRoundShape(shape, diameter, diameter, x, y, in.grow);
}

/// A line primitive as a rectangle turned by `rotation` about its centre, which is
/// already placed about the macro origin.
struct LineBox {
  double rectangle_length;
  double rectangle_height;
  double x_center;
  double y_center;
  double rotation;
};

LineBox readVectorLine(const ShapeInput& in) {
  const double width = in.length(1);
  double x_start = in.length(2);
  double y_start = in.length(3);
  double x_end = in.length(4);
  double y_end = in.length(5);
  const double theta = degreesToRadians(in.p(6));
  rotateCoordinates(x_start, y_start, theta);
  rotateCoordinates(x_end, y_end, theta);
  return {std::sqrt((x_start - x_end) * (x_start - x_end) + (y_start - y_end) * (y_start - y_end)),
          width, (x_start + x_end) * 0.5, (y_start + y_end) * 0.5,
          std::atan2(y_end - y_start, x_end - x_start)};
}

LineBox readCentreLine(const ShapeInput& in) {
  LineBox box;
  box.rectangle_length = in.length(1);
  box.rectangle_height = in.length(2);
  box.x_center = in.length(3);
  box.y_center = in.length(4);
  box.rotation = in.p(5) / 180.0 * kPi;
  rotateCoordinates(box.x_center, box.y_center, box.rotation);
  return box;
}

LineBox readLowerLeftLine(const ShapeInput& in) {
  LineBox box;
  box.rectangle_length = in.length(1);
  box.rectangle_height = in.length(2);
  box.x_center = box.rectangle_length * 0.5 + in.length(3);
  box.y_center = box.rectangle_height * 0.5 + in.length(4);
  box.rotation = degreesToRadians(in.p(5));
  rotateCoordinates(box.x_center, box.y_center, box.rotation);
  return box;
}

// In the current format a line of zero length or width has no area and draws nothing,
// whatever the grow size.
template <class Shape>
void addLine(Shape& shape, const LineBox& box, double grow, bool isModern) {
  if (isModern && (box.rectangle_length == 0 || box.rectangle_height == 0)) return;
  double length = box.rectangle_length + grow;
  if (length <= 0) throw InputError("Illegal line width, <= 0");
  double height = box.rectangle_height + grow;
  if (height <= 0) throw InputError("Illegal line height, <= 0");
  length = atLeastOnePixel(length);
  height = atLeastOnePixel(height);
  shape.addRectangle(length, height, 0, 0);
  shape.rotate(box.rotation);
  shape.shift(box.x_center, box.y_center);
}

template <class Shape>
void buildLine(Shape& shape, const ShapeInput& in) {
  readExposure(shape, in);
  switch (in.aperture.primitive) {
    case SPECIAL_LINE_CENTER:
      addLine(shape, readCentreLine(in), in.grow, in.isModern);
      break;
    case SPECIAL_LINE_LOLEFT:
      addLine(shape, readLowerLeftLine(in), in.grow, in.isModern);
      break;
    default:
      addLine(shape, readVectorLine(in), in.grow, in.isModern);
      break;
  }
}

// An outline is neither grown nor clamped.
template <class Shape>
void buildOutline(Shape& shape, const ShapeInput& in) {
  readExposure(shape, in);
  const int n = truncateToInt(in.p(1));
  // The rotation is always the last modifier, even when a closing pair is missing; it
  // is evaluated directly, so its errors carry no position.
  const double theta = degreesToRadians(in.aperture.parameter.back()->evaluate());
  // Exposure, count, n pairs and the rotation.
  const long long needed = 2LL * n + 3;
  if (n < 0 || needed > static_cast<long long>(in.aperture.parameter.size()))
    throw InputError("specified number of points exceeds number of vertices listed");
  std::vector<ExactPoint> points;
  points.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    double x = in.length(2 + 2 * i);
    double y = in.length(3 + 2 * i);
    rotateCoordinates(x, y, theta);
    points.push_back({x, y});
  }
  addOutlinePoints(shape, points);
}

template <class Shape>
void buildSpecialPolygon(Shape& shape, const ShapeInput& in) {
  readExposure(shape, in);
  const int nsides = truncateToInt(in.p(1));
  double x = in.length(2);
  double y = in.length(3);
  const double diameter = in.length(4);
  const double rotation = degreesToRadians(in.p(5));
  if (in.isModern) rotateCoordinates(x, y, rotation);
  addRegularPolygonShape(shape, diameter, nsides, rotation, x, y, in.grow);
}

// Rings and cross-hair are separate dark polygons; the initial shape polygon goes.
template <class Shape>
void buildMoire(std::list<Shape>& polygons, const ShapeInput& in) {
  const double x_centre = in.length(0);
  const double y_centre = in.length(1);
  const double outerDiameter = in.length(2);
  const double ringThickness = in.length(3);
  const double ringGap = in.length(4);
  const int num_circles = truncateToInt(in.p(5));
  const double hairThickness = in.length(6);
  const double hairLength = in.length(7);
  // Turning the whole moire about the origin moves its centre by the full angle.
  const double theta = in.isModern ? degreesToRadians(in.p(8)) : quarterTurnRemainder(in.p(8));

  const double gap = atLeastOnePixel(ringGap - in.grow);
  const double hair_thickness = atLeastOnePixel(hairThickness + in.grow);
  const double hair_length = atLeastOnePixel(hairLength + in.grow);

  polygons.clear();
  if (num_circles > 0) {
    double diameter = outerDiameter + in.grow;
    double thickenss = ringThickness + in.grow;
    for (int i = 0; i < num_circles; ++i) {
      // NaN stops as well: such rings would have no vertices.
      if (!(diameter >= 1.0)) break;
      // A ring thicker than its radius becomes a disc; the reduction carries over.
      if (diameter * 0.5 < thickenss) thickenss = diameter * 0.5;
      Shape& ring = appendShape(polygons, in);
      ring.addArc(0, kTwoPi, diameter * 0.5, x_centre, y_centre, false);
      ring.addArc(kTwoPi, 0, diameter * 0.5 - thickenss, x_centre, y_centre, true);
      ring.rotate(theta);
      // Finished at once: for rings that never shrink, the prescan budget then stops the
      // loop before their outlines alone exhaust memory.
      in.finish(ring);
      const double next = diameter - 2 * (thickenss + gap);
      // A ring that does not shrink repeats exactly from here on and darkens nothing new.
      if (next == diameter) break;
      diameter = next;
    }
  }
  Shape& vertical = appendShape(polygons, in);
  vertical.addRectangle(hair_thickness, hair_length, x_centre, y_centre);
  vertical.rotate(theta);
  Shape& horizontal = appendShape(polygons, in);
  horizontal.addRectangle(hair_length, hair_thickness, x_centre, y_centre);
  horizontal.rotate(theta);
}

/// The widest thermal gap, in inner radii; a wider one is narrowed to it. From two radii
/// on, half the gap exceeds the inner radius and the sectors have no inner arc.
constexpr double kMaxGapInInnerRadii = 2.4;

/// Half the angle that half the gap subtends at `radius`; NaN when half the gap is
/// wider than the radius, so that there is no arc at that radius.
double halfGapAngle(double gap, double radius) {
  return kHalfPi - std::acos(gap * 0.5 / radius);
}

// Four dark ring sectors between the gaps; growing thickens the ring on both sides and
// narrows the gaps by as much.
template <class Shape>
void buildThermal(std::list<Shape>& polygons, const ShapeInput& in) {
  const double rotationDegrees = in.p(5);
  const double gapWidth = in.length(4);
  const double innerDiameter = in.p(3);
  const double outerDiameter = in.p(2);
  double y_centre = in.length(1);
  double x_centre = in.length(0);
  // The sectors repeat every quarter turn; only the centre needs the full angle.
  if (in.isModern) rotateCoordinates(x_centre, y_centre, degreesToRadians(rotationDegrees));

  const double theta0 = quarterTurnRemainder(rotationDegrees);
  double hair_thickness = gapWidth - in.grow;
  double inside_radius = innerDiameter * 0.5 * in.dpu - in.grow * 0.5;
  const double outside_radius = outerDiameter * 0.5 * in.dpu + in.grow * 0.5;

  if (hair_thickness > kMaxGapInInnerRadii * inside_radius)
    hair_thickness = kMaxGapInInnerRadii * inside_radius;
  hair_thickness = atLeastOnePixel(hair_thickness);
  inside_radius = atLeastOnePixel(inside_radius);
  if (outside_radius < 2.0) {
    // Its gaps are lost at this size; where features stay visible it is a disc.
    if (in.keepsVisible)
      addRoundShape(polygons.front(), 2 * outside_radius, 2 * outside_radius, x_centre, y_centre,
                    0.0);
    return;
  }

  const double argout = halfGapAngle(hair_thickness, outside_radius);
  const double argin = halfGapAngle(hair_thickness, inside_radius);
  if (inside_radius >= outside_radius) throw InputError("inside radius >= outside radius ");

  polygons.clear();
  double theta = theta0;
  for (int sector = 0; sector < 4; ++sector) {
    Shape& ringSector = appendShape(polygons, in);
    if (!std::isnan(argout))
      ringSector.addArc(theta + argout, theta + kHalfPi - argout, outside_radius, x_centre,
                        y_centre, false);
    if (!std::isnan(argin))
      ringSector.addArc(theta + kHalfPi - argin, theta + argin, inside_radius, x_centre, y_centre,
                        true);
    theta += kHalfPi;
  }
}

/// Builds the primitive's shapes into `shapes`, `shape` being the first of them; returns
/// the hole of a standard shape.
template <class Shape>
HoleSize buildPrimitive(std::list<Shape>& shapes, Shape& shape, const ShapeInput& in) {
  switch (in.aperture.primitive) {
    case STANDARD_CIRCLE:
      return buildStandardCircle(shape, in);
    case STANDARD_RECTANGLE:
      return buildStandardRectangle(shape, in);
    case STANDARD_ORBROUND:
      return buildStandardObround(shape, in);
    case STANDARD_POLYGON:
      return buildStandardPolygon(shape, in);
    case SPECIAL_CIRCLE:
      buildSpecialCircle(shape, in);
      break;
    case SPECIAL_LINE_VECTOR:
    case SPECIAL_LINE_VECTOR2:
    case SPECIAL_LINE_CENTER:
    case SPECIAL_LINE_LOLEFT:
      buildLine(shape, in);
      break;
    case SPECIAL_OUTLINE:
      buildOutline(shape, in);
      break;
    case SPECIAL_POLYGON:
      buildSpecialPolygon(shape, in);
      break;
    case SPECIAL_MOIRE:
      buildMoire(shapes, in);
      break;
    case SPECIAL_THERMAL:
      buildThermal(shapes, in);
      break;
    case SPECIAL_COMMENT:
    case PRIMITIVE_INVALID:
      break;
  }
  return HoleSize();
}

/// Evaluates a tree without recursion, so that a long chain of operators in a file
/// cannot exhaust the stack. Operands are visited left first, except that a divisor
/// is evaluated and checked before its dividend.
class Evaluator {
 public:
  double run(const NodeT* root) {
    push(root);
    while (!work.empty()) step();
    return values.back();
  }

 private:
  // `stage` counts the operands of `node` already evaluated.
  struct Task {
    const NodeT* node;
    int stage;
  };
  std::vector<Task> work;
  std::vector<double> values;

  void push(const NodeT* node) { work.push_back({node, 0}); }

  double pop() {
    const double v = values.back();
    values.pop_back();
    return v;
  }

  void step() {
    const Task task = work.back();
    work.pop_back();
    const NodeT& n = *task.node;
    switch (n.type) {
      case CONSTANT:
        values.push_back(n.arg1.value);
        return;
      case VAR:
        values.push_back(variableValue(n));
        return;
      case OPNEG:
        stepNegation(task);
        return;
      case OPDIV:
        stepDivision(task);
        return;
      case OPMUL:
      case OPADD:
      case OPSUB:
        stepBinary(task);
        return;
    }
  }

  /// Pushes `task` back at its next stage with `operand` to be evaluated before it.
  void resume(const Task& task, const NodeT* operand) {
    work.push_back({task.node, task.stage + 1});
    push(operand);
  }

  void stepNegation(const Task& task) {
    if (task.stage == 0) {
      resume(task, task.node->arg1.node);
    } else {
      values.back() = -values.back();
    }
  }

  // The divisor first, so that a zero divisor is reported before the dividend is seen.
  void stepDivision(const Task& task) {
    const NodeT& n = *task.node;
    if (task.stage == 0) {
      resume(task, n.arg2.node);
    } else if (task.stage == 1) {
      if (values.back() == 0.0) throw InputError("division by zero");
      resume(task, n.arg1.node);
    } else {
      const double dividend = pop();
      const double divisor = pop();
      values.push_back(dividend / divisor);
    }
  }

  void stepBinary(const Task& task) {
    const NodeT& n = *task.node;
    if (task.stage < 2) {
      resume(task, task.stage == 0 ? n.arg1.node : n.arg2.node);
    } else {
      const double right = pop();
      const double left = pop();
      values.push_back(n.type == OPMUL   ? left * right
                       : n.type == OPADD ? left + right
                                         : left - right);
    }
  }

  static double variableValue(const NodeT& n) {
    const std::vector<double>& variables = *n.arg2.variables;
    const auto index = static_cast<unsigned>(n.arg1.varID);
    if (index < variables.size()) return variables[index];
    throw InputError("variable $" + std::to_string(static_cast<long long>(n.arg1.varID) + 1) +
                     " has not been assigned");
  }
};

}  // namespace

NodeT::NodeT(NodeType type, const void* parg1, const void* parg2) : type(type) {
  switch (type) {
    case VAR:
      arg1.varID = *static_cast<const int*>(parg1);
      arg2.variables = static_cast<const std::vector<double>*>(parg2);
      break;
    case CONSTANT:
      arg1.value = *static_cast<const double*>(parg1);
      arg2.node = nullptr;
      break;
    default:
      arg1.node = static_cast<const NodeT*>(parg1);
      arg2.node = static_cast<const NodeT*>(parg2);
      break;
  }
}

double NodeT::evaluate() const {
  return Evaluator().run(this);
}

// linenum_at_definition and grow_size have no meaning before they are set; they get
// zero so that copying a fresh aperture never reads an indeterminate value.
Aperture::Aperture()
    : primitive(PRIMITIVE_INVALID),
      composite(nullptr),
      linenum_at_definition(0),
      grow_size(0.0),
      DCode(-1),
      traceWidth(0.0),
      traceHeight(0.0),
      traceRotation(0.0) {}

const char* Aperture::rs274x_name() const {
  switch (primitive) {
    case STANDARD_CIRCLE:
      return "standard circle";
    case STANDARD_RECTANGLE:
      return "standard rectangle";
    case STANDARD_ORBROUND:
      return "standard orbround";
    case STANDARD_POLYGON:
      return "standard polygon";
    case SPECIAL_CIRCLE:
      return "special circle";
    case SPECIAL_LINE_VECTOR:
    case SPECIAL_LINE_VECTOR2:
      return "special line vector";
    case SPECIAL_LINE_CENTER:
      return "special line centre";
    case SPECIAL_LINE_LOLEFT:
      return "special lower left";
    case SPECIAL_OUTLINE:
      return "special outline";
    case SPECIAL_POLYGON:
      return "special polygon";
    case SPECIAL_MOIRE:
      return "special moire";
    case SPECIAL_THERMAL:
      return "special thermal";
    default:
      return "Invalid primitive";
  }
}

double Aperture::getParameter(int idx) const {
  const std::string position = std::to_string(static_cast<long long>(idx) + 1);
  if (static_cast<unsigned>(idx) >= parameter.size())
    throw InputError("modifier expected at position " + position);
  try {
    return parameter[static_cast<unsigned>(idx)]->evaluate();
  } catch (const InputError& e) {
    throw InputError(std::string(e.what()) + " at parameter " + position);
  }
}

namespace {

// Frame shared by every primitive: the shape first, the hole of a standard shape second,
// then every shape brought into image pixels and prescanned into a record of `polygons`.
template <class Shape>
void renderShapes(const ShapeInput& in, DrawingList& polygons) {
  std::list<Shape> shapes;
  Shape& shape = appendShape(shapes, in);
  const HoleSize hole = buildPrimitive(shapes, shape, in);
  addHole(shapes, hole, in);
  for (Shape& s : shapes) {
    in.finish(s);
    polygons.push_back(std::move(s.finished));
    if (!s.companion.drawsNothing()) polygons.push_back(std::move(s.companion));
  }
}

}  // namespace

void Aperture::render(double dots_per_unit, double grow_size, double scaleX, double scaleY,
                      int ADmodifierCount, bool isModern) {
  renderShapes<PixelShape>(
      {*this, dots_per_unit, grow_size, ADmodifierCount, scaleX, scaleY, isModern, isModern},
      polygons);
}

// The same frame with exact shapes, each drawn by centre sampling.
void Aperture::renderExactSize(double dots_per_unit, double grow_size, double scaleX, double scaleY,
                               int ADmodifierCount, bool isModern) {
  const ShapeInput in{*this,  dots_per_unit, grow_size, ADmodifierCount,
                      scaleX, scaleY,        isModern,  true};
  renderShapes<ExactShape>(in, polygons);
  if (primitive == STANDARD_CIRCLE) {
    traceWidth = traceHeight = roundShapeSide(in.length(0), grow_size);
  } else if (primitive == STANDARD_RECTANGLE) {
    traceWidth = rectangleSide(in.length(0), grow_size, 0.0);
    traceHeight = ADmodifierCount > 1 ? rectangleSide(in.length(1), grow_size, 0.0) : traceWidth;
  }
}

const DrawRecord* flashShapeOf(Aperture& head) {
  Aperture::FlashShapeCache& cache = head.flashShape;
  if (!cache.isMade) {
    cache.isMade = true;
    DrawingList parts;
    for (const Aperture* a = &head; a; a = a->composite) {
      for (const DrawRecord& p : a->polygons) {
        if (p.drawsNothing()) continue;
        if (!isMergeable(p)) return nullptr;
        parts.push_back(p);
      }
    }
    if (parts.size() >= 2) cache.shape = mergedFlashShape(std::move(parts));
  }
  return cache.shape.drawsNothing() ? nullptr : &cache.shape;
}

bool holeCoversShape(PRIMITIVE primitive, const std::vector<double>& modifiers) {
  std::size_t first = 0;
  switch (primitive) {
    case STANDARD_CIRCLE:
      first = 1;
      break;
    case STANDARD_RECTANGLE:
    case STANDARD_ORBROUND:
      first = 2;
      break;
    case STANDARD_POLYGON:
      first = 3;
      break;
    default:
      return false;
  }
  if (modifiers.size() <= first || !(modifiers[first] > 0)) return false;
  const bool isRound = primitive == STANDARD_CIRCLE || primitive == STANDARD_POLYGON;
  const double width = modifiers[0];
  const double height = !isRound && modifiers.size() > 1 ? modifiers[1] : width;
  const double holeX = modifiers[first];
  if (modifiers.size() > first + 1 && modifiers[first + 1] > 0)
    return holeX >= width && modifiers[first + 1] >= height;
  // A round hole covers what lies within its circle: a rectangle's corners, an obround's
  // ends, a regular polygon's corners.
  return holeX >=
         (primitive == STANDARD_RECTANGLE ? std::hypot(width, height) : std::max(width, height));
}
