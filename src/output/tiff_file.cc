#include "output/tiff_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "fatal_error.h"

namespace {

/// Notes what the library's reports say and lets its own handler print them as usual:
/// classic TIFF's 4 GB limit (the library reports the same when it cannot find the end of
/// an output that does not seek, a FIFO, which is no size limit), and a failed allocation,
/// which leaves ENOMEM behind (errno is cleared before each call into the library).
int noteReport(TIFF* tif, void* reports, const char*, const char* fmt, va_list) {
  TiffFile::LibraryReports& noted = *static_cast<TiffFile::LibraryReports*>(reports);
  if (errno == ENOMEM) noted.isOutOfMemory = true;
  if (std::strstr(fmt, "Maximum TIFF file size exceeded") &&
      lseek(TIFFFileno(tif), 0, SEEK_END) >= 0)
    noted.isSizeLimitHit = true;
  return 0;
}

tmsize_t sizeArgument(std::size_t bytes) {
  return bytes > static_cast<std::size_t>(std::numeric_limits<tmsize_t>::max())
             ? -1
             : static_cast<tmsize_t>(bytes);
}

}  // namespace

TiffFile::TiffFile(OutputFile& output, const TiffSettings& settings,
                   const ImageProvenance* provenance)
    : name(output.name()), output(&output) {
  open(output.writerDescriptor(), settings, provenance);
}

TiffFile::TiffFile(const std::string& name, const TiffSettings& settings)
    : name(name), ownOutput(std::make_unique<PendingOutputs>()) {
  output = &ownOutput->add(name);
  open(output->writerDescriptor(), settings, nullptr);
}

TiffFile::TiffFile(int fd, const std::string& name, const TiffSettings& settings) : name(name) {
  open(fd, settings, nullptr);
}

void TiffFile::open(int fd, const TiffSettings& settings, const ImageProvenance* provenance) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, noteReport, &reports);
  // Without a descriptor the output is written in place, opened by name as it always was.
  tif = fd >= 0 ? TIFFFdOpenExt(fd, name.c_str(), settings.writeMode(), options)
                : TIFFOpenExt(name.c_str(), settings.writeMode(), options);
  TIFFOpenOptionsFree(options);
  if (!tif) {
    if (fd >= 0) ::close(fd);
    throw FatalError("error creating output file '" + name, FatalError::OUTPUT_NOT_CREATED);
  }
  setImageTags(tif, settings);
  if (provenance) setProvenanceTags(tif, *provenance);
}

// Reached with an open handle only when the run ends on an error: the handle is released
// without completing the file, which would write (and report a failure) again; the
// temporary file then goes with `output`.
TiffFile::~TiffFile() {
  if (!tif) return;
  TIFFSetMode(tif, O_RDONLY);
  TIFFClose(tif);
}

void TiffFile::writeStrip(unsigned k, const unsigned char* data, std::size_t bytes) {
  // libtiff takes a non-const buffer but only reads it when encoding.
  const tmsize_t size = sizeArgument(bytes);
  errno = 0;
  if (size < 0 || TIFFWriteEncodedStrip(tif, k, const_cast<unsigned char*>(data), size) < 0)
    writeFailed();
}

void TiffFile::writeRawStrip(unsigned k, const unsigned char* data, std::size_t bytes) {
  const tmsize_t size = sizeArgument(bytes);
  errno = 0;
  if (size < 0 || TIFFWriteRawStrip(tif, k, const_cast<unsigned char*>(data), size) < 0)
    writeFailed();
}

void TiffFile::close() {
  // The directory is written only now, so the file is complete only if the flush succeeds.
  errno = 0;
  const bool flushed = TIFFFlush(tif) == 1 && !reports.isSizeLimitHit;
  TIFFClose(tif);
  tif = nullptr;
  if (!flushed) writeFailed();
  if (ownOutput) ownOutput->commit();
}

std::string TiffFile::scratchDirectory() const {
  return output ? output->scratchDirectory() : ".";
}

void TiffFile::writeFailed() const {
  // As a failed allocation anywhere else in the run reports it, on every thread.
  if (reports.isOutOfMemory) throw FatalError("cannot allocate memory");
  if (reports.isSizeLimitHit)
    throw FatalError("output file '" + name +
                     "' exceeds the 4 GB limit of classic TIFF; use --bigtiff");
  throw cannotWrite(name);
}
