#include "output/png_file.h"

#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <new>
#include <vector>

#include "fatal_error.h"
#include "numeric.h"

namespace {

// libpng reports errors by a long jump back to the call that set the jump point. Every
// call into it therefore goes through one of the functions below, which set the point,
// hold nothing with a destructor and tell the caller by their result.

extern "C" void jumpOnError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

extern "C" void ignoreWarning(png_structp, png_const_charp) {}

bool writeHeader(png_structp png, png_infop info, std::FILE* stream, const PngSettings& s) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, stream);
  // Rows may be as wide as the image sizes allow.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  const int depth = s.pixels == PngPixels::Bilevel ? 1 : 8;
  const int colour = s.pixels == PngPixels::Rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
  png_set_IHDR(png, info, s.width, s.height, depth, colour, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(png, info, dotsPerMetre(s.xDpi), dotsPerMetre(s.yDpi), PNG_RESOLUTION_METER);
  png_write_info(png, info);
  // Runs are what the rows of boards hold, and zlib's run coding finds them fastest: in
  // rows of bits, where a row that repeats the one above becomes zeros under the Up
  // filter, as StripDeflater codes them, and in grey pictures unfiltered, smaller and in a
  // third of the time of the library's default. A colour pixel repeats three bytes back,
  // out of the run coding's reach: colour pictures are unfiltered at the default level.
  if (s.pixels != PngPixels::Rgb) png_set_compression_strategy(png, Z_RLE);
  png_set_filter(png, PNG_FILTER_TYPE_BASE,
                 s.pixels == PngPixels::Bilevel ? PNG_FILTER_UP : PNG_FILTER_NONE);
  // A set bit is dark, and dark is black: 0 in a grey PNG.
  if (s.pixels == PngPixels::Bilevel) png_set_invert_mono(png);
  return true;
}

bool writeRowPointers(png_structp png, png_bytepp rows, png_uint_32 count) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_rows(png, rows, count);
  return true;
}

bool writeEnd(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_end(png, info);
  return true;
}

}  // namespace

UniqueFile openPngStream(OutputFile& output, const std::string& name) {
  const int fd = output.writerDescriptor();
  // Without a descriptor the output is written in place, opened by name.
  UniqueFile stream(fd >= 0 ? fdopen(fd, "wb") : std::fopen(name.c_str(), "wb"));
  if (!stream && fd >= 0) ::close(fd);
  if (!stream)
    throw FatalError("error creating output file '" + name, FatalError::OUTPUT_NOT_CREATED);
  return stream;
}

std::size_t PngSettings::rowBytes() const {
  switch (pixels) {
    case PngPixels::Bilevel:
      return (std::size_t{width} + 7) / 8;
    case PngPixels::Grey:
      return width;
    case PngPixels::Rgb:
      break;
  }
  return std::size_t{width} * 3;
}

/// The library's write structures, destroyed together.
struct PngFile::Library {
  png_structp png = nullptr;
  png_infop info = nullptr;

  Library() {
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpOnError, ignoreWarning);
    if (png) info = png_create_info_struct(png);
  }
  ~Library() { png_destroy_write_struct(&png, &info); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
};

PngFile::PngFile(OutputFile& output, const PngSettings& settings) : name(output.name()) {
  begin(output, settings);
}

PngFile::PngFile(const std::string& name, const PngSettings& settings)
    : alone(std::make_unique<PendingOutputs>()), name(name) {
  begin(alone->add(name), settings);
}

void PngFile::begin(OutputFile& output, const PngSettings& settings) {
  stream = openPngStream(output, name);
  png = std::make_unique<Library>();
  if (!png->info) throw std::bad_alloc();
  if (!writeHeader(png->png, png->info, stream.get(), settings)) writeFailed();
}

PngFile::~PngFile() = default;

void PngFile::writeRows(const unsigned char* rows, std::uint32_t count, std::size_t stride) {
  std::vector<png_bytep> pointers(count);
  for (std::uint32_t r = 0; r < count; ++r)
    pointers[r] = const_cast<png_bytep>(rows + std::size_t{r} * stride);
  if (!writeRowPointers(png->png, pointers.data(), count)) writeFailed();
}

void PngFile::close() {
  if (!writeEnd(png->png, png->info)) writeFailed();
  png.reset();
  const bool written = std::fflush(stream.get()) == 0 && !std::ferror(stream.get());
  const bool closed = std::fclose(stream.release()) == 0;
  if (!written || !closed) writeFailed();
  if (alone) alone->commit();
}

void PngFile::writeFailed() const {
  throw cannotWrite(name);
}
