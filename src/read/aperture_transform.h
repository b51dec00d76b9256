#pragma once

#include <list>
#include <map>
#include <utility>
#include <vector>

#include "geometry/pixel_transform.h"
#include "read/apertures.h"
#include "reader_warning.h"

/// The aperture transformation of the current format, set by LM, LR and LS: mirror,
/// then rotation, then scale, about the flash point.
struct ApertureTransform {
  bool mirrorX = false;   ///< x -> -x
  bool mirrorY = false;   ///< y -> -y
  double rotation = 0.0;  ///< degrees, counter-clockwise
  double scale = 1.0;

  bool isIdentity() const;
  bool operator<(const ApertureTransform& rhs) const;
  /// The same map in image pixels of the scale factors `scaleFactor` (y down).
  PixelTransform inImage(const double scaleFactor[2]) const;
};

/// The apertures that flashes and traces use in the current format: the selected one
/// transformed by LM, LR and LS, and with transparent holes flashed as one composite
/// shape. Each is made once per aperture and transformation and then reused.
class PlacedApertures {
 public:
  /// What placed apertures read and write of the reader.
  struct Reader {
    /// The selected aperture: set to the placed form of the one selected.
    Aperture*& apertureSelect;
    /// The aperture table, whose first entry (the default aperture) is never transformed.
    const std::list<Aperture>& ad_apertures;
    /// What the modifier trees read.
    std::vector<double>& variables;
    const double (&scaleFactor)[2];
    double growSize;
    bool isExactSize;
    ReaderWarning warning;
  };

  explicit PlacedApertures(Reader reader) : reader(std::move(reader)) {}

  /// Forgets every made aperture and the transformation (the table was emptied).
  void reset();
  /// Applies an LM, LR or LS parameter ("LMXY", "LR45", "LS0.5") and reselects.
  void setTransform(const char* parameter);
  /// Selects `head` of the table: the reader's apertureSelect becomes its placed form.
  void select(Aperture* head);
  /// `head` has been rendered anew from the reader's modifiers and settings now, at
  /// `dotsPerUnit`: they are kept, so that a scaled form is rendered at its scaled size
  /// instead of having its outline stretched, and its placed forms are made again when
  /// next used.
  void defined(const Aperture* head, int modifierCount, double dotsPerUnit);
  /// `head` has been defined anew without a rendering (a block aperture).
  void redefined(const Aperture* head);

 private:
  /// What an aperture was rendered from.
  struct Rendering {
    std::vector<double> variables;
    double dotsPerUnit;
    double scaleX;
    double scaleY;
    int modifierCount;
  };

  Aperture* placed(Aperture* head);
  /// Drops the placed forms of `head` and reselects.
  void forget(const Aperture* head);
  /// The polygons of the chain from `head`, rendered at `transform.scale` when it can be.
  DrawingList scaledParts(const Aperture* head) const;

  Reader reader;
  ApertureTransform transform;
  Aperture* selected = nullptr;
  std::map<std::pair<const Aperture*, ApertureTransform>, Aperture*> made;
  std::list<Aperture> store;
  std::map<const Aperture*, Rendering> renderings;
};
