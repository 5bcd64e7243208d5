// UniqueFd: owns a POSIX file descriptor and closes it on every path.
#ifndef GLOSSMILL_BASE_UNIQUE_FD_H_
#define GLOSSMILL_BASE_UNIQUE_FD_H_

#include <unistd.h>

#include <cstddef>
#include <utility>

namespace glossmill {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  explicit operator bool() const { return fd_ >= 0; }
  int get() const { return fd_; }
  // Gives up ownership without closing.
  int release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held, ignoring the result, and holds `fd`.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Writes all `size` bytes, retrying short and interrupted writes. Returns
// false with errno set when the system refuses a write.
bool WriteAll(int fd, const void* data, size_t size);

}  // namespace glossmill

#endif  // GLOSSMILL_BASE_UNIQUE_FD_H_
