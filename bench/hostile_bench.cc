// Cost of hostile inputs: for each kind of input that once took quadratic time or memory,
// writes a file of it at two sizes, runs the plotrast binary on both and prints the times,
// their ratio and the peak memory. A linear cost gives a time ratio close to the size ratio
// (8 for the default sizes), a quadratic one its square. The status is plotrast's exit
// status: the arcs make an image too large to write and end with 1.
//
// How to run (Release build):
//   cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release && cmake --build build-rel -j4
//   build-rel/plotrast_hostile_bench                      # every input, 1 MB and 8 MB
//   build-rel/plotrast_hostile_bench comment arcs         # some inputs
//   build-rel/plotrast_hostile_bench --small=65536 --large=524288 apertures
//   build-rel/plotrast_hostile_bench --plotrast=/path/to/plotrast
//   build-rel/plotrast_hostile_bench --modern               # read in the current format
// Each run is limited to --cpu=SECONDS of processor time (default 600) and --memory=MB of
// address space (default 4096), so a slow program is reported instead of waiting for it.

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

const char kHeader[] = "%FSLAX46Y46*%\n%MOMM*%\n";

/// Appends `unit(i)` for i = 0, 1, ... while `out` is shorter than `bytes`.
void repeat(std::string& out, std::size_t bytes, const std::function<std::string(long)>& unit) {
  for (long i = 0; out.size() < bytes; ++i) out += unit(i);
}

/// One comment of the whole size.
std::string longComment(std::size_t bytes) {
  std::string g = std::string(kHeader) + "%ADD10C,0.1*%\nD10*\nG04 ";
  g.append(bytes > g.size() ? bytes - g.size() : 0, 'x');
  return g + "*\nX0Y0D03*\nM02*\n";
}

/// A macro whose name takes the whole size, defined and used once.
std::string longName(std::size_t bytes) {
  const std::string name = "N" + std::string(bytes / 2, 'a');
  return std::string(kHeader) + "%AM" + name + "*1,1,0.1,0,0*%\n%ADD10" + name +
         "*%\nD10*\nX0Y0D03*\nM02*\n";
}

/// A modifier of the whole size: 0.000...01.
std::string longNumber(std::size_t bytes) {
  return std::string(kHeader) + "%ADD10C,0." + std::string(bytes, '0') +
         "1*%\nD10*\nX0Y0D03*\nM02*\n";
}

/// Aperture definitions, each of a new D code; the last one is flashed.
std::string manyApertures(std::size_t bytes) {
  std::string g = kHeader;
  long last = 10;
  repeat(g, bytes, [&](long i) {
    last = 10 + i;
    return "%ADD" + std::to_string(last) + "C,0.1*%\n";
  });
  return g + "D" + std::to_string(last) + "*\nX0Y0D03*\nM02*\n";
}

/// Full circles of a radius far beyond the pixel range, starting far beyond it too, so
/// that every chord point saturates. Their image is too large to write: the run ends with
/// status 1 after reading them.
std::string absurdArcs(std::size_t bytes) {
  std::string g = "%FSLAX90Y90*%\n%MOIN*%\n%ADD10C,0.01*%\nD10*\nG75*\nG03*\nX999999999Y0D02*\n";
  repeat(g, bytes, [](long) { return std::string("X999999999Y0I99999999D01*\n"); });
  return g + "M02*\n";
}

/// A region whose teeth all start on the same row.
std::string sawtoothRegion(std::size_t bytes) {
  std::string g = std::string(kHeader) + "G36*\nX0Y0D02*\n";
  long x = 0;
  repeat(g, bytes, [&](long) {
    x += 10000;  // 0.01 mm
    std::string tooth = "X" + std::to_string(x) + "Y100000D01*\n";
    x += 10000;
    return tooth + "X" + std::to_string(x) + "Y0D01*\n";
  });
  return g + "X" + std::to_string(x) + "Y-100000D01*\nX0Y-100000D01*\nX0Y0D01*\nG37*\nM02*\n";
}

/// Flashes of a macro of 100 discs on a grid of 0.2 mm.
std::string manyFlashes(std::size_t bytes) {
  std::string g = std::string(kHeader) + "%AMHUNDRED*";
  for (int i = 0; i < 100; ++i)
    g += "1,1,0.02," + std::to_string(i % 10 * 0.015) + "," + std::to_string(i / 10 * 0.015) + "*";
  g += "%\n%ADD10HUNDRED*%\nD10*\n";
  const long perRow = 2000;
  repeat(g, bytes, [&](long i) {
    return "X" + std::to_string(i % perRow * 200000) + "Y" + std::to_string(i / perRow * 200000) +
           "D03*\n";
  });
  return g + "M02*\n";
}

struct Input {
  const char* name;
  std::string (*make)(std::size_t bytes);
};

const Input kInputs[] = {
    {"comment", longComment},     {"name", longName},   {"number", longNumber},
    {"apertures", manyApertures}, {"arcs", absurdArcs}, {"sawtooth", sawtoothRegion},
    {"flashes", manyFlashes},
};

struct Outcome {
  bool finished = false;  // not ended by a signal
  int status = 0;
  double seconds = 0;
  long peakKilobytes = 0;
  std::string failure;
};

/// Runs plotrast on `gerber`, with the option `mode` unless it is empty, writing the image
/// to `tiff`, under the CPU and memory limits.
Outcome runPlotrast(const std::string& plotrast, const std::string& mode, const std::string& gerber,
                    const std::string& tiff, long cpuSeconds, long memoryMegabytes) {
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit cpu{static_cast<rlim_t>(cpuSeconds), static_cast<rlim_t>(cpuSeconds)};
    const rlimit memory{static_cast<rlim_t>(memoryMegabytes) << 20,
                        static_cast<rlim_t>(memoryMegabytes) << 20};
    setrlimit(RLIMIT_CPU, &cpu);
    setrlimit(RLIMIT_AS, &memory);
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
      _exit(127);
    if (mode.empty())
      execl(plotrast.c_str(), plotrast.c_str(), "-q", "-o", tiff.c_str(), gerber.c_str(),
            static_cast<char*>(nullptr));
    else
      execl(plotrast.c_str(), plotrast.c_str(), mode.c_str(), "-q", "-o", tiff.c_str(),
            gerber.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Outcome o;
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  o.peakKilobytes = usage.ru_maxrss;
  if (WIFSIGNALED(status)) {
    o.failure = WTERMSIG(status) == SIGXCPU ? "out of time" : strsignal(WTERMSIG(status));
  } else {
    o.finished = true;
    o.status = WEXITSTATUS(status);
  }
  return o;
}

std::string describe(const Outcome& o) {
  char text[64];
  if (!o.finished)
    std::snprintf(text, sizeof text, "%8.2f s %s", o.seconds, o.failure.c_str());
  else
    std::snprintf(text, sizeof text, "%8.2f s %6ld MB %d", o.seconds, o.peakKilobytes / 1024,
                  o.status);
  return text;
}

bool readNumberOption(const char* arg, const char* name, long& value) {
  const std::size_t length = std::strlen(name);
  if (std::strncmp(arg, name, length) != 0 || arg[length] != '=') return false;
  value = std::strtol(arg + length + 1, nullptr, 10);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::string plotrast = (fs::path(argv[0]).parent_path() / "plotrast").string();
  long small = 1 << 20;
  long large = 8 << 20;
  long cpuSeconds = 600;
  long memoryMegabytes = 4096;
  std::vector<std::string> chosen;
  std::string mode;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--modern") == 0)
      mode = arg;
    else if (std::strncmp(arg, "--plotrast=", 11) == 0)
      plotrast = arg + 11;
    else if (!readNumberOption(arg, "--small", small) && !readNumberOption(arg, "--large", large) &&
             !readNumberOption(arg, "--cpu", cpuSeconds) &&
             !readNumberOption(arg, "--memory", memoryMegabytes))
      chosen.push_back(arg);
  }

  const fs::path dir = fs::temp_directory_path() / ("plotrast-hostile-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::printf("%-10s %10s %22s %10s %22s %7s\n", "input", "bytes", "time, peak, status", "bytes",
              "time, peak, status", "ratio");
  for (const Input& input : kInputs) {
    if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), input.name) == chosen.end())
      continue;
    Outcome outcomes[2];
    std::size_t sizes[2];
    for (int k = 0; k < 2; ++k) {
      const std::string gerber = input.make(static_cast<std::size_t>(k == 0 ? small : large));
      sizes[k] = gerber.size();
      const std::string path = (dir / (std::string(input.name) + ".gbr")).string();
      std::ofstream(path, std::ios::binary) << gerber;
      outcomes[k] = runPlotrast(plotrast, mode, path, (dir / "out.tiff").string(), cpuSeconds,
                                memoryMegabytes);
    }
    char ratio[16] = "-";
    if (outcomes[0].finished && outcomes[1].finished)
      std::snprintf(ratio, sizeof ratio, "%.1f", outcomes[1].seconds / outcomes[0].seconds);
    std::printf("%-10s %10zu %22s %10zu %22s %7s\n", input.name, sizes[0],
                describe(outcomes[0]).c_str(), sizes[1], describe(outcomes[1]).c_str(), ratio);
    std::fflush(stdout);
  }
  fs::remove_all(dir);
  return 0;
}
