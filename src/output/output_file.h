#pragma once

#include <string>

/// Where the image file is written. An output that is a regular file, or that does not
/// exist yet, is written under a temporary name in the directory of its resolved path
/// (symbolic links followed) and renamed over that path by commit(), keeping an existing
/// file's permission bits, so a failed run leaves an earlier file untouched and no partial
/// one. An existing output that is not a regular file (a device, a FIFO) is written in
/// place, and so is any output whose directory takes no temporary file.
class OutputFile {
 public:
  explicit OutputFile(const std::string& name);
  /// Removes the temporary file unless commit() has moved it into place.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  /// The open temporary file, or -1 when the output is written in place by name. The
  /// descriptor is handed over: whoever takes it closes it.
  int takeDescriptor();
  /// A directory on the file system of the output, for scratch files.
  const std::string& directory() const { return dir; }
  /// Moves the completed temporary file over the output (nothing to do when written in
  /// place). False when it cannot; the temporary is removed with the object.
  bool commit();

 private:
  std::string target;
  std::string dir;
  std::string temporary;
  int fd = -1;
};
