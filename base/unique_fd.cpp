/*
 * Writes a whole buffer through repeated write calls, moving past each partial write and retrying
 * any write interrupted by a signal.
 */
#include "base/unique_fd.h"

#include <cerrno>

namespace glossmill {

bool WriteAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace glossmill
