#include "output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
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

// The temporary file being written, for the handler of the signals that end a run: an
// interrupted run leaves no partial file either. One output is written at a time.
char pendingTemporary[PATH_MAX + 1];
volatile std::sig_atomic_t isPending = 0;

extern "C" void removePendingAndEnd(int signal) {
  if (isPending) unlink(pendingTemporary);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

/// Has the signals that end a run by default remove `temporary` first; signals the
/// caller ignores (nohup) stay ignored.
void removeOnSignals(const std::string& temporary) {
  if (temporary.size() >= sizeof pendingTemporary) return;
  std::memcpy(pendingTemporary, temporary.c_str(), temporary.size() + 1);
  isPending = 1;
  for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
    struct sigaction action {};
    sigaction(signal, nullptr, &action);
    if (action.sa_handler != SIG_DFL) continue;
    action.sa_handler = removePendingAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(signal, &action, nullptr);
  }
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
  removeOnSignals(temporary);
  fchmod(fd, exists ? (st.st_mode & 07777) : newFileMode());
}

OutputFile::~OutputFile() {
  if (fd >= 0) ::close(fd);
  isPending = 0;
  if (!temporary.empty()) unlink(temporary.c_str());
}

int OutputFile::takeDescriptor() {
  const int taken = fd;
  fd = -1;
  return taken;
}

bool OutputFile::commit() {
  if (temporary.empty()) return true;
  isPending = 0;
  const bool moved = std::rename(temporary.c_str(), target.c_str()) == 0;
  if (moved) temporary.clear();
  return moved;
}
