#include "output/output_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

/// The permission bits a new file gets from the process' file mode mask.
mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

/// Refuses the output for the reason `error` (an errno). The library's report of it goes
/// first, as when the library itself failed to open the file by name.
[[noreturn]] void refuse(const std::string& name, int error) {
  TIFFErrorExt(nullptr, "TIFFOpen", "%s: %s", name.c_str(), std::strerror(error));
  throw FatalError("error creating output file '" + name, FatalError::OUTPUT_NOT_CREATED);
}

/// Writes `size` bytes at the position of `fd`, or at `offset` when it is not negative.
bool writeAll(int fd, const unsigned char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t put = offset < 0 ? write(fd, data, size) : pwrite(fd, data, size, offset);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
    if (offset >= 0) offset += put;
  }
  return true;
}

}  // namespace

bool namesStandardOutput(const std::string& name) {
  struct stat output;
  struct stat standardOutput;
  return stat(name.c_str(), &output) == 0 && fstat(STDOUT_FILENO, &standardOutput) == 0 &&
         output.st_dev == standardOutput.st_dev && output.st_ino == standardOutput.st_ino;
}

FatalError cannotWrite(const std::string& name) {
  return FatalError("cannot write output file '" + name + "'");
}

OutputFile::OutputFile(const std::string& name) : given(name), target(name), scratch(".") {
  struct stat st;
  const bool exists = stat(name.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    if (!S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode) && !S_ISCHR(st.st_mode)) return;
    UniqueFd stream(open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    const int openError = errno;
    // A socket cannot be opened by name; as standard output it is open already.
    if (!stream && namesStandardOutput(name))
      stream.reset(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
    if (!stream) refuse(given, openError);
    // A device that seeks is written in place, as always.
    if (lseek(stream.get(), 0, SEEK_CUR) >= 0) return;
    destination = std::move(stream);
    isStream = true;
  } else {
    target = followLinks(name);
    scratch = directoryOf(target);
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) refuse(given, errno);
    beside = std::make_unique<TemporaryFile>(scratch, baseNameOf(target));
    if (beside->isOpen()) {
      way = Way::RENAME;
      const int fd = beside->descriptor();
      if (exists) {
        // Giving the file to its owner needs the right to (root has it); without it the
        // new file is the process's, as any file it makes.
        if ((st.st_uid != geteuid() || st.st_gid != getegid()) &&
            fchown(fd, st.st_uid, st.st_gid) != 0) {
        }
        fchmod(fd, st.st_mode & 07777);
      } else {
        fchmod(fd, newFileMode());
      }
      return;
    }
    if (!exists) refuse(given, beside->failure());
    beside.reset();
  }
  way = Way::COPY;
  const std::vector<std::string> directories = temporaryDirectories();
  elsewhere = openUnnamedFile(directories);
  if (!elsewhere) refuse(given, errno);
  scratch = directories.front();
}

OutputFile::~OutputFile() = default;

int OutputFile::writerDescriptor() const {
  if (way == Way::IN_PLACE) return -1;
  const int fd =
      fcntl(way == Way::RENAME ? beside->descriptor() : elsewhere.get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) refuse(given, errno);
  return fd;
}

bool OutputFile::prepare() {
  switch (way) {
    case Way::IN_PLACE:
      return true;
    case Way::RENAME:
      return fsync(beside->descriptor()) == 0;
    case Way::COPY:
      break;
  }
  if (isStream) return true;
  struct stat image;
  if (fstat(elsewhere.get(), &image) != 0) return false;
  destination.reset(open(target.c_str(), O_WRONLY | O_CLOEXEC));
  if (!destination) return false;
  // Checked before the file changes: past the limit or the space, the copy would stop
  // part way through, over the earlier image.
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(image.st_size) > limit.rlim_cur)
    return false;
  return image.st_size == 0 || posix_fallocate(destination.get(), 0, image.st_size) == 0;
}

bool OutputFile::commit() {
  switch (way) {
    case Way::IN_PLACE:
      return true;
    case Way::RENAME:
      return beside->moveOver(target);
    case Way::COPY:
      break;
  }
  return copy();
}

bool OutputFile::copy() {
  std::vector<unsigned char> buffer(std::size_t{1} << 20);
  off_t offset = 0;
  for (;;) {
    const ssize_t got = pread(elsewhere.get(), buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    if (!writeAll(destination.get(), buffer.data(), static_cast<std::size_t>(got),
                  isStream ? -1 : offset))
      return false;
    offset += got;
  }
  return isStream || (ftruncate(destination.get(), offset) == 0 && fsync(destination.get()) == 0);
}
