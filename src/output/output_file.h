#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "fatal_error.h"
#include "output/temporary_file.h"
#include "unique_fd.h"

/// True when `name` is the file that standard output writes (/dev/stdout, or the file or
/// pipe standard output goes to under any name).
bool namesStandardOutput(const std::string& name);

/// The error of an output that could not be written.
FatalError cannotWrite(const std::string& name);

/// One output of the run, written into a temporary file and put in its place only when
/// complete (PendingOutputs), so that a run that fails, or that a signal ends, leaves an
/// earlier file of that name as it was and no partial or temporary file. How, depends on
/// what the name leads to, symbolic links followed:
/// - no file yet, or a regular file in a directory that takes a new file: the temporary is
///   made beside it, unnamed where the system allows, with the permission bits of the
///   file it replaces and, where the process may set them, its owner and group, and
///   renamed over it;
/// - a regular file in a directory that takes none: the temporary is made in the system's
///   temporary directory and copied over the file, once its full size is reserved;
/// - a FIFO, pipe, socket or terminal, which cannot seek: opened at once, and the
///   temporary, made in the system's temporary directory, copied into it;
/// - another device: written in place by name.
/// An existing file that the process may not write is refused, as writing in place would
/// refuse it.
class OutputFile {
 public:
  /// Throws FatalError("error creating output file '" + name, OUTPUT_NOT_CREATED) when
  /// the output cannot be written.
  explicit OutputFile(const std::string& name);
  /// Abandons the image unless commit() has put it in place.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  /// The name as given.
  const std::string& name() const { return given; }
  /// A new descriptor of the temporary file, for the writer, which closes it; -1 when the
  /// output is written in place by name.
  int writerDescriptor() const;
  /// A directory for scratch files: the one the temporary file is in.
  const std::string& scratchDirectory() const { return scratch; }
  /// Everything that can fail short of changing the output, once the image is complete:
  /// the temporary flushed to the disk, or for a copy over a regular file, that file
  /// opened, the file size limit checked and the full size reserved. False on a failure.
  bool prepare();
  /// Puts the prepared image in place. False on a failure.
  bool commit();

 private:
  enum class Way { RENAME, COPY, IN_PLACE };
  bool copy();

  std::string given;
  // The path the name leads to, and its directory.
  std::string target;
  std::string scratch;
  Way way = Way::IN_PLACE;
  std::unique_ptr<TemporaryFile> beside;
  // The temporary of a copy, and what it is copied into: a stream opened at once, or the
  // regular file opened by prepare().
  UniqueFd elsewhere;
  UniqueFd destination;
  bool isStream = false;
};
