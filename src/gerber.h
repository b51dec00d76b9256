#pragma once

#include <complex>
#include <cstdio>
#include <deque>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "apertures.h"
#include "input_error.h"
#include "polygon.h"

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
  Point center;
  Point stopped;
  double radius;
  double start;
  double end;
  bool isTooSmall;
};
using Arc = T_Arc;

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
  double coordPrevious[2];
  double scaleFactor[2];
  double imageOffsetPixels[2];
  bool layerPolarityClear;
  int coordsDecimals[2];
  int coordsInts[2];
  bool isAxisSwapped;
  bool isOmitLeadingZeroes;
  bool isCoordsAbsolute;
  bool IsInches;
  bool isMirrorAaxis;
  bool isMirrorBaxis;
  int currentLine;
  APETURE_DRAWING_MODE drawingMode;
  bool isCircular360;
  bool isPolygonFill;
  bool isLampOn;
  Aperture* lastDrawnApertureSelect;
  double lastDrawnX;
  double lastDrawnY;
  bool isDrawingEnabled;
  int warningCount;
  bool isWarnNoApertureSelect;
  Aperture* apertureSelect;
  std::vector<NodeT*> temporaryParameters;
  std::string temporaryNameMacro;
  std::vector<double> variables;
  double X;
  double Y;
  double oldX;
  double oldY;
  double I;
  double J;
  std::list<Aperture> macro_apertures;
  std::list<Aperture> ad_apertures;
  StepRpeatBlock repeat;
  bool isPolarityDark;
  std::vector<std::string> messages;
  std::ostringstream errorMessage;
  bool isError;
  std::list<Polygon> polygons;
  /// Owns every expression node of this reader; nodes never move or die before it.
  std::deque<NodeT> nodeArena;

  /// Interprets the whole of `fp_gerb` (which stays open) at `dotsPerInch`, growing
  /// apertures by `growSize` pixels and scaling by the two scale options.
  Gerber(FILE* fp_gerb, double dotsPerInch, double growSize, double optScaleX,
         double optScaleY);
  Gerber(const Gerber&) = delete;
  Gerber& operator=(const Gerber&) = delete;

  /// Resets the drawing state, the templates and the aperture table (start, and M02).
  void loadDefaults();
  /// Stores "Warning: " + text + " at line " + currentLine, at most 29 per file.
  void warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
  /// Pixels per file unit.
  double dotsPerUnit() const { return IsInches ? dotsPerInch : dotsPerInch / 25.4; }
  /// The unit mark: the inch mark or "mm".
  const char* unitText() const { return IsInches ? "\"" : "mm"; }
  /// A new expression node owned by this reader.
  NodeT* newNode(NodeType type, const void* parg1, const void* parg2);

  /// Decodes one coordinate word (sign and digits) into unscaled pixels.
  double getCoordinate(const char* text, int axis, bool is_I_J);
  void process_G_command(int code);
  void process_D_command(int code);
  /// Draws what the finished data block asks for.
  void processDataBlock();
  /// Fills `arc` for the segment (oldX, oldY) -> (X, Y) with offsets I, J.
  void calculateArc(Arc& arc);
  /// Defines or redefines aperture `DCode` from temporaryNameMacro and variables.
  void process_AD_block(int DCode);
  /// Appends the current aperture's polygons placed at (x, y) unscaled pixels.
  void flashAperture(double x, double y);
};
