#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "image_settings.h"
#include "output/strip_sink.h"
#include "output/tiff_file.h"
#include "output/tiff_settings.h"

/// The strip height for a --strip-rows setting: 0, a negative value or more than the
/// image height give one strip.
std::uint32_t stripRowsFor(int setting, std::uint32_t imageHeight);

/// The settings of the file for an image drawn with `rendered`: turned with the image,
/// with size and resolutions swapped when the axes are and strips that follow
/// `rowsPerStripSetting`.
TiffSettings turnedSettings(TiffSettings rendered, const ImageTransform& transform,
                            int rowsPerStripSetting);

/// The TIFF file of the image, as a sink of output strips. The output's owner puts it in
/// place after close().
class ImageOutput : public StripSink {
 public:
  /// The image of `output`, of `settings` (the output image's); `provenance`, when given,
  /// adds its text tags.
  ImageOutput(OutputFile& output, const TiffSettings& settings,
              const ImageProvenance* provenance = nullptr);

  const TiffSettings& settings() const { return tiff; }
  TiffFile& file() { return tif; }
  /// Encodes strip k here, `bytes` bytes of whole rows; strips arrive in order.
  void writeStrip(unsigned k, const unsigned char* data, std::size_t bytes) {
    tif.writeStrip(k, data, bytes);
  }
  /// Completes the file; a failure throws FatalError.
  void close() { tif.close(); }

  bool codesRowsAlone() const override { return tiff.codesRowsAlone(); }
  std::unique_ptr<RowEncoder> newEncoder() const override;
  void write(unsigned k, const unsigned char* data, std::size_t bytes) override {
    tif.writeRawStrip(k, data, bytes);
  }

 private:
  const TiffSettings tiff;
  TiffFile tif;
};
