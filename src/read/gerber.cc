#include "read/gerber.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>

#include "read/gerber_parse.h"
#include "read/modern_scan.h"
#include "read/undefined_variables.h"
#include "scan/centre_sampling.h"
#include "scan/flash_shape.h"
#include "scan/sub_pixel_features.h"

namespace {

constexpr int kMaxStoredWarnings = 29;

/// The G codes that select an interpolation mode.
const struct {
  int code;
  Gerber::APETURE_DRAWING_MODE mode;
} kModeCodes[] = {
    {1, Gerber::LINEAR_1X},   {2, Gerber::CIRCLE_CLOCKWISE}, {3, Gerber::CIRCLE_ANTICLOCKWISE},
    {10, Gerber::LINEAR_10X}, {11, Gerber::LINEAR_01X},      {12, Gerber::LINEAR_001X}};

/// The G codes that set units, the quadrant mode or the coordinate mode.
const struct {
  int code;
  bool Gerber::*flag;
  bool value;
} kSettingCodes[] = {{70, &Gerber::IsInches, true},         {71, &Gerber::IsInches, false},
                     {74, &Gerber::isCircular360, false},   {75, &Gerber::isCircular360, true},
                     {90, &Gerber::isCoordsAbsolute, true}, {91, &Gerber::isCoordsAbsolute, false}};

// Arc thresholds. A coordinate step is the size of the last coordinate digit in pixels:
// below a few steps, differences are the rounding of the file's coordinates.
/// Start and end angles closer than this are one point: the arc is a full circle.
constexpr double kFullCircleAngle = 1e-10;
/// An arc whose radius is below this many steps is drawn as a straight segment: its
/// circle is lost in the rounding of its end points.
constexpr double kZeroRadiusSteps = 2;
/// A centre moved by more than this many steps is a fault of the file, not rounding,
/// and is worth a warning.
constexpr double kCenterMismatchSteps = 5;
/// Single-quadrant offsets shorter than this, in pixels, point nowhere: their signs are
/// not chosen.
constexpr double kMinQuadrantOffset = 0.01;

/// The angle of `p` in (-pi, pi]; -pi (a negative zero y) counts as pi.
double angleOf(Point p) {
  const double angle = std::arg(p);
  return angle <= -kPi ? kPi : angle;
}

// calculateArc raises `end` by a whole turn for a full circle and leaves it in (-pi, pi]
// otherwise, so an end beyond pi marks the full circle.
bool isFullCircle(const Arc& arc) {
  return arc.end > kPi;
}

/// Appends the arc edge at `radius` about the arc's centre: from start to end when
/// `forward`, back from end to start otherwise. A full circle becomes a whole turn in
/// the edge's direction, beginning and ending at the start angle.
template <class Outline>
void appendArcEdge(Outline& polygon, const Arc& arc, double radius, bool clockwise, bool forward) {
  const double cx = arc.center.real();
  const double cy = arc.center.imag();
  if (isFullCircle(arc)) {
    const double from = arc.start < 0 ? arc.start + kTwoPi : arc.start;
    polygon.addArc(from, clockwise ? from : from + kTwoPi, radius, cx, cy, clockwise);
  } else if (forward) {
    polygon.addArc(arc.start, arc.end, radius, cx, cy, clockwise);
  } else {
    polygon.addArc(arc.end, arc.start, radius, cx, cy, clockwise);
  }
}

/// A coordinate word as the scanner matches it, an optional sign and digits.
struct CoordinateDigits {
  /// Its value, saturated at the int range.
  int value;
  /// How many digits it has.
  long long count;
};

CoordinateDigits coordinateDigits(const char* text) {
  const bool isNegative = *text == '-';
  if (*text == '+' || *text == '-') ++text;
  // Beyond the int range the value only saturates: the digits after are only counted.
  long long magnitude = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (magnitude <= INT_MAX) magnitude = magnitude * 10 + (*p - '0');
  return {saturatedInt(isNegative ? -magnitude : magnitude),
          static_cast<long long>(p - text + std::strlen(p))};
}

/// How a flash puts its point on a pixel. The 0.65 and 0.35 are rounding biases of the
/// flash position and part of the output geometry. An exact-size flash lies at the whole
/// pixel nearest to its point (half up), so that every flash of an aperture shares its
/// table.
FlashRounding flashRounding(bool isExactSize) {
  return isExactSize ? FlashRounding{0.5, 0.5} : FlashRounding{0.65, 0.35};
}

}  // namespace

Line::Line(Point p1, Point p2) {
  const double dx = p2.real() - p1.real();
  const double dy = p2.imag() - p1.imag();
  if (std::fabs(dy) > std::fabs(dx)) {
    A = 1.0;
    B = -dx / dy;
  } else {
    A = dy / dx;
    B = -1.0;
  }
  C = A * p1.real() + B * p1.imag();
}

void Line::moveParalell(Point p) {
  C = A * p.real() + B * p.imag();
}

void Line::movePerpendicular(Point p) {
  const double oldA = A;
  A = -B;
  B = oldA;
  C = A * p.real() + B * p.imag();
}

Point Line::intersect(const Line& other) const {
  // Eliminate the unknown whose coefficient in this line is larger.
  if (std::fabs(A) >= std::fabs(B)) {
    const double denominator = other.B - other.A * B / A;
    if (denominator == 0.0) return Point(0.0, 0.0);
    const double y = (other.C - other.A * C / A) / denominator;
    return Point((C - B * y) / A, y);
  }
  const double denominator = other.A - other.B * A / B;
  if (denominator == 0.0) return Point(0.0, 0.0);
  const double x = (other.C - other.B * C / B) / denominator;
  return Point(x, (C - A * x) / B);
}

Gerber::Gerber(FILE* fp_gerb, double dotsPerInch, double growSize, double optScaleX,
               double optScaleY, bool isModern, bool exactSize)
    : Gerber(Drawing(), dotsPerInch, growSize, optScaleX, optScaleY, isModern, exactSize) {
  interpret([&] {
    GerberScanner scanner(fp_gerb, isModern);
    yyparse(*this, scanner);
    if (isModern) endFile(false);
  });
}

Gerber::Gerber(const Drawing& draw, double dotsPerInch, double growSize, double optScaleX,
               double optScaleY, bool isModern, bool exactSize)
    : optScaleY(optScaleY),
      optScaleX(optScaleX),
      growSize(growSize),
      dotsPerInch(dotsPerInch),
      isModern(isModern),
      isExactSize(exactSize) {
  if (draw) interpret([&] { draw(*this); });
}

void Gerber::interpret(const std::function<void()>& read) {
  try {
    loadDefaults();
    read();
    closeExactRegion();
    if (isModern) closeOpenBlocks();
    keepOpenRegion();
    imageOrientation.apply(polygons);

    numberAndPlace(polygons);
    if (polygons.empty()) warning("nothing to draw");
    // The sort is stable: records starting on the same row keep their order.
    sortByFirstRow(polygons);
  } catch (const InputError& e) {
    isError = true;
    isDrillFile = dynamic_cast<const ExcellonFileError*>(&e) != nullptr;
    errorMessage << "error: " << e.what() << ". stopped at line " << currentLine;
    if (!isModern) modernHint = failureHint.at(currentLine);
  }
}

void Gerber::loadDefaults() {
  resetDrawingState();
  macro_apertures.clear();
  ad_apertures.clear();
  apertureIndex.reset();
  addStandardTemplates();
  defineDefaultAperture();
  placedApertures.reset();
}

void Gerber::closeOpenBlocks() {
  // The current standard requires each block aperture to be closed; one left open would be
  // dropped without a word.
  if (blockApertures.isOpen())
    throw InputError("block aperture D" + std::to_string(blockApertures.openDCode()) +
                     " is not closed");
  stepAndRepeat.close();
}

void Gerber::endFile(bool atM02) {
  // The current standard requires a region to be closed; the default mode draws one left
  // open, as the original rules do.
  if (isPolygonFill) throw InputError("region is not closed (G36 without G37)");
  closeOpenBlocks();
  if (atM02) {
    isEnded = true;
  } else if (!isEnded) {
    warning("the file ends without M02");
  }
}

void Gerber::closeBlockAperture() {
  if (std::optional<BlockApertures::Closed> closed = blockApertures.close())
    defineBlockAperture(std::move(*closed));
}

ReaderObjects Gerber::objectsForBlocks() {
  return {polygons,
          [this] {
            if (isPolygonFill) process_G_command(37);
          },
          warningSink()};
}

void Gerber::defineBlockAperture(BlockApertures::Closed closed) {
  Aperture* arp = apertureIndex.firstDefined(ad_apertures, closed.DCode);
  if (!arp) arp = &ad_apertures.emplace_back();
  *arp = Aperture();
  arp->DCode = closed.DCode;
  arp->linenum_at_definition = currentLine;
  // The block's origin is the file's origin, which the image offset moved with every
  // coordinate of the block.
  DrawRecord& placement = arp->polygons.emplace_back();
  if (closed.block) {
    placement = placedCopy(closed.block, -roundHalfUp(imageOffsetPixels[0] * scaleFactor[0]),
                           roundHalfUp(imageOffsetPixels[1] * scaleFactor[1]));
  }
  arp->blockVariants = std::make_shared<const BlockVariants>(
      closed.block, std::move(closed.records), std::move(closed.inner), flashRounding(isExactSize),
      blockVariantBudget);
  placedApertures.redefined(arp);
}

// An exact region left open is drawn as if closed: its outlines exist only once G37 has
// made them.
void Gerber::closeExactRegion() {
  if (isExactSize && isPolygonFill) endRegion();
}

// A region of the default mode left open keeps its contours as collected, unscaled.
void Gerber::keepOpenRegion() {
  if (!isPolygonFill) return;
  for (std::size_t k = 0; k < regionOutlines.size(); ++k)
    polygons[regionContours[k]] = outlineRecord(std::move(regionOutlines[k]));
  regionContours.clear();
  regionOutlines.clear();
}

void Gerber::resetDrawingState() {
  closeExactRegion();
  keepOpenRegion();
  drawingMode = LINEAR_1X;
  scaleFactor[0] = optScaleX;
  scaleFactor[1] = optScaleY;
  imageOffsetPixels[0] = imageOffsetPixels[1] = 0.0;
  repeat.I = repeat.J = 0.0;
  repeat.X = repeat.Y = 1;
  X = Y = oldX = oldY = 0.0;
  coordPrevious[0] = coordPrevious[1] = 0.0;
  isDrawingEnabled = false;
  isWarnNoApertureSelect = false;
  layerPolarityClear = false;
  isLampOn = false;
  isMirrorAaxis = false;
  isMirrorBaxis = false;
  isAxisSwapped = false;
  isCircular360 = false;
  isPolygonFill = false;
  lastDrawnApertureSelect = nullptr;
}

// The standard shapes are one-primitive macros whose modifiers are $1 to $5.
void Gerber::addStandardTemplates() {
  std::vector<NodeT*> modifiers;
  for (int index = 0; index < 5; ++index) modifiers.push_back(newNode(VAR, &index, &variables));
  const struct {
    const char* name;
    PRIMITIVE primitive;
  } standardShapes[] = {{"C", STANDARD_CIRCLE},
                        {"R", STANDARD_RECTANGLE},
                        {"O", STANDARD_ORBROUND},
                        {"P", STANDARD_POLYGON}};
  for (const auto& shape : standardShapes) {
    Aperture& templ = macro_apertures.emplace_back();
    templ.primitive = shape.primitive;
    templ.nameMacro = shape.name;
    templ.linenum_at_definition = currentLine;
    templ.parameter = modifiers;
  }
}

// A circle of 1.5 pixels in the units in force.
void Gerber::defineDefaultAperture() {
  temporaryNameMacro = "C";
  variables.push_back(1.5 / dotsPerUnit());
  process_AD_block(-1);
  apertureSelect = &ad_apertures.front();
}

void Gerber::warning(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);

  ++warningCount;
  if (warningCount <= kMaxStoredWarnings) {
    messages.push_back(std::string("Warning: ") + text + " at line " + std::to_string(currentLine));
  } else if (warningCount == kMaxStoredWarnings + 1) {
    messages.push_back("Too many warnings, suppressing.");
  }
}

NodeT* Gerber::newNode(NodeType type, const void* parg1, const void* parg2) {
  nodeArena.emplace_back(type, parg1, parg2);
  return &nodeArena.back();
}

double Gerber::getCoordinate(const char* text, int axis, bool is_I_J) {
  isDrawingEnabled = true;
  if (coordsInts[0] < 0) {
    warning("FS parameter missing, defaulting to FSLAX23Y23");
    coordsInts[0] = coordsInts[1] = 2;
    coordsDecimals[0] = coordsDecimals[1] = 3;
    isCoordsAbsolute = true;
    isOmitLeadingZeroes = true;
  }

  const CoordinateDigits word = coordinateDigits(text);
  double value = word.value;
  const long long len = word.count;
  const long long excess_digits = len - coordsInts[axis] - coordsDecimals[axis];
  if (excess_digits > 0) {
    warning("found %d surplus digits in coordinate ", saturatedInt(excess_digits));
  }

  // With trailing zeros omitted the integer digits come first, so the shift depends on
  // the length and may be negative.
  const long long shift = isOmitLeadingZeroes ? coordsDecimals[axis] : len - coordsInts[axis];
  value = value / powerOfTen(shift) * dotsPerUnit();

  if (is_I_J) return value;
  if (isCoordsAbsolute) return value + imageOffsetPixels[axis];
  // The running position excludes the offset, so the offset is applied exactly once.
  coordPrevious[axis] += value;
  return coordPrevious[axis] + imageOffsetPixels[axis];
}

void Gerber::process_G_command(int code) {
  if (code == 36) {
    beginRegion();
    return;
  }
  if (code == 37) {
    endRegion();
    return;
  }
  for (const auto& mode : kModeCodes) {
    if (mode.code == code) drawingMode = mode.mode;
  }
  for (const auto& setting : kSettingCodes) {
    if (setting.code == code) this->*setting.flag = setting.value;
  }
  // Any other code is accepted and changes nothing.
}

void Gerber::beginRegion() {
  if (isPolygonFill) return;
  ++objectCounts.regions;
  isLampOn = false;
  isPolygonFill = true;
  isRegionDark = !layerPolarityClear;
  regionContours.clear();
  regionOutlines.clear();
  exactRegionContours.clear();
  newRegionContour();
}

// The contour's record is the last of the list, a place held for the outline collected
// beside it.
void Gerber::newRegionContour() {
  regionContours.push_back(polygons.size());
  DrawRecord& contour = polygons.emplace_back();
  contour.isPolarityDark = isRegionDark;
  // The current format keeps the true outline too, which rounding may shrink to a point.
  if (isExactSize || isModern) exactRegionContours.emplace_back().chordScale = chordScale();
  if (!isExactSize) regionOutlines.emplace_back().isPolarityDark = isRegionDark;
}

void Gerber::endRegion() {
  if (!isPolygonFill) return;
  isDrawingEnabled = false;
  isPolygonFill = false;
  // The contours were collected in unscaled pixels; each closes implicitly.
  std::vector<DrawRecord> companions(regionContours.size());
  for (std::size_t k = 0; k < regionContours.size(); ++k) {
    DrawRecord& contour = polygons[regionContours[k]];
    if (!isExactSize) {
      scaleToImage(regionOutlines[k]);
      contour = outlineRecord(std::move(regionOutlines[k]));
      if (!isModern) continue;
      // Whole-pixel vertices stand for their pixels' centres.
      ExactContour& outline = exactRegionContours[k];
      outline.scale(scaleFactor[0], -scaleFactor[1]);
      outline.shift(0.5, 0.5);
      companions[k] = visibleCompanion(outline.points, contour);
      continue;
    }
    ExactContour& outline = exactRegionContours[k];
    outline.scale(scaleFactor[0], -scaleFactor[1]);
    const std::vector<ExactPoint> points = outline.points;
    contour = subPixelRecord(std::move(outline), isRegionDark);
    companions[k] = visibleCompanion(points, contour);
  }
  // Each right after its contour, from the last, so that the places before stay.
  for (std::size_t k = regionContours.size(); k-- > 0;)
    if (!companions[k].drawsNothing())
      polygons.insert(polygons.begin() + static_cast<std::ptrdiff_t>(regionContours[k]) + 1,
                      std::move(companions[k]));
  regionContours.clear();
  regionOutlines.clear();
  exactRegionContours.clear();
}

void Gerber::process_D_command(int code) {
  if (code >= 10) {
    if (Aperture* found = apertureIndex.firstDefined(ad_apertures, code)) {
      apertureSelect = found;
    } else {
      apertureSelect = &ad_apertures.front();
      warning("Aperture D%d has not been defined", code);
    }
    if (isModern) placedApertures.select(apertureSelect);
    isLampOn = false;
  } else if (code == 3) {
    ++objectCounts.flashes;
    // The current standard allows no flash in a region; it is drawn as the default mode
    // draws it, splitting the contour.
    if (isModern && isPolygonFill) warning("flash (D03) inside a region");
    flashAperture(X, Y);
    isLampOn = false;
  } else if (code == 1) {
    isDrawingEnabled = true;
    isLampOn = true;
  } else {
    isLampOn = false;
  }
}

void Gerber::processDataBlock() {
  const double dX = X - oldX;
  const double dY = Y - oldY;
  const double rshift = std::sqrt(dX * dX + dY * dY);
  if (isLampOn && isDrawingEnabled) {
    if (isPolygonFill) {
      addRegionEdge();
    } else {
      drawTrace(dX, dY, rshift);
    }
  } else if (isPolygonFill && (X != oldX || Y != oldY)) {
    startRegionContour();
  }
  endDataBlock();
}

// Region edges follow the coordinates exactly: no aperture, no growing, every mode
// accepted (the non-circular ones as straight edges).
void Gerber::addRegionEdge() {
  if (isExactSize) {
    addRegionEdgeTo(exactRegionContours.back());
  } else {
    addRegionEdgeTo(regionOutlines.back());
    if (isModern) addRegionEdgeTo(exactRegionContours.back());
  }
}

template <class Outline>
void Gerber::addRegionEdgeTo(Outline& outline) {
  if (outline.empty()) outline.addVertex(oldX, oldY);
  if (drawingMode == CIRCLE_CLOCKWISE || drawingMode == CIRCLE_ANTICLOCKWISE) {
    Arc arc{};
    calculateArc(arc);
    if (arc.isTooSmall) {
      outline.addVertex(X, Y);
    } else {
      // The next edge continues from the arc's last point; (X, Y) itself is not added.
      appendArcEdge(outline, arc, arc.radius, drawingMode == CIRCLE_CLOCKWISE, true);
    }
  } else {
    outline.addVertex(X, Y);
  }
}

// A move inside a region ends the contour that has edges; the next edge starts a new
// one at the new point. Moves before the first edge only shift the start point.
void Gerber::startRegionContour() {
  if (isExactSize ? exactRegionContours.back().empty() : regionOutlines.back().empty()) return;
  newRegionContour();
}

void Gerber::drawTrace(double dX, double dY, double rshift) {
  warnDefaultAperture();
  checkTraceShape();
  // A trace continuing from the end of the previous one with the same aperture already
  // has its cap there. Exact-size traces draw their own ends.
  const bool continues =
      lastDrawnApertureSelect == apertureSelect && lastDrawnX == oldX && lastDrawnY == oldY;
  if (!continues && !isExactSize) flashAperture(oldX, oldY);
  const ApertureSize size = selectedApertureSize();
  switch (drawingMode) {
    case LINEAR_1X:
      ++objectCounts.traces;
      if (isExactSize) {
        drawExactLinearTrace(continues, rshift, size);
      } else {
        drawLinearTrace(dX, dY, rshift, size);
      }
      break;
    case CIRCLE_CLOCKWISE:
    case CIRCLE_ANTICLOCKWISE:
      ++objectCounts.arcs;
      drawArcTrace(size, continues);
      break;
    default:
      throw InputError("drawing mode unsupported in current version, please contact author");
  }
  lastDrawnApertureSelect = apertureSelect;
  lastDrawnX = X;
  lastDrawnY = Y;
}

void Gerber::warnDefaultAperture() {
  if (!isWarnNoApertureSelect && apertureSelect == &ad_apertures.front()) {
    warning("Drawing started without aperture select. Using default");
    isWarnNoApertureSelect = true;
  }
}

void Gerber::checkTraceShape() {
  const PRIMITIVE shape = apertureSelect->primitive;
  bool supported = true;
  if (drawingMode == CIRCLE_CLOCKWISE || drawingMode == CIRCLE_ANTICLOCKWISE) {
    supported = shape == STANDARD_CIRCLE;
  } else if (drawingMode == LINEAR_1X) {
    supported = shape == STANDARD_CIRCLE || shape == STANDARD_RECTANGLE;
  }
  if (supported) return;
  // Only the current format's block apertures have no primitive of their own.
  if (isModern && shape == PRIMITIVE_INVALID) {
    throw InputError("D" + std::to_string(apertureSelect->DCode) +
                     " is a block aperture, which can only be flashed");
  }
  oss.str("");
  oss.clear();
  oss << "D" << apertureSelect->DCode << " mapped to (" << apertureSelect->rs274x_name()
      << ") aperture which is not supported for drawing traces\n"
      << "Supported shapes are:\n C or R     for linear traces\n C          for arc traces\n";
  throw InputError(oss.str());
}

// The size is taken from the rendered shape (so it includes the grow size); the division
// undoes the scale it was rendered with.
Gerber::ApertureSize Gerber::selectedApertureSize() const {
  if (isExactSize) return {apertureSelect->traceWidth, apertureSelect->traceHeight};
  // Rendering gives every circle and rectangle its shape; the guard only keeps an
  // unexpected empty aperture from being read past its end.
  if (apertureSelect->polygons.empty()) return {0.0, 0.0};
  const DrawRecord& shape = apertureSelect->polygons.front();
  // Differences in double: the bounds of an empty outline are the int extremes.
  const double width = static_cast<double>(shape.maxx) - shape.minx;
  const double height = static_cast<double>(shape.maxy) - shape.miny;
  return {width / std::fabs(scaleFactor[0]), height / std::fabs(scaleFactor[1])};
}

// Start flash, quadrilateral and end flash overlap to form the trace. (sx, sy) is half
// the trace width across the segment: for a circle perpendicular to it, for a rectangle
// the corner furthest from the segment's line.
void Gerber::drawLinearTrace(double dX, double dY, double rshift, const ApertureSize& size) {
  if (rshift > 1.0) {
    double sx;
    double sy;
    if (apertureSelect->primitive == STANDARD_CIRCLE) {
      const double w = size.height + 1.0;
      const double t = dX * w / rshift;
      sx = 0.5 * std::sqrt(std::max(0.0, w * w - t * t));
      sy = dY > 0 ? -0.5 * t : 0.5 * t;
    } else {
      sx = dX * dY < 0 ? -0.5 * size.width : 0.5 * size.width;
      sy = -0.5 * size.height;
    }
    Polygon quad = newFeaturePolygon();
    quad.vertices.reserve(4);
    quad.addVertex(oldX + sx, oldY + sy);
    quad.addVertex(oldX - sx, oldY - sy);
    quad.addVertex(X - sx, Y - sy);
    quad.addVertex(X + sx, Y + sy);
    scaleToImage(quad);
    addFeature(std::move(quad));
  }
  if (rshift > 0.0) flashAperture(X, Y);
}

// A ring sector of the trace width along the arc, then the straight rest from where the
// arc stopped to (X, Y), drawn by a nested linear block (which also caps the arc's end).
void Gerber::drawArcTrace(const ApertureSize& size, bool continues) {
  Arc arc{};
  calculateArc(arc);
  if (!arc.isTooSmall && isExactSize) {
    drawExactRing(arc, continues, size);
    oldX = arc.stopped.real();
    oldY = arc.stopped.imag();
  } else if (!arc.isTooSmall) {
    Polygon ring = newFeaturePolygon();
    const double traceWidth = size.height + 1.0;
    const bool clockwise = drawingMode == CIRCLE_CLOCKWISE;
    appendArcEdge(ring, arc, arc.radius - traceWidth / 2, clockwise, true);
    appendArcEdge(ring, arc, arc.radius + traceWidth / 2, !clockwise, false);
    scaleToImage(ring);
    addFeature(std::move(ring));
    oldX = arc.stopped.real();
    oldY = arc.stopped.imag();
  }
  lastDrawnApertureSelect = apertureSelect;
  const APETURE_DRAWING_MODE arcMode = drawingMode;
  drawingMode = LINEAR_1X;
  // The straight rest belongs to the arc: it is no trace of its own.
  const std::uint64_t traces = objectCounts.traces;
  processDataBlock();
  objectCounts.traces = traces;
  drawingMode = arcMode;
}

void Gerber::calculateArc(Arc& arc) {
  const Point S(oldX, oldY);
  const Point E(X, Y);
  arc.isTooSmall = false;

  // Signed offsets have no meaning in single-quadrant mode; the file goes on in
  // multi-quadrant mode until the next G74.
  if ((I < 0 || J < 0) && !isCircular360) {
    warning("negative I or J found in single quadrant mode. Forcing to 360 degree mode.");
    isCircular360 = true;
  }
  if (!isCircular360) chooseQuadrantOffsets(S, E);

  const Point requestedCenter = S + Point(I, J);
  arc.center = requestedCenter;
  if (isCircular360 && S != E) {
    // Move the centre to the nearest point equidistant from S and E: where the parallel
    // to the chord through the requested centre meets the chord's perpendicular bisector.
    Line throughCenter(S, E);
    throughCenter.moveParalell(requestedCenter);
    Line bisector(S, E);
    bisector.movePerpendicular((S + E) / 2.0);
    arc.center = throughCenter.intersect(bisector);
  }

  // The size of the last coordinate digit, in pixels.
  const int decimals = std::min(coordsDecimals[0], coordsDecimals[1]);
  const double coord_precision = dotsPerUnit() * std::pow(10.0, -decimals);

  arc.radius = std::abs(arc.center - S);
  arc.start = angleOf(S - arc.center);
  arc.end = angleOf(E - arc.center);
  arc.stopped = arc.center + arc.radius * Point(std::cos(arc.end), std::sin(arc.end));
  if (std::fabs(arc.start - arc.end) < kFullCircleAngle) arc.end += kTwoPi;

  const double mismatch = std::abs(arc.center - requestedCenter);
  if (arc.radius < kZeroRadiusSteps * coord_precision || (I == 0.0 && J == 0.0)) {
    warning("Zero arc radius - replacing with line segment.");
    arc.isTooSmall = true;
  } else if (mismatch > kCenterMismatchSteps * coord_precision) {
    warning("Adjusting arc center mismatch by %0.4f%s", mismatch / dotsPerUnit(), unitText());
  }
}

// In single-quadrant mode I and J are magnitudes. Of the four sign choices whose centre
// lies on the side of the chord the drawing direction requires, take the one most nearly
// equidistant from both ends (the earliest on ties).
void Gerber::chooseQuadrantOffsets(Point S, Point E) {
  if (std::abs(Point(I, J)) < kMinQuadrantOffset) return;
  const Point candidates[] = {{I, J}, {-I, J}, {I, -J}, {-I, -J}};
  double minDeltaR = 1e100;
  Point best(I, J);
  for (const Point& w : candidates) {
    double theta = angleOf((E - S) / w);
    if (drawingMode == CIRCLE_ANTICLOCKWISE) theta = -theta;
    if (theta < 0) continue;
    const double deltaR = std::fabs(std::abs(w) - std::abs(S + w - E));
    if (deltaR < minDeltaR) {
      minDeltaR = deltaR;
      best = w;
    }
  }
  I = best.real();
  J = best.imag();
}

// The stadium of a round aperture or the sweep of a rectangle, with both ends. A segment
// of length 0 that continues the previous trace adds nothing to it.
void Gerber::drawExactLinearTrace(bool continues, double rshift, const ApertureSize& size) {
  if (rshift == 0.0 && continues) return;
  if (apertureSelect->primitive == STANDARD_CIRCLE) {
    addExactFeature(stadium(oldX, oldY, X, Y, size.width, chordScale()));
  } else {
    addExactFeature(
        sweptRectangle(oldX, oldY, X, Y, size.width, size.height, apertureSelect->traceRotation));
  }
}

// The ring sector of the trace width with a round start; the straight rest drawn after it
// rounds the end. When the radius is below half the width, every point nearer the centre
// than the difference is within reach of the whole arc.
void Gerber::drawExactRing(const Arc& arc, bool continues, const ApertureSize& size) {
  const double half = size.width / 2;
  const bool clockwise = drawingMode == CIRCLE_CLOCKWISE;
  ExactContour ring;
  ring.chordScale = chordScale();
  appendArcEdge(ring, arc, arc.radius - half, clockwise, true);
  appendArcEdge(ring, arc, arc.radius + half, !clockwise, false);
  addExactFeature(std::move(ring));
  if (!continues) addExactFeature(disc(oldX, oldY, size.width, chordScale()));
  if (arc.radius < half)
    addExactFeature(
        disc(arc.center.real(), arc.center.imag(), 2 * (half - arc.radius), chordScale()));
}

// Chords are measured in image pixels.
double Gerber::chordScale() const {
  return std::max(std::fabs(scaleFactor[0]), std::fabs(scaleFactor[1]));
}

// A new feature polygon drawing `contour`, given in unscaled pixels.
void Gerber::addExactFeature(ExactContour contour) {
  contour.scale(scaleFactor[0], -scaleFactor[1]);
  const std::vector<ExactPoint> points = contour.points;
  polygons.push_back(subPixelRecord(std::move(contour), !layerPolarityClear));
  DrawRecord companion = visibleCompanion(points, polygons.back());
  if (!companion.drawsNothing()) polygons.push_back(std::move(companion));
}

Polygon Gerber::newFeaturePolygon() const {
  Polygon polygon;
  polygon.isPolarityDark = !layerPolarityClear;
  return polygon;
}

void Gerber::addFeature(Polygon&& polygon) {
  polygons.push_back(outlineRecord(std::move(polygon)));
}

// Image pixels have y pointing down, hence the negated y factor.
void Gerber::scaleToImage(Polygon& polygon) const {
  polygon.scale(scaleFactor[0], -scaleFactor[1]);
}

void Gerber::endDataBlock() {
  isDrawingEnabled = false;
  oldX = X;
  oldY = Y;
  I = 0.0;
  J = 0.0;
}

void Gerber::process_AD_block(int DCode) {
  Aperture* arp = apertureIndex.firstDefined(ad_apertures, DCode);
  // A redefinition keeps the head's list position; a new D code is appended.
  if (!arp) arp = &ad_apertures.emplace_back();
  const Aperture* head = arp;

  const int modifierCount = static_cast<int>(variables.size());
  if (isModern) {
    readUndefinedVariablesAsZero(variables,
                                 apertureIndex.templatesNamed(macro_apertures, temporaryNameMacro),
                                 warningSink());
  }
  int composite_count = 0;
  for (const Aperture* templ : apertureIndex.templatesNamed(macro_apertures, temporaryNameMacro)) {
    const Aperture& amacro = *templ;
    // Further primitives follow their head in the list, so a search by D code finds
    // the head first.
    if (composite_count > 0) {
      Aperture& next = ad_apertures.emplace_back();
      arp->composite = &next;
      arp = &next;
    }
    *arp = amacro;
    arp->DCode = DCode;
    arp->linenum_at_definition = currentLine;
    ++composite_count;
    try {
      if (isExactSize) {
        arp->renderExactSize(dotsPerUnit(), growSize, scaleFactor[0], -scaleFactor[1],
                             modifierCount, isModern);
      } else {
        arp->render(dotsPerUnit(), growSize, scaleFactor[0], -scaleFactor[1], modifierCount,
                    isModern);
      }
    } catch (const InputError& e) {
      oss.str("");
      oss << e.what() << " in primitive index " << composite_count << " (" << arp->rs274x_name()
          << ") in macro '" << amacro.nameMacro << "' mapped from D" << DCode;
      throw InputError(oss.str());
    }
  }
  if (isModern) placedApertures.defined(head, modifierCount, dotsPerUnit());
  // The current format's holes are transparent: one that covers its aperture leaves it
  // drawing nothing, which the file can hardly have meant.
  if (isModern && composite_count == 1 && holeCoversShape(head->primitive, variables))
    warning("hole of D%d is larger than the aperture, which draws nothing", DCode);
  variables.clear();
  if (composite_count == 0)
    throw InputError("the referring macro aperture name '" + temporaryNameMacro + "' is undefined");
}

void Gerber::flashAperture(double x, double y) {
  // The point in image pixels, where the aperture's origin goes.
  const double pointX = x * scaleFactor[0];
  const double pointY = -y * scaleFactor[1];
  const FlashRounding rounding = flashRounding(isExactSize);
  const int offsetX = rounding.x(pointX);
  const int offsetY = rounding.y(pointY);
  const auto place = [&](const DrawRecord& polygon) {
    DrawRecord& copy = polygons.emplace_back(polygon);
    copy.xOffset += offsetX;
    copy.yOffset += offsetY;
    if (layerPolarityClear) copy.isPolarityDark = false;
  };
  // A block aperture as defined (not transformed) places the variant of its block for
  // the fraction of a pixel the rounding left, and an open block notes where it lies.
  const BlockVariants* variants = apertureSelect->blockVariants.get();
  if (variants && apertureSelect->polygons.size() == 1 &&
      apertureSelect->polygons.front().shape == variants->block()) {
    const DrawRecord& placement = apertureSelect->polygons.front();
    const ShapeRef<const ObjectBlock> block =
        variants->placedWith(pointX - offsetX, pointY - offsetY);
    place(block ? placedCopy(block, placement.xOffset, placement.yOffset) : DrawRecord());
    blockApertures.noteFlash(
        polygons.size() - 1, block.get(),
        {0, pointX, pointY, placement.xOffset, placement.yOffset, apertureSelect->blockVariants});
    return;
  }
  if (const DrawRecord* shape = flashShapeOf(*apertureSelect)) {
    place(*shape);
    return;
  }
  for (const Aperture* part = apertureSelect; part; part = part->composite) {
    for (const DrawRecord& polygon : part->polygons) place(polygon);
  }
}
