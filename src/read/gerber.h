#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/exact_outline.h"
#include "geometry/polygon.h"
#include "input_error.h"
#include "read/aperture_index.h"
#include "read/aperture_transform.h"
#include "read/apertures.h"
#include "read/block_aperture.h"
#include "read/file_attributes.h"
#include "read/image_orientation.h"
#include "read/modern_hint.h"
#include "read/step_repeat.h"
#include "reader_warning.h"
#include "scan/drawing_list.h"

/// A point as a complex number: real part x, imaginary part y.
using Point = std::complex<double>;

/// A straight line A*x + B*y = C.
struct Line {
  double A;
  double B;
  double C;
  /// The line through two different points; (A, B) has its larger component of magnitude 1.
  Line(Point p1, Point p2);
  /// The parallel line through p.
  void moveParalell(Point p);
  /// The line at right angles through p.
  void movePerpendicular(Point p);
  /// The point on both lines; the origin when they are parallel.
  Point intersect(const Line& other) const;
};

/// The arc computed for a circular data block.
struct T_Arc {
  /// The centre used for drawing.
  Point center;
  /// Where the drawn arc ends: on its circle, in the direction of the requested end.
  Point stopped;
  /// Distance from the centre to the start point.
  double radius;
  /// Angle of the start point, in (-pi, pi].
  double start;
  /// Angle of the requested end point, in (-pi, pi]; a whole turn more for a full circle.
  double end;
  /// The arc is replaced by a straight segment.
  bool isTooSmall;
};
using Arc = T_Arc;

/// The objects a file's commands made, each counted once however often step and repeat
/// or a block aperture places it.
struct ObjectCounts {
  std::uint64_t flashes = 0;
  std::uint64_t traces = 0;
  std::uint64_t arcs = 0;
  std::uint64_t regions = 0;
};

/// The reader and interpreter of one Gerber file. The constructor interprets the whole
/// input; afterwards the driver reads messages, isError, errorMessage, isPolarityDark
/// and polygons. Node trees point at `variables`, so a reader never moves.
class Gerber {
 public:
  /// Interpolation mode.
  enum APETURE_DRAWING_MODE {
    CIRCLE_CLOCKWISE = 0,
    CIRCLE_ANTICLOCKWISE = 1,
    LINEAR_10X = 2,
    LINEAR_1X = 3,
    LINEAR_01X = 4,
    LINEAR_001X = 5,
    CIRCULAR360 = 6,
    _INVALID_ = 7
  };

  /// The last SR parameter; step and repeat is not performed.
  struct StepRpeatBlock {
    std::string buffer;
    int X = 1;
    int Y = 1;
    double I = 0.0;
    double J = 0.0;
  };

  std::ostringstream oss;
  const double optScaleY;
  const double optScaleX;
  const double growSize;
  const double dotsPerInch;
  /// The file is read in the current Gerber format (--modern), not the default dialect.
  const bool isModern;
  /// --exact-size: features at their true size, drawn by centre sampling.
  const bool isExactSize;
  double coordPrevious[2] = {0.0, 0.0};
  double scaleFactor[2] = {1.0, 1.0};
  double imageOffsetPixels[2] = {0.0, 0.0};
  bool layerPolarityClear = false;
  // Until a format statement arrives the format fields hold the default format, which
  // the first coordinate installs anyway; only an arc without coordinates reads them.
  int coordsDecimals[2] = {3, 3};
  /// coordsInts[0] < 0: no format statement seen yet.
  int coordsInts[2] = {-1, 2};
  bool isAxisSwapped = false;
  bool isOmitLeadingZeroes = true;
  bool isCoordsAbsolute = true;
  bool IsInches = true;
  bool isMirrorAaxis = false;
  bool isMirrorBaxis = false;
  int currentLine = 1;
  APETURE_DRAWING_MODE drawingMode = LINEAR_1X;
  bool isCircular360 = false;
  bool isPolygonFill = false;
  bool isLampOn = false;
  Aperture* lastDrawnApertureSelect = nullptr;
  double lastDrawnX = 0.0;
  double lastDrawnY = 0.0;
  bool isDrawingEnabled = false;
  int warningCount = 0;
  bool isWarnNoApertureSelect = false;
  /// The selected aperture; always an entry of ad_apertures once loadDefaults has run.
  Aperture* apertureSelect = nullptr;
  std::vector<NodeT*> temporaryParameters;
  std::string temporaryNameMacro = "C";
  std::vector<double> variables;
  double X = 0.0;
  double Y = 0.0;
  double oldX = 0.0;
  double oldY = 0.0;
  double I = 0.0;
  double J = 0.0;
  std::list<Aperture> macro_apertures;
  std::list<Aperture> ad_apertures;
  /// Finds apertures in the two lists by D code and by name.
  ApertureIndex apertureIndex;
  StepRpeatBlock repeat;
  bool isPolarityDark = true;
  std::vector<std::string> messages;
  std::ostringstream errorMessage;
  bool isError = false;
  /// The error was the current format's finding that the input is a drill file.
  bool isDrillFile = false;
  /// What the token that stopped a file in the default dialect shows, as the scanner noted
  /// it; and the hint toward --modern that the error then gets.
  FailureHint failureHint;
  ModernHint modernHint = ModernHint::NONE;
  /// The polygons are the holes of a drill file, a layer on no side of the board.
  bool isDrillLayer = false;
  /// The current format's file has met M02.
  bool isEnded = false;
  /// Every feature drawn, one record each, in order of creation until the constructor
  /// numbers and sorts them.
  DrawingList polygons;
  /// Owns every expression node of this reader; nodes never move or die before it.
  std::deque<NodeT> nodeArena;
  /// The records of the open region's contours in creation order (valid while
  /// isPolygonFill): they draw nothing until the region ends and gives them their
  /// outlines. Flashes inside a region append after them.
  std::vector<std::size_t> regionContours;
  /// Without isExactSize, the outlines of regionContours as they are collected, in
  /// unscaled pixels; the last takes the next edge. G37 scales them all.
  std::vector<Polygon> regionOutlines;
  /// With isExactSize, the sub-pixel outlines of regionContours, in the same order.
  std::vector<ExactContour> exactRegionContours;
  /// The polarity of the open region, that of the layer where it began.
  bool isRegionDark = true;
  /// The whole-image turn and axis swap that the current format's IR and AS ask for;
  /// kept across M02 and applied to the finished polygons when the file ends.
  ImageOrientation imageOrientation;
  /// The current format's step and repeat.
  StepAndRepeat stepAndRepeat{objectsForBlocks()};
  /// The current format's aperture transformation and the apertures it makes.
  PlacedApertures placedApertures{PlacedApertures::Reader{
      apertureSelect, ad_apertures, variables, scaleFactor, growSize, isExactSize, warningSink()}};
  /// The current format's block apertures being defined.
  BlockApertures blockApertures{objectsForBlocks()};
  /// What the variants of this reader's block apertures may still copy.
  BlockVariants::Budget blockVariantBudget;
  /// What the current format's attributes say the layer is.
  FileAttributes fileAttributes;
  ObjectCounts objectCounts;

  /// Interprets the whole of `fp_gerb` (which stays open) at `dotsPerInch`, growing
  /// apertures by `growSize` pixels and scaling by the two scale options; `isModern`
  /// reads the current Gerber format; with `exactSize` every feature keeps its true size
  /// (--exact-size).
  Gerber(FILE* fp_gerb, double dotsPerInch, double growSize, double optScaleX, double optScaleY,
         bool isModern = false, bool exactSize = false);
  /// What fills a reader instead of a parsed file, through its aperture and draw commands.
  using Drawing = std::function<void(Gerber&)>;
  /// A reader filled by `draw` (a drill file draws through one); otherwise as above.
  Gerber(const Drawing& draw, double dotsPerInch, double growSize, double optScaleX,
         double optScaleY, bool isModern, bool exactSize);
  Gerber(const Gerber&) = delete;
  Gerber& operator=(const Gerber&) = delete;

  /// Resets the drawing state, the templates and the aperture table (start, and M02).
  void loadDefaults();
  /// Closes the step and repeat left open (at M02 and at the end); a block aperture left
  /// open is an error.
  void closeOpenBlocks();
  /// The current format's end of a file, at M02 (`atM02`) and where the input ends: a
  /// region or a block aperture left open is an error, and an input that ends without
  /// M02 gets a warning.
  void endFile(bool atM02);
  /// Closes the innermost block aperture (AB) and defines its aperture.
  void closeBlockAperture();
  /// Stores "Warning: " + text + " at line " + currentLine, at most 29 per file.
  void warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
  /// warning() for the units that help the reader without knowing its class.
  ReaderWarning warningSink() {
    return [this](const std::string& text) { warning("%s", text.c_str()); };
  }
  /// Pixels per file unit.
  double dotsPerUnit() const { return IsInches ? dotsPerInch : dotsPerInch / 25.4; }
  /// The unit mark: the inch mark or "mm".
  const char* unitText() const { return IsInches ? "\"" : "mm"; }
  /// A new expression node owned by this reader.
  NodeT* newNode(NodeType type, const void* parg1, const void* parg2);

  /// Decodes one coordinate word (sign and digits) into unscaled pixels.
  double getCoordinate(const char* text, int axis, bool is_I_J);
  /// Applies G code `code`: modes, regions, units, quadrant and coordinate modes.
  void process_G_command(int code);
  /// Applies D code `code`: exposure on or off, a flash, or an aperture selection.
  void process_D_command(int code);
  /// Draws what the finished data block asks for.
  void processDataBlock();
  /// Fills `arc` for the segment (oldX, oldY) -> (X, Y) with offsets I, J.
  void calculateArc(Arc& arc);
  /// Defines or redefines aperture `DCode` from temporaryNameMacro and variables.
  void process_AD_block(int DCode);
  /// Appends the current aperture's polygons placed at (x, y) unscaled pixels.
  void flashAperture(double x, double y);

 private:
  /// Size of the selected aperture's shape in unscaled pixels.
  struct ApertureSize {
    double width;
    double height;
  };

  /// Runs `read`, then finishes the polygons; an error stops both and is recorded.
  void interpret(const std::function<void()>& read);
  /// The polygon list as the current format's blocks take objects from it.
  ReaderObjects objectsForBlocks();
  /// Defines the aperture of a closed block: one polygon that places the block.
  void defineBlockAperture(BlockApertures::Closed closed);
  void resetDrawingState();
  void closeExactRegion();
  void keepOpenRegion();
  void addStandardTemplates();
  void defineDefaultAperture();
  void beginRegion();
  void endRegion();
  void addRegionEdge();
  template <class Outline>
  void addRegionEdgeTo(Outline& outline);
  void newRegionContour();
  void startRegionContour();
  void drawTrace(double dX, double dY, double rshift);
  void warnDefaultAperture();
  void checkTraceShape();
  ApertureSize selectedApertureSize() const;
  void drawLinearTrace(double dX, double dY, double rshift, const ApertureSize& size);
  void drawArcTrace(const ApertureSize& size, bool continues);
  void drawExactLinearTrace(bool continues, double rshift, const ApertureSize& size);
  void drawExactRing(const Arc& arc, bool continues, const ApertureSize& size);
  double chordScale() const;
  void addExactFeature(ExactContour contour);
  void chooseQuadrantOffsets(Point S, Point E);
  Polygon newFeaturePolygon() const;
  void addFeature(Polygon&& polygon);
  void scaleToImage(Polygon& polygon) const;
  void endDataBlock();
};
