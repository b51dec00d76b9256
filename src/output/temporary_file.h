#pragma once

#include <memory>
#include <string>
#include <vector>

#include "output/signal_cleanup.h"
#include "unique_fd.h"

/// The system's directories for temporary files, in the order to try: TMPDIR when it is
/// set, then /tmp.
std::vector<std::string> temporaryDirectories();

/// A read-write file of the process alone, with no name: where the system supports it
/// (O_TMPFILE) it never has one, else it is removed right after it is made. Tries
/// `directories` in turn; an empty descriptor when none takes it.
UniqueFd openUnnamedFile(const std::vector<std::string>& directories);

/// A new read-write file in `directory` that is to take a name there when complete:
/// unnamed until linkInto() where the system allows, else named `.<base>.XXXXXX` and
/// removed by a signal that ends the process, or with the object, until it is let go.
class TemporaryFile {
 public:
  /// Check `isOpen()`: the directory may not take a file.
  TemporaryFile(const std::string& directory, const std::string& base);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool isOpen() const { return static_cast<bool>(fd); }
  /// Why it is not open: the errno of the last attempt.
  int failure() const { return error; }
  int descriptor() const { return fd.get(); }
  /// Moves the file over `target` in its directory (replacing what is there) and flushes
  /// the directory. False when it cannot; the file then stays temporary.
  bool moveOver(const std::string& target);

 private:
  /// Gives an unnamed file a temporary name in the directory.
  bool link();

  std::string directory;
  std::string base;
  UniqueFd fd;
  int error = 0;
  // The name while it has one, held for removal on a signal.
  std::string name;
  std::unique_ptr<SignalCleanup> cleanup;
};
