#include "read/aperture_transform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "scan/polygon_transform.h"
#include "scan/transparent_holes.h"

bool ApertureTransform::isIdentity() const {
  return !mirrorX && !mirrorY && rotation == 0.0 && scale == 1.0;
}

bool ApertureTransform::operator<(const ApertureTransform& rhs) const {
  return std::tie(mirrorX, mirrorY, rotation, scale) <
         std::tie(rhs.mirrorX, rhs.mirrorY, rhs.rotation, rhs.scale);
}

// In file axes the map is scale x rotation x mirror; the image's axes are the file's
// times the scale factors, with y negated.
PixelTransform ApertureTransform::inImage(const double scaleFactor[2]) const {
  const double radians = rotation * kPi / 180.0;
  const double c = std::cos(radians) * scale;
  const double s = std::sin(radians) * scale;
  const double mx = mirrorX ? -1.0 : 1.0;
  const double my = mirrorY ? -1.0 : 1.0;
  // File axes: [c -s; s c] * diag(mx, my).
  const double fxx = c * mx;
  const double fxy = -s * my;
  const double fyx = s * mx;
  const double fyy = c * my;
  const double sx = scaleFactor[0];
  const double sy = -scaleFactor[1];
  return {fxx, fxy * sx / sy, fyx * sy / sx, fyy};
}

void PlacedApertures::reset() {
  transform = ApertureTransform();
  made.clear();
  store.clear();
  renderings.clear();
  selected = reader.apertureSelect;
}

void PlacedApertures::setTransform(const char* parameter) {
  const char* value = parameter + 2;
  switch (parameter[1]) {
    case 'M':
      transform.mirrorX = std::strchr(value, 'X') != nullptr;
      transform.mirrorY = std::strchr(value, 'Y') != nullptr;
      break;
    case 'R':
      transform.rotation = std::strtod(value, nullptr);
      break;
    default: {
      const double scale = std::strtod(value, nullptr);
      if (scale > 0) {
        transform.scale = scale;
      } else {
        reader.warning(std::string("aperture scale ") + value + " must be above 0, ignored");
      }
      break;
    }
  }
  reader.apertureSelect = placed(selected);
}

void PlacedApertures::select(Aperture* head) {
  selected = head;
  reader.apertureSelect = placed(head);
}

void PlacedApertures::defined(const Aperture* head, int modifierCount, double dotsPerUnit) {
  renderings[head] = {reader.variables, dotsPerUnit, reader.scaleFactor[0], -reader.scaleFactor[1],
                      modifierCount};
  forget(head);
}

void PlacedApertures::redefined(const Aperture* head) {
  renderings.erase(head);
  forget(head);
}

void PlacedApertures::forget(const Aperture* head) {
  for (auto it = made.begin(); it != made.end();) {
    it = it->first.first == head ? made.erase(it) : std::next(it);
  }
  if (selected == head) reader.apertureSelect = placed(selected);
}

Aperture* PlacedApertures::placed(Aperture* head) {
  // The default aperture stands in for an undefined one and is never transformed.
  if (!head || head == &reader.ad_apertures.front()) return head;
  bool isComposite = false;
  for (const Aperture* part = head; part && !isComposite; part = part->composite)
    isComposite = hasTransparentParts(part->polygons);
  if (transform.isIdentity() && !isComposite) return head;

  const auto key = std::make_pair(static_cast<const Aperture*>(head), transform);
  if (auto found = made.find(key); found != made.end()) return found->second;
  DrawingList parts = scaledParts(head);
  Aperture& a = store.emplace_back(*head);
  a.composite = nullptr;
  // What an --exact-size trace sweeps is transformed as the shape is; a mirror leaves a
  // circle and a rectangle as they are.
  a.traceWidth *= transform.scale;
  a.traceHeight *= transform.scale;
  a.traceRotation += transform.rotation * kPi / 180;
  a.polygons.clear();
  // The scale is in the parts already; mirror and rotation map them.
  ApertureTransform turn = transform;
  turn.scale = 1.0;
  if (turn.isIdentity()) {
    a.polygons = std::move(parts);
  } else {
    PolygonTransformer map(turn.inImage(reader.scaleFactor));
    for (const DrawRecord& p : parts) a.polygons.push_back(map(p));
  }
  if (isComposite) a.polygons = {compositeShape(a.polygons)};
  made.emplace(key, &a);
  return &a;
}

// Every length of an aperture is its modifier times the pixels per unit, so rendering at
// scaled pixels per unit is the aperture scaled; the grow size, a property of the image,
// stays. Block apertures have no rendering: their outlines are mapped.
DrawingList PlacedApertures::scaledParts(const Aperture* head) const {
  DrawingList parts;
  const auto found = renderings.find(head);
  if (transform.scale == 1.0 || found == renderings.end()) {
    for (const Aperture* part = head; part; part = part->composite)
      parts.insert(parts.end(), part->polygons.begin(), part->polygons.end());
    if (transform.scale == 1.0) return parts;
    PolygonTransformer map(
        ApertureTransform{false, false, 0.0, transform.scale}.inImage(reader.scaleFactor));
    for (DrawRecord& p : parts) p = map(p);
    return parts;
  }
  const Rendering& r = found->second;
  // The modifier trees read the reader's variables.
  std::vector<double> current = std::move(reader.variables);
  reader.variables = r.variables;
  try {
    for (const Aperture* part = head; part; part = part->composite) {
      Aperture scaled = *part;
      scaled.composite = nullptr;
      scaled.polygons.clear();
      const double dpu = r.dotsPerUnit * transform.scale;
      if (reader.isExactSize) {
        scaled.renderExactSize(dpu, reader.growSize, r.scaleX, r.scaleY, r.modifierCount, true);
      } else {
        scaled.render(dpu, reader.growSize, r.scaleX, r.scaleY, r.modifierCount, true);
      }
      parts.insert(parts.end(), std::make_move_iterator(scaled.polygons.begin()),
                   std::make_move_iterator(scaled.polygons.end()));
    }
  } catch (...) {
    reader.variables = std::move(current);
    throw;
  }
  reader.variables = std::move(current);
  return parts;
}
