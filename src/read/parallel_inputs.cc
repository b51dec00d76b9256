/*
 * Gives each input to one thread through a state that changes only under the mutex. Whoever finds
 * an input WAITING, a worker or take(), marks it READING before unlocking and then reads it
 * without the lock. Workers store the result, mark it DONE and signal inputDone, for which take()
 * waits.
 */
#include "read/parallel_inputs.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "unique_file.h"

ParallelInputs::ParallelInputs(const std::vector<std::string>& names, unsigned threads, Reader read)
    : names(names),
      read(std::move(read)),
      isRegular(names.size()),
      states(names.size(), State::WAITING),
      results(names.size()) {
  std::size_t regular = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Only a name that is a regular file now is read ahead: opening a FIFO may wait.
    struct stat info;
    // A name that stat cannot find counts as not regular, so its failed open surfaces in take().
    isRegular[i] = stat(names[i].c_str(), &info) == 0 && S_ISREG(info.st_mode);
    regular += isRegular[i];
  }
  if (threads < 2) return;
  for (std::size_t t = 0; t < std::min<std::size_t>(threads, regular); ++t) {
    try {
      workers.emplace_back(&ParallelInputs::work, this);
    } catch (const std::system_error&) {
      break;  // the calling thread reads what no thread takes
    }
  }
}

ParallelInputs::~ParallelInputs() {
  {
    const std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  for (std::thread& t : workers) t.join();
}

ParallelInputs::Read ParallelInputs::readInput(std::size_t i) const {
  Read r;
  UniqueFile fp(std::fopen(names[i].c_str(), "rb"));
  if (!fp) return r;
  r.isOpened = true;
  // An exception leaving a worker's thread function would end the program, so it is carried to the
  // caller as a value.
  try {
    r.gerber = read(fp.get());
  } catch (...) {
    r.failure = std::current_exception();
  }
  return r;
}

void ParallelInputs::work() {
  for (;;) {
    std::size_t i;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      while (next < names.size() && (!isRegular[next] || states[next] != State::WAITING)) ++next;
      if (stopping || next == names.size()) return;
      i = next++;
      states[i] = State::READING;
    }
    Read r = readInput(i);
    {
      const std::lock_guard<std::mutex> lock(mutex);
      results[i] = std::move(r);
      states[i] = State::DONE;
    }
    inputDone.notify_all();
  }
}

ParallelInputs::Read ParallelInputs::take(std::size_t i) {
  {
    std::unique_lock<std::mutex> lock(mutex);
    if (states[i] != State::WAITING) {
      inputDone.wait(lock, [&] { return states[i] == State::DONE; });
      return std::move(results[i]);
    }
    // No result is stored on this path and the state stays READING, so a second take of `i` would
    // wait forever.
    states[i] = State::READING;
  }
  return readInput(i);
}
