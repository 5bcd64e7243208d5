/*
 * Writes bytes to an unowned descriptor and stops after the first refused write, keeping its
 * errno, or keeps the bytes in memory for tests.
 */
#include "cli/output_sink.h"

#include <cerrno>

#include "base/unique_fd.h"

namespace glossmill {

void FdSink::Write(std::string_view bytes) {
  if (error_number_ != 0 || bytes.empty()) return;
  if (!WriteAll(fd_, bytes.data(), bytes.size())) {
    // A zero errno would read as no failure at all, so EIO is recorded instead.
    error_number_ = errno != 0 ? errno : EIO;
  }
}

void StringSink::Write(std::string_view bytes) {
  text.append(bytes);
  ++writes;
}

}  // namespace glossmill
