#pragma once

#include <memory>
#include <string>
#include <vector>

#include "input_error.h"
#include "read/block_variants.h"
#include "scan/drawing_list.h"

/// Kind of a macro-modifier expression node; the values are fixed.
enum NodeType { VAR = 0, CONSTANT = 1, OPMUL = 2, OPDIV = 3, OPADD = 4, OPSUB = 5, OPNEG = 6 };

/// A node of a macro-modifier expression tree. Trees are never changed after they are
/// built and are shared by templates and apertures; the reader's node arena owns them.
class NodeT {
 public:
  NodeType type;
  union {
    const NodeT* node;
    double value;
    int varID;
  } arg1;
  union {
    const std::vector<double>* variables;
    const NodeT* node;
  } arg2;

  /// VAR: parg1 -> int (zero-based index), parg2 -> the variables array.
  /// CONSTANT: parg1 -> double. Binary kinds: left and right operand nodes.
  /// OPNEG: parg1 -> operand node, parg2 none.
  NodeT(NodeType type, const void* parg1, const void* parg2);

  /// The value of the tree, computed afresh. Throws InputError for an unassigned
  /// variable or a zero divisor; operands are evaluated left first, except that a
  /// divisor is evaluated (and checked) before its dividend.
  double evaluate() const;
};

/// Kind of a primitive: the standard shapes use their letters, macro primitives their
/// Gerber primitive numbers. A primitive field may hold any other number (invalid).
enum PRIMITIVE {
  STANDARD_CIRCLE = 67,
  STANDARD_RECTANGLE = 82,
  STANDARD_ORBROUND = 79,
  STANDARD_POLYGON = 80,
  /// The comment primitive, which draws nothing: a macro of comments only has one.
  SPECIAL_COMMENT = 0,
  SPECIAL_CIRCLE = 1,
  SPECIAL_LINE_VECTOR = 2,
  SPECIAL_LINE_VECTOR2 = 20,
  SPECIAL_LINE_CENTER = 21,
  SPECIAL_LINE_LOLEFT = 22,
  SPECIAL_OUTLINE = 4,
  SPECIAL_POLYGON = 5,
  SPECIAL_MOIRE = 6,
  SPECIAL_THERMAL = 7,
  PRIMITIVE_INVALID = -1
};

/// One primitive of a macro (a template) or of a defined aperture (an instance).
class Aperture {
 public:
  PRIMITIVE primitive;
  /// Next primitive of the same composite aperture; none for the last and in templates.
  Aperture* composite;
  int linenum_at_definition;
  /// Declared, never read: the grow size reaches render() as an argument.
  double grow_size;
  std::vector<NodeT*> parameter;
  int DCode;
  std::string nameMacro;
  /// The rendered, prescanned shapes of the primitive, which flashes place.
  DrawingList polygons;
  /// For a block aperture of the current format, the block its one polygon places and the
  /// variants of it that flashes at fractions of a pixel place.
  std::shared_ptr<const BlockVariants> blockVariants;
  /// What flashShapeOf made for the chain from this head, which alone reads it. A copy or
  /// an assignment starts without it: its chain is another one.
  struct FlashShapeCache {
    FlashShapeCache() = default;
    FlashShapeCache(const FlashShapeCache&) {}
    FlashShapeCache& operator=(const FlashShapeCache&) {
      isMade = false;
      shape = DrawRecord();
      return *this;
    }
    bool isMade = false;
    /// The merged shape; one that draws nothing when the chain cannot be merged.
    DrawRecord shape;
  } flashShape;
  /// The true size of a circle or rectangle in aperture pixels, which --exact-size
  /// traces sweep; set by renderExactSize.
  double traceWidth;
  double traceHeight;
  /// The turn of that rectangle in radians, counter-clockwise (the current format's LR).
  double traceRotation;

  Aperture();

  /// The name of the primitive kind used in messages ("standard circle", ...).
  const char* rs274x_name() const;
  /// The value of modifier `idx` (zero-based). Throws "modifier expected at position n"
  /// when absent; extends expression errors with " at parameter n".
  double getParameter(int idx) const;
  /// Appends the rendered, scaled and prescanned polygons of this primitive; `isModern`
  /// turns every macro primitive about the macro origin, as the current format does.
  void render(double dots_per_unit, double grow_size, double scaleX, double scaleY,
              int ADmodifierCount, bool isModern = false);
  /// As render, with every shape at its true size, drawn by centre sampling.
  void renderExactSize(double dots_per_unit, double grow_size, double scaleX, double scaleY,
                       int ADmodifierCount, bool isModern = false);
};

/// True when the hole among `modifiers` (file units) of the standard shape `primitive`
/// covers the whole shape, which a transparent hole then leaves with nothing to draw.
bool holeCoversShape(PRIMITIVE primitive, const std::vector<double>& modifiers);

/// The merged shape a flash of the aperture chain from `head` places, made once and kept
/// in `head.flashShape`; none when a record of the chain is clear or not prescanned, or
/// fewer than two draw something.
const DrawRecord* flashShapeOf(Aperture& head);
