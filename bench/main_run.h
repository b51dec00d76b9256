#pragma once

// Runs the program's main in a child process and times it, for the benchmarks that link
// the library rather than run the binary.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/main.h"

/// The wall time of a run and its processor time over all threads.
struct Times {
  double wall;
  double cpu;
};

/// Runs plotrastMain with `args` (args[0] the program's name) in a child process; ends the
/// benchmark when the run fails, since its time would mean nothing.
inline Times runMainInChild(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) _exit(plotrastMain(static_cast<int>(args.size()), argv.data()));
  int status = -1;
  struct rusage usage {};
  if (child > 0) wait4(child, &status, 0, &usage);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  if (status != 0) {
    std::fprintf(stderr, "plotrast ended with status %d\n", status);
    std::exit(1);
  }
  return {took.count(), seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}
