#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

namespace {

/// The path a name stands for once symbolic links in its last component are followed,
/// so the file that is replaced is the one the link points to, not the link.
std::string followLinks(std::string path) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> link(PATH_MAX + 1);
    const ssize_t n = readlink(path.c_str(), link.data(), PATH_MAX);
    if (n < 0) return path;
    const std::string to(link.data(), static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    path = (to[0] == '/' || slash == std::string::npos) ? to : path.substr(0, slash + 1) + to;
  }
  return path;
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// The permission bits a new file gets from the process' file mode mask.
mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(const std::string& name) : target(followLinks(name)) {
  dir = directoryOf(target);
  struct stat st;
  const bool exists = stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return;
  std::string pattern = dir + "/." + baseNameOf(target) + ".XXXXXX";
  fd = mkstemp(pattern.data());
  if (fd < 0) return;
  temporary = pattern;
  fchmod(fd, exists ? (st.st_mode & 07777) : newFileMode());
}

OutputFile::~OutputFile() {
  if (fd >= 0) ::close(fd);
  if (!temporary.empty()) unlink(temporary.c_str());
}

int OutputFile::takeDescriptor() {
  const int taken = fd;
  fd = -1;
  return taken;
}

bool OutputFile::commit() {
  if (temporary.empty()) return true;
  const bool moved = std::rename(temporary.c_str(), target.c_str()) == 0;
  if (moved) temporary.clear();
  return moved;
}
