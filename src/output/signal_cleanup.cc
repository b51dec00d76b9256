#include "output/signal_cleanup.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>

const int SignalCleanup::kSignals[11] = {SIGHUP,  SIGINT,  SIGTERM, SIGPIPE,   SIGQUIT, SIGALRM,
                                         SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};

namespace {

// A path is written while its flag is clear and read by the handler only while it is set;
// the flag's release and acquire order the two across threads. Lock-free atomics are safe
// in a signal handler.
// A thread takes a slot by claiming it, so that two never write one path.
struct Slot {
  char path[PATH_MAX];
  std::atomic<bool> isHeld{false};
  std::atomic<bool> isClaimed{false};
};
static_assert(std::atomic<bool>::is_always_lock_free);

Slot slots[64];
std::once_flag installed;

extern "C" void removeHeldAndEnd(int signal) {
  for (Slot& slot : slots)
    if (slot.isHeld.load(std::memory_order_acquire)) unlink(slot.path);
  // The signal stays blocked until the handler returns; it then ends the process as it
  // would have without the handler.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

void installHandlers() {
  for (const int signal : SignalCleanup::kSignals) {
    struct sigaction action {};
    sigaction(signal, nullptr, &action);
    if (action.sa_handler != SIG_DFL) continue;
    action.sa_handler = removeHeldAndEnd;
    // A second signal waits until the first has removed the files.
    sigfillset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace

SignalCleanup::SignalCleanup(const std::string& path) {
  std::call_once(installed, installHandlers);
  if (path.size() >= PATH_MAX) return;
  for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) {
    if (slots[i].isClaimed.exchange(true, std::memory_order_acquire)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].isHeld.store(true, std::memory_order_release);
    slot = i;
    return;
  }
}

SignalCleanup::~SignalCleanup() {
  if (slot < 0) return;
  slots[slot].isHeld.store(false, std::memory_order_release);
  slots[slot].isClaimed.store(false, std::memory_order_release);
}
