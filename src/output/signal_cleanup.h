#pragma once

#include <string>

/// Removes named temporary files when a signal ends the process: HUP, INT, TERM, PIPE,
/// QUIT, ALRM, USR1, USR2, XCPU, VTALRM and PROF, each where it would end the process by
/// default (one the caller ignores, as nohup does, stays ignored). XFSZ is not among them:
/// the run ignores it, so that a write past the file size limit fails with an error.
/// Several files may be held at once, up to 64, and held and let go on any thread, as the
/// images of a board drawn at once hold the scratch files of their turns; the signal may
/// arrive on any.
class SignalCleanup {
 public:
  /// Holds `path` for removal from now on; nothing when it is too long or every place is
  /// taken. Installs the handlers the first time.
  explicit SignalCleanup(const std::string& path);
  /// Lets the path go: the file has been moved into place or removed.
  ~SignalCleanup();
  SignalCleanup(const SignalCleanup&) = delete;
  SignalCleanup& operator=(const SignalCleanup&) = delete;

  /// The signals that remove the files held.
  static const int kSignals[11];

 private:
  int slot = -1;
};
