#include "base/text_output.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
  // O_NOFOLLOW: a link under the output's name would have the run empty
  // and write whatever file it points to.
  UniqueFd fd(
      open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) throw CreateFileError(path, errno);
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    throw CreateFileError(path, errno);
  }
  if (ftruncate(fd.get(), 0) != 0) throw CreateFileError(path, errno);
  if (!buffer_) buffer_.reset(new char[kBufferSize]);
  used_ = 0;
  fd_ = std::move(fd);
  path_ = path;
}

void TextOutput::WriteLine(std::string_view line) {
  // A plain copy into a fixed buffer: the run writes three lines per entry,
  // millions in a large glossary, so this is kept to a memcpy.
  const size_t needed = line.size() + 2;
  if (kBufferSize - used_ < needed) {
    Flush();
    if (needed > kBufferSize) {
      // Longer than the whole buffer: it goes out on its own.
      WriteOut(line.data(), line.size());
      WriteOut("\r\n", 2);
      return;
    }
  }
  char* out = buffer_.get() + used_;
  if (!line.empty()) std::memcpy(out, line.data(), line.size());
  out[line.size()] = '\r';
  out[line.size() + 1] = '\n';
  used_ += needed;
}

void TextOutput::WriteOut(const char* data, size_t size) {
  if (!WriteAll(fd_.get(), data, size)) throw WriteFileError(path_, errno);
}

void TextOutput::Flush() {
  if (used_ == 0) return;
  const size_t size = used_;
  used_ = 0;  // dropped on failure too: the file is beyond repair then
  WriteOut(buffer_.get(), size);
}

void TextOutput::Close() {
  if (!fd_) return;
  UniqueFd fd = std::move(fd_);  // released whatever happens below
  int error_number = 0;
  if (used_ > 0 && !WriteAll(fd.get(), buffer_.get(), used_)) {
    error_number = errno;
  }
  used_ = 0;
  buffer_.reset();
  if (close(fd.release()) != 0 && error_number == 0) error_number = errno;
  if (error_number != 0) throw WriteFileError(path_, error_number);
}

}  // namespace glossmill
