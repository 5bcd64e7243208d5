#include "base/text_output.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/errors.h"

namespace glossmill {
namespace {

// Lines gather up to this size before one write call sends them.
constexpr size_t kBufferSize = 64 * 1024;

}  // namespace

TextOutput::~TextOutput() {
  try {
    Close();
  } catch (...) {
    // Closing after a failure elsewhere: the first failure is the one shown.
  }
}

void TextOutput::Open(const std::string& path) {
  Close();
  // No O_TRUNC: the file is emptied only once this run holds its lock.
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (!fd) throw CreateFileError(path, errno);
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    throw CreateFileError(path, errno);
  }
  if (ftruncate(fd.get(), 0) != 0) throw CreateFileError(path, errno);
  fd_ = std::move(fd);
  path_ = path;
  buffer_.clear();
  buffer_.reserve(kBufferSize + 1024);
}

void TextOutput::WriteLine(std::string_view line) {
  buffer_.append(line);
  buffer_.append("\r\n", 2);
  if (buffer_.size() >= kBufferSize) Flush();
}

void TextOutput::Flush() {
  if (buffer_.empty()) return;
  if (!WriteAll(fd_.get(), buffer_.data(), buffer_.size())) {
    const int error_number = errno;
    buffer_.clear();
    throw WriteFileError(path_, error_number);
  }
  buffer_.clear();
}

void TextOutput::Close() {
  if (!fd_) return;
  UniqueFd fd = std::move(fd_);  // released whatever happens below
  int error_number = 0;
  if (!buffer_.empty() &&
      !WriteAll(fd.get(), buffer_.data(), buffer_.size())) {
    error_number = errno;
  }
  buffer_.clear();
  buffer_.shrink_to_fit();
  if (close(fd.release()) != 0 && error_number == 0) error_number = errno;
  if (error_number != 0) throw WriteFileError(path_, error_number);
}

}  // namespace glossmill
