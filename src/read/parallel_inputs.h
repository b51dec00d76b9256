#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "read/gerber.h"

/// Reads the inputs of a run at the same time, each with a reader of its own, and hands
/// them back in input order. Regular files are read on up to `threads` threads as soon as
/// the run starts; anything else (a FIFO, a device) is opened and read only when its turn
/// comes, on the calling thread, as a run of one thread reads every input.
class ParallelInputs {
 public:
  /// Interprets an open input.
  using Reader = std::function<std::unique_ptr<Gerber>(std::FILE*)>;

  /// What reading one input gave.
  struct Read {
    /// False when the input could not be opened.
    bool isOpened = false;
    std::unique_ptr<Gerber> gerber;
    /// What the reader threw (a FatalError, std::bad_alloc), to be rethrown in turn.
    std::exception_ptr failure;
  };

  ParallelInputs(const std::vector<std::string>& names, unsigned threads, Reader read);
  /// Waits for the inputs being read; those not started yet are not read.
  ~ParallelInputs();
  ParallelInputs(const ParallelInputs&) = delete;
  ParallelInputs& operator=(const ParallelInputs&) = delete;

  /// Input i, once read; inputs are taken in order, each once.
  Read take(std::size_t i);

 private:
  enum class State { WAITING, READING, DONE };

  void work();
  /// Opens and reads input i on this thread.
  Read readInput(std::size_t i) const;

  const std::vector<std::string> names;
  const Reader read;
  std::vector<bool> isRegular;
  std::vector<State> states;
  std::vector<Read> results;
  std::size_t next = 0;  // the first input no thread has looked at
  bool stopping = false;
  std::mutex mutex;
  std::condition_variable inputDone;
  std::vector<std::thread> workers;
};
