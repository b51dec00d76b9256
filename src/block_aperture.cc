#include "block_aperture.h"

#include <iterator>
#include <list>

#include "gerber.h"
#include "object_block.h"

void BlockApertures::open(Gerber& g, int DCode) {
  opened.push_back({DCode, g.polygons.size()});
}

void BlockApertures::close(Gerber& g) {
  if (opened.empty()) {
    g.warning("AB closes no block aperture");
    return;
  }
  const Opened b = opened.back();
  opened.pop_back();
  // A region left open would go on adding to a contour of the finished block.
  if (g.isPolygonFill) g.process_G_command(37);
  std::list<Polygon> objects;
  if (b.firstObject < g.polygons.size()) {
    objects.splice(
        objects.end(), g.polygons,
        std::prev(g.polygons.end(), static_cast<long>(g.polygons.size() - b.firstObject)),
        g.polygons.end());
  }
  const std::shared_ptr<const ObjectBlock> block = finishBlock(std::move(objects));

  Aperture* arp = g.apertureIndex.firstDefined(g.ad_apertures, b.DCode);
  if (!arp) arp = &g.ad_apertures.emplace_back();
  *arp = Aperture();
  arp->DCode = b.DCode;
  arp->linenum_at_definition = g.currentLine;
  // The block's origin is the file's origin, which the image offset moved with every
  // coordinate of the block.
  Polygon& placement = arp->polygons.emplace_back();
  if (block) {
    placement = placedCopy(block, -roundHalfUp(g.imageOffsetPixels[0] * g.scaleFactor[0]),
                           roundHalfUp(g.imageOffsetPixels[1] * g.scaleFactor[1]));
  }
  g.placedApertures.redefined(g, arp);
}

void BlockApertures::closeAll(Gerber& g) {
  while (!opened.empty()) close(g);
}
