#include "writers/spool.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "base/errors.h"

namespace glossmill {
namespace {

constexpr size_t kBufferSize = 1 << 20;
// Bytes let go at once, at least: a multiple of the page size.
constexpr uint64_t kReleaseStep = 8 << 20;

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

Spool::~Spool() { Unmap(); }

void Spool::Unmap() {
  if (map_ != nullptr) {
    ::munmap(const_cast<char*>(map_), map_size_);
    map_ = nullptr;
    map_size_ = 0;
  }
}

void Spool::Map() {
  Flush();
  if (map_size_ == size_) return;
  Unmap();
  // Mapped at once rather than a page at a time as reads touch them:
  // reads out of order touch most pages soon anyway.
  void* map = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED | MAP_POPULATE,
                     fd_.get(), 0);
  if (map == MAP_FAILED) throw OpenFileError(folder_, errno);
  map_ = static_cast<const char*>(map);
  map_size_ = size_;
  released_ = 0;
}

std::string_view Spool::Read(uint64_t offset, size_t size) {
  if (size == 0) return {};
  Map();
  return std::string_view(map_ + offset, size);
}

void Spool::Release(uint64_t offset) {
  if (map_ == nullptr || offset < released_ + kReleaseStep) return;
  const uint64_t until = offset / kReleaseStep * kReleaseStep;
  // A hint: were it refused, the pages would only stay longer.
  ::madvise(const_cast<char*>(map_) + released_, until - released_,
            MADV_DONTNEED);
  released_ = until;
}

}  // namespace glossmill
