// What a run does to the file it writes: an output the user protected stays as it is, an
// image reaches the disk before it replaces the earlier one, keeps that one's owner, and
// no run that fails or is ended by a signal leaves a fragment or a temporary file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "output/signal_cleanup.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

const std::string kData = TEST_DATA_DIR;
const char kEarlierImage[] = "an earlier image, not to be lost\n";

bool isRoot() {
  return geteuid() == 0;
}

/// The wrapper that runs the binary as a user without privileges, for whom permission
/// bits hold: the tests run as root here, users do not.
std::string unprivileged() {
  return isRoot() ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
}

/// A directory that the unprivileged user may work in, with the fixture `a.gbr` in it.
struct WorkDir {
  TempDir dir;
  WorkDir() {
    chmod(dir.path().c_str(), 0777);
    dir.write("a.gbr", fixtureText("window_top.gbr"));
  }
  std::string file(const std::string& name) const { return dir.file(name); }
};

// A file the user made read-only is refused as writing it in place would have been,
// though the directory would take a new file; root may write it, as cp would.
TEST(ProtectedOutput, ReadOnlyFileIsRefusedAndKept) {
  WorkDir work;
  work.dir.write("out.tif", kEarlierImage);
  chmod(work.file("out.tif").c_str(), 0444);
  const RunResult r = runPlotrastUnder(unprivileged(), "-p 300 -o out.tif a.gbr", work.dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "plotrast: a.gbr -> out.tif\nerror creating output file 'out.tif\n");
  EXPECT_EQ(r.err, "TIFFOpen: out.tif: Permission denied.\n");
  EXPECT_EQ(slurp(work.file("out.tif")), kEarlierImage);
  EXPECT_EQ(work.dir.names(), (std::vector<std::string>{"a.gbr", "out.tif"}));

  if (!isRoot()) return;
  const RunResult root = runPlotrast("-q -p 300 -o out.tif a.gbr", work.dir.path());
  EXPECT_EQ(root.status, 0) << root.err;
  EXPECT_TRUE(readTiff(work.file("out.tif")).ok);
  EXPECT_EQ(fs::status(work.file("out.tif")).permissions() & fs::perms::mask, fs::perms(0444));
}

/// The system calls of a run that write its file to the disk and move it into place,
/// with the paths of their descriptors; empty when the run cannot be traced.
std::vector<std::string> tracedCalls(const std::string& args, const std::string& cwd) {
  TempDir trace;
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) return {};
  // The leak checker of a sanitizer build cannot run under a tracer.
  const RunResult r = runPlotrastUnder(
      "env ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" strace -f -qq -y -e "
      "trace=fsync,fdatasync,rename,renameat,renameat2 -o '" +
          trace.file("log") + "'",
      args, cwd);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> calls;
  std::ifstream log(trace.file("log"));
  for (std::string line; std::getline(log, line);)
    calls.push_back(std::regex_replace(line, std::regex("^[0-9]+ +"), ""));
  return calls;
}

/// The position of the first of `calls` from `from` on that matches `pattern`.
std::size_t findCall(const std::vector<std::string>& calls, const std::string& pattern,
                     std::size_t from = 0) {
  for (std::size_t i = from; i < calls.size(); ++i)
    if (std::regex_search(calls[i], std::regex(pattern))) return i;
  return calls.size();
}

// The image is on the disk before it takes the output's name, and the directory that
// holds the name after: a crash leaves the old image or the new one, never an empty file.
TEST(ProtectedOutput, ImageIsFlushedBeforeTheRenameAndTheDirectoryAfter) {
  WorkDir work;
  work.dir.write("out.tif", kEarlierImage);
  const std::string dir = fs::canonical(work.dir.path()).string();
  const std::vector<std::string> calls = tracedCalls("-q -p 300 -o out.tif a.gbr", dir);
  if (calls.empty()) GTEST_SKIP() << "strace cannot trace here";
  const std::size_t flushed = findCall(calls, "^fsync\\([0-9]+<" + dir + "/[#.]");
  const std::size_t renamed = findCall(calls, "^rename.*\"out.tif\"\\)", flushed);
  const std::size_t directory = findCall(calls, "^fsync\\([0-9]+<" + dir + ">\\)", renamed);
  EXPECT_LT(directory, calls.size()) << testing::PrintToString(calls);
  EXPECT_TRUE(readTiff(work.file("out.tif")).ok);
}

// Root may give the new file the owner and group of the one it replaces, and does;
// another user's run makes a file of its own, as any new file is.
TEST(ProtectedOutput, ReplacedFileKeepsItsOwnerWhereTheProcessMaySetIt) {
  if (!isRoot()) GTEST_SKIP() << "only root may give a file to another owner";
  WorkDir work;
  work.dir.write("out.tif", kEarlierImage);
  ASSERT_EQ(chown(work.file("out.tif").c_str(), 4242, 4343), 0);
  chmod(work.file("out.tif").c_str(), 0640);
  const RunResult r = runPlotrast("-q -p 300 -o out.tif a.gbr", work.dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat(work.file("out.tif").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4242u);
  EXPECT_EQ(st.st_gid, 4343u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(readTiff(work.file("out.tif")).ok);
}

/// A directory the unprivileged user may not write, holding the fixture and `out.tif`,
/// an earlier image of that user; and a temporary directory of that user's.
struct ClosedDirectory {
  WorkDir work;
  std::string closed = work.file("closed");
  std::string tmp = work.file("tmp");
  ClosedDirectory() {
    fs::create_directory(closed);
    fs::create_directory(tmp);
    chmod(tmp.c_str(), 0777);
    fs::copy_file(work.file("a.gbr"), closed + "/a.gbr");
    std::ofstream(closed + "/out.tif") << kEarlierImage;
    if (isRoot()) chown((closed + "/out.tif").c_str(), 65534, 65534);
    chmod(closed.c_str(), 0555);
  }
  ~ClosedDirectory() { chmod(closed.c_str(), 0755); }
};

// Where no file can be made beside the output, the image is made in TMPDIR and copied over
// the output once complete: the output keeps its inode. A run that fails on the way (here
// at the file size limit) leaves the earlier image; neither leaves anything in TMPDIR.
TEST(ProtectedOutput, OutputInAClosedDirectoryIsCopiedOverOnlyWhenComplete) {
  ClosedDirectory c;
  struct stat before;
  ASSERT_EQ(stat((c.closed + "/out.tif").c_str(), &before), 0);
  const std::string env = "env TMPDIR='" + c.tmp + "' ";
  for (const char* orientation : {"", "--rotate=90"}) {
    SCOPED_TRACE(orientation[0] ? orientation : "not turned");
    // The limit is set before the user changes: that user may not reach the build's
    // folder (a clone in a private directory), though setpriv, run as root, still may.
    const RunResult failed = runPlotrastUnder(
        env + "prlimit --fsize=20000 " + unprivileged(),
        std::string("-q -p 2400 --compression=none ") + orientation + " -o out.tif a.gbr",
        c.closed);
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("plotrast: error: cannot write output file 'out.tif'\n"),
              std::string::npos)
        << failed.err;
    EXPECT_EQ(slurp(c.closed + "/out.tif"), kEarlierImage);
    EXPECT_TRUE(fs::is_empty(c.tmp));
  }
  const RunResult r =
      runPlotrastUnder(env + unprivileged(), "-q -p 300 -o out.tif a.gbr", c.closed);
  EXPECT_EQ(r.status, 0) << r.err;
  const RunResult reference =
      runPlotrast("-q -p 300 -o '" + c.work.file("ref.tif") + "' a.gbr", c.work.dir.path());
  EXPECT_EQ(slurp(c.closed + "/out.tif"), slurp(c.work.file("ref.tif")));
  struct stat after;
  ASSERT_EQ(stat((c.closed + "/out.tif").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_TRUE(fs::is_empty(c.tmp));
  EXPECT_EQ(filesIn(c.closed), (std::vector<std::string>{"a.gbr", "out.tif"}));
}

/// A run of the binary whose standard output is a pipe that is not read: once the pipe is
/// full, the run stands still in its next progress line, in the middle of the image.
class StalledRun {
 public:
  StalledRun(const std::string& cwd, const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    pid = fork();
    if (pid == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      if (chdir(cwd.c_str()) != 0) _exit(127);
      std::vector<char*> argv{const_cast<char*>(PLOTRAST_BINARY)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(PLOTRAST_BINARY, argv.data());
      _exit(127);
    }
    close(fds[1]);
    reader = fds[0];
  }
  ~StalledRun() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (reader >= 0) close(reader);
  }

  /// Waits until the pipe is full and the run has its output open; false after a minute.
  bool waitUntilStalled(const std::string& outputDirectory) {
    const int capacity = fcntl(reader, F_GETPIPE_SZ);
    for (int i = 0; i < 6000; ++i) {
      int queued = 0;
      ioctl(reader, FIONREAD, &queued);
      // Small writes share the pipe's pages, so a full pipe may lack a few bytes.
      if (queued >= capacity - 4096 && holdsFileIn(outputDirectory)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  /// Ends the run with `signal`; returns the signal that ended it, 0 when it exited.
  int end(int signal) {
    kill(pid, signal);
    return waitForEnd();
  }

  /// Closes the pipe, as `head` does once it has read enough.
  int closePipe() {
    close(reader);
    reader = -1;
    return waitForEnd();
  }

 private:
  int waitForEnd() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }

  // A descriptor of the run on a file in `directory`, named or not: its image.
  bool holdsFileIn(const std::string& directory) const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
      const fs::path open = fs::read_symlink(entry.path(), ec);
      if (!ec && open.parent_path() == directory) return true;
    }
    return false;
  }

  pid_t pid = -1;
  int reader = -1;
};

/// A run that is stopped in the middle of writing `out.tif` over an earlier image.
struct Interrupted {
  TempDir dir;
  std::string canonical;
  StalledRun run;
  Interrupted()
      : canonical(fs::canonical(dir.path()).string()),
        run(canonical, {"-v", "-p", "12700", "--strip-rows=1", "-o", "out.tif",
                        kData + "/window_square.gbr"}) {
    dir.write("out.tif", kEarlierImage);
  }
};

// Every signal that ends the process removes its temporary file: the earlier image stays
// and nothing else is left, and the run still ends by that signal. Closing the pipe of
// its progress (`plotrast -v ... | head`) ends it by SIGPIPE the same way.
TEST(ProtectedOutput, SignalThatEndsTheRunLeavesOnlyTheEarlierImage) {
  for (const int signal : SignalCleanup::kSignals) {
    SCOPED_TRACE(strsignal(signal));
    Interrupted interrupted;
    ASSERT_TRUE(interrupted.run.waitUntilStalled(interrupted.canonical));
    const int ended = signal == SIGPIPE ? interrupted.run.closePipe() : interrupted.run.end(signal);
    EXPECT_EQ(ended, signal);
    EXPECT_EQ(interrupted.dir.names(), std::vector<std::string>{"out.tif"});
    EXPECT_EQ(slurp(interrupted.dir.file("out.tif")), kEarlierImage);
  }
}

// An unnamed temporary file leaves nothing even when the process is killed outright.
TEST(ProtectedOutput, KilledRunLeavesNothingWhereFilesCanBeUnnamed) {
  Interrupted interrupted;
  const int unnamed = open(interrupted.canonical.c_str(), O_TMPFILE | O_RDWR, 0600);
  if (unnamed < 0) GTEST_SKIP() << "the file system makes no unnamed files";
  close(unnamed);
  ASSERT_TRUE(interrupted.run.waitUntilStalled(interrupted.canonical));
  EXPECT_EQ(interrupted.run.end(SIGKILL), SIGKILL);
  EXPECT_EQ(interrupted.dir.names(), std::vector<std::string>{"out.tif"});
  EXPECT_EQ(slurp(interrupted.dir.file("out.tif")), kEarlierImage);
}

// The handler removes every named file held at the moment, several at once, and lets go
// of those moved into place.
TEST(ProtectedOutputDeathTest, SignalRemovesEveryFileStillHeld) {
  TempDir dir;
  const std::vector<std::string> held = {dir.write("a", "1"), dir.write("b", "2"),
                                         dir.write("c", "3")};
  const std::string placed = dir.write("placed", "4");
  EXPECT_EXIT(
      {
        std::vector<std::unique_ptr<SignalCleanup>> removals;
        for (const std::string& path : held)
          removals.push_back(std::make_unique<SignalCleanup>(path));
        { const SignalCleanup letGo(placed); }
        raise(SIGUSR2);
      },
      testing::KilledBySignal(SIGUSR2), "");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"placed"});
}

/// Runs the binary with `args` in `cwd` beside the shell command `beside`, which reads
/// what it writes: "|" pipes its standard output into `beside`, "&" runs `beside` at the
/// same time. `out` is what the binary wrote to its standard output when not piped.
RunResult runWith(const std::string& args, const std::string& cwd, const char* join,
                  const std::string& beside) {
  TempDir io;
  const std::string command =
      "cd '" + cwd + "' && { { '" PLOTRAST_BINARY "' " + args + " 2>'" + io.file("err") + "'" +
      (join[0] == '&' ? " >'" + io.file("out") + "'" : "") + "; echo $? >'" + io.file("status") +
      "'; } " + join + " " + beside + "; wait; }";
  const int raw = std::system(command.c_str());
  RunResult r;
  const std::string status = slurp(io.file("status"));
  r.status = WIFEXITED(raw) && !status.empty() ? std::stoi(status) : -1;
  r.out = slurp(io.file("out"));
  r.err = slurp(io.file("err"));
  return r;
}

// Standard output or a FIFO cannot seek: the image is made in a temporary file and copied
// into it. No text may mix into the image: -v and -a are refused, no announcement is
// printed, and the files' messages go to standard error.
TEST(ProtectedOutput, StandardOutputAndFifoGetTheWholeImage) {
  WorkDir work;
  const RunResult reference = runPlotrast("-q -p 300 -o ref.tif a.gbr", work.dir.path());
  ASSERT_EQ(reference.status, 0);
  const std::string image = slurp(work.file("ref.tif"));

  const RunResult piped =
      runWith("-q -p 300 -o /dev/stdout a.gbr", work.dir.path(), "|", "cat > piped.tif");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(slurp(work.file("piped.tif")), image);

  work.dir.write("warn.gbr", fixtureText("cli_warning.gbr"));
  const RunResult warned =
      runWith("-p 300 -o /dev/stdout warn.gbr", work.dir.path(), "|", "cat > warned.tif");
  EXPECT_EQ(warned.status, 0);
  EXPECT_EQ(warned.err, "(warn.gbr) Warning: Aperture D11 has not been defined at line 6\n");
  EXPECT_TRUE(readTiff(work.file("warned.tif")).ok);

  ASSERT_EQ(mkfifo(work.file("fifo").c_str(), 0600), 0);
  const RunResult fifo =
      runWith("-p 300 -o fifo a.gbr", work.dir.path(), "&", "cat fifo > fifo.tif");
  EXPECT_EQ(fifo.status, 0) << fifo.err;
  EXPECT_EQ(fifo.out, "plotrast: a.gbr -> fifo\n");
  EXPECT_EQ(slurp(work.file("fifo.tif")), image);

  for (const char* option : {"-v", "-a"}) {
    const RunResult refused =
        runWith(std::string(option) + " -o /dev/stdout a.gbr", work.dir.path(), "|", "cat >text");
    EXPECT_EQ(refused.status, 1) << option;
    EXPECT_EQ(slurp(work.file("text")), "") << option;
    EXPECT_EQ(refused.err,
              "plotrast: error: -v and -a cannot be used when the image goes to standard output\n")
        << option;
  }
}

}  // namespace
