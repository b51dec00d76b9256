#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "output/strip_sink.h"

/// A sink that keeps nothing: the strips are drawn, watched and dropped, as for a preview
/// of an image that is not written.
class DiscardedImage : public StripSink {
 public:
  bool codesRowsAlone() const override { return true; }
  std::unique_ptr<RowEncoder> newEncoder() const override { return std::make_unique<Nothing>(); }
  void write(unsigned, const unsigned char*, std::size_t) override {}

 private:
  struct Nothing : RowEncoder {
    void encode(const unsigned char*, std::size_t, std::uint32_t,
                std::vector<unsigned char>&) override {}
  };
};
