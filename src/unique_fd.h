#pragma once

#include <unistd.h>

#include <utility>

/// An open file descriptor with one owner, closed when the owner lets it go.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd; }
  explicit operator bool() const { return fd >= 0; }
  /// Hands the descriptor over; whoever takes it closes it.
  int release() { return std::exchange(fd, -1); }
  /// Closes the descriptor held and holds `other` instead.
  void reset(int other = -1) {
    if (fd >= 0) ::close(fd);
    fd = other;
  }

 private:
  int fd = -1;
};
