#include "output/temporary_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// An unnamed file is linked into place through its /proc entry, which any user may do;
// without /proc it could not be, so a named file is made from the start.
bool canLinkUnnamed() {
  return access("/proc/self/fd", X_OK) == 0;
}

UniqueFd openUnnamedIn(const std::string& directory) {
  return UniqueFd(open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
}

/// Six random letters and digits.
std::string randomSuffix() {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    static unsigned counter = 0;
    bytes[0] = static_cast<unsigned char>(getpid());
    bytes[1] = static_cast<unsigned char>(++counter);
  }
  std::string suffix;
  for (const unsigned char b : bytes) suffix += kAlphabet[b % (sizeof kAlphabet - 1)];
  return suffix;
}

/// Makes a new name `.<base>.XXXXXX` in `directory` with `make`, which creates the file
/// under the name it is given, failing with EEXIST when the name is taken. The name is
/// held for removal on a signal from before the file exists, so no moment is left where a
/// signal would leave it behind. Returns the name, or nothing when `make` fails otherwise.
template <class Make>
std::string makeNamed(const std::string& directory, const std::string& base, Make make,
                      std::unique_ptr<SignalCleanup>& held) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = directory + "/." + base + "." + randomSuffix();
    auto removal = std::make_unique<SignalCleanup>(candidate);
    if (make(candidate)) {
      held = std::move(removal);
      return candidate;
    }
    if (errno != EEXIST) break;
  }
  return "";
}

/// A new file in `directory`, named as makeNamed() names it.
UniqueFd openNamedIn(const std::string& directory, const std::string& base, std::string& name,
                     std::unique_ptr<SignalCleanup>& held) {
  UniqueFd fd;
  name = makeNamed(
      directory, base,
      [&](const std::string& candidate) {
        fd.reset(open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        return static_cast<bool>(fd);
      },
      held);
  return fd;
}

void flushDirectory(const std::string& directory) {
  const UniqueFd dir(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The file is in place already; a directory that cannot be flushed (some file systems
  // refuse it) leaves it there, only less sure to survive a crash.
  if (dir) fsync(dir.get());
}

}  // namespace

std::vector<std::string> temporaryDirectories() {
  std::vector<std::string> directories;
  const char* tmp = std::getenv("TMPDIR");
  if (tmp && *tmp) directories.emplace_back(tmp);
  directories.emplace_back("/tmp");
  return directories;
}

UniqueFd openUnnamedFile(const std::vector<std::string>& directories) {
  for (const std::string& directory : directories) {
    if (UniqueFd fd = openUnnamedIn(directory)) return fd;
    std::string name;
    std::unique_ptr<SignalCleanup> held;
    if (UniqueFd fd = openNamedIn(directory, "plotrast", name, held)) {
      unlink(name.c_str());
      return fd;
    }
  }
  return UniqueFd();
}

TemporaryFile::TemporaryFile(const std::string& directory, const std::string& base)
    : directory(directory), base(base) {
  if (canLinkUnnamed()) fd = openUnnamedIn(directory);
  if (!fd) fd = openNamedIn(directory, base, name, cleanup);
  if (!fd) error = errno;
}

TemporaryFile::~TemporaryFile() {
  if (!name.empty()) unlink(name.c_str());
}

bool TemporaryFile::link() {
  const std::string from = "/proc/self/fd/" + std::to_string(fd.get());
  name = makeNamed(
      directory, base,
      [&](const std::string& candidate) {
        return linkat(AT_FDCWD, from.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0;
      },
      cleanup);
  return !name.empty();
}

bool TemporaryFile::moveOver(const std::string& target) {
  if (name.empty() && !link()) return false;
  if (std::rename(name.c_str(), target.c_str()) != 0) return false;
  name.clear();
  cleanup.reset();
  flushDirectory(directory);
  return true;
}
