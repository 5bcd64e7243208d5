#include "writers/spool.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/errors.h"

namespace glossmill {
namespace {

constexpr size_t kBufferSize = 1 << 20;
constexpr size_t kWindowSize = 4 << 20;

}  // namespace

UniqueFd OpenScratchFile(const std::string& folder) {
  const std::string dir = folder.empty() ? "." : folder;
#ifdef O_TMPFILE
  UniqueFd fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd) return fd;
#endif
  std::string name = dir + "/.glossmill-scratch-XXXXXX";
  UniqueFd named(::mkostemp(name.data(), O_CLOEXEC));
  if (!named) throw CreateFileError(name, errno);
  ::unlink(name.c_str());
  return named;
}

Spool::Spool(const std::string& folder)
    : folder_(folder), fd_(OpenScratchFile(folder)) {}

uint64_t Spool::Append(std::string_view bytes) {
  const uint64_t at = size_;
  buffer_.append(bytes.data(), bytes.size());
  size_ += bytes.size();
  if (buffer_.size() >= kBufferSize) Flush();
  return at;
}

void Spool::Flush() {
  if (buffer_.empty()) return;
  if (!WriteAll(fd_.get(), buffer_.data(), buffer_.size())) {
    throw WriteFileError(folder_, errno);
  }
  written_ += buffer_.size();
  buffer_.clear();
}

std::string_view Spool::Read(uint64_t offset, size_t size) {
  Flush();
  if (offset >= window_at_ && offset + size <= window_at_ + window_.size()) {
    return std::string_view(window_).substr(offset - window_at_, size);
  }
  ReadInto(offset, std::max(size, kWindowSize), window_);
  window_at_ = offset;
  return std::string_view(window_).substr(0, std::min(size, window_.size()));
}

std::string_view Spool::ReadAside(uint64_t offset, size_t size) {
  Flush();
  ReadInto(offset, size, aside_);
  return aside_;
}

void Spool::ReadInto(uint64_t offset, size_t size, std::string& into) {
  into.resize(size);
  size_t got = 0;
  while (got < into.size()) {
    const ssize_t n = ::pread(fd_.get(), into.data() + got, into.size() - got,
                              static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw OpenFileError(folder_, errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  into.resize(got);
}

}  // namespace glossmill
