#pragma once

// Runs a program in a process of its own and measures it, for the benchmarks.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

/// A run of a program in a process of its own.
struct BinaryRun {
  int status = -1;
  double seconds = 0;
  double peakMegabytes = 0;
};

/// Runs argv[0] with the arguments `argv`, its standard output written to `stdoutPath`,
/// and returns its exit status (-1 when it did not exit), wall time and peak memory.
inline BinaryRun runBinary(const std::vector<std::string>& argv,
                           const std::string& stdoutPath = "/dev/null") {
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (!std::freopen(stdoutPath.c_str(), "w", stdout)) _exit(127);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  BinaryRun r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}
