#include "bitmap.h"

// Stub: filled in by the raster output work.
unsigned char nbitsTable[256];
void fillNbitsTable() {}
void StripBuffer::allocate(std::uint32_t, std::uint32_t) {}
void StripBuffer::fill(unsigned char) {}
void StripBuffer::horizontalLine(int, int, int, bool) {}
std::uint64_t StripBuffer::countDarkPixels(unsigned) const { return 0; }
TiffFile::TiffFile(const std::string& name, std::uint32_t, std::uint32_t, double, std::uint32_t)
    : name(name) {}
TiffFile::~TiffFile() {}
void TiffFile::writeStrip(unsigned, const unsigned char*, std::size_t) {}
void TiffFile::close() {}
