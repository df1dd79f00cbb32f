// An open file descriptor closed when its owner goes away.
//
// Threads: a plain owner; one thread at a time.
#pragma once

#include <unistd.h>

#include <utility>

namespace velloma {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Hands the descriptor over; nothing is closed here any more.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace velloma
