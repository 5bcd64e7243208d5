#include "base/byte_stream.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "base/errors.h"
#include "base/unique_fd.h"

namespace glossmill {
namespace {

// From this size on a buffer lives in its own mapping, which mremap grows
// without copying the bytes, so growing never holds the data twice.
constexpr size_t kMapThreshold = size_t{1} << 20;

// Room a filler may write past the largest content in one step before it
// finds that the content would be too large.
constexpr size_t kFillSlack = size_t{1} << 20;

// The end of `count` bytes from `position`, clamped to the largest size.
int32_t EndOf(int32_t position, int32_t count) {
  return static_cast<int32_t>(
      std::min<int64_t>(int64_t{position} + count, ByteStream::kMaxSize));
}

size_t RoundToPages(size_t n) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (n + page - 1) / page * page;
}

}  // namespace

ByteStream::~ByteStream() { Release(); }

ByteStream::ByteStream(ByteStream&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, false)),
      size_(std::exchange(other.size_, 0)),
      position_(std::exchange(other.position_, 0)),
      filler_(std::move(other.filler_)) {}

ByteStream& ByteStream::operator=(ByteStream&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, false);
    size_ = std::exchange(other.size_, 0);
    position_ = std::exchange(other.position_, 0);
    filler_ = std::move(other.filler_);
  }
  return *this;
}

void ByteStream::Release() {
  // The producer lets go of the room before the room goes.
  if (filler_) StopFill();
  if (mapped_) {
    munmap(data_, capacity_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  capacity_ = 0;
  mapped_ = false;
  size_ = 0;
  position_ = 0;
}

void ByteStream::Reserve(size_t needed) {
  if (needed <= capacity_) return;
  size_t wanted = std::max({needed, capacity_ + capacity_ / 2, size_t{256}});
  wanted = std::min(wanted, static_cast<size_t>(kMaxSize));
  if (wanted >= kMapThreshold) {
    wanted = RoundToPages(wanted);
    void* grown;
    if (mapped_) {
      grown = mremap(data_, capacity_, wanted, MREMAP_MAYMOVE);
    } else {
      grown = mmap(nullptr, wanted, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (grown != MAP_FAILED) {
        if (size_ > 0) std::memcpy(grown, data_, static_cast<size_t>(size_));
        std::free(data_);
      }
    }
    if (grown == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(grown);
    mapped_ = true;
    // A large buffer is filled once from end to end (the file image, the
    // decompressed data): in huge pages it takes one fault per 2 MB
    // instead of one per 4 KB; faults are a large part of the cost of
    // filling it, more so on a virtual machine. Where the system has no
    // huge pages this is a no-op, and failing changes nothing.
    (void)madvise(data_, wanted, MADV_HUGEPAGE);
  } else {
    void* grown = std::realloc(data_, wanted);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(grown);
  }
  capacity_ = wanted;
}

bool ByteStream::Fill(std::unique_ptr<StreamFiller>& filler) {
  Release();
  // Room for the largest content and one producer step beyond it, reserved
  // as address space only: pages become memory when the producer writes
  // them, and the room never moves while the owner reads it.
  const size_t room_size = RoundToPages(size_t{kMaxSize} + kFillSlack);
  void* room = mmap(nullptr, room_size, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return false;
  (void)madvise(room, room_size, MADV_HUGEPAGE);  // as in Reserve
  data_ = static_cast<uint8_t*>(room);
  capacity_ = room_size;
  mapped_ = true;
  try {
    filler->Start(data_, capacity_);
  } catch (...) {
    Release();
    throw;
  }
  filler_ = std::move(filler);
  return true;
}

bool ByteStream::FillEnded() {
  if (!filler_) return true;
  if (!filler_->Ended()) return false;
  SettleFill();
  return true;
}

int32_t ByteStream::ExpectedSize() {
  if (!FillEnded()) {
    return std::max(size_, filler_->ExpectedSize());
  }
  return size_;
}

void ByteStream::WaitForFill(int32_t count) const {
  size_ = WaitForProduced(count);
  if (size_ < count) filler_.reset();  // fewer than asked for: the fill is over
}

int32_t ByteStream::WaitForProduced(int32_t count) const {
  if (!wait_callback_) return filler_->WaitForBytes(count);
  for (;;) {
    const int32_t produced = filler_->WaitForBytesFor(count, kWaitPulse);
    if (produced >= count) return produced;
    // Ended: asked again, the filler answers the final size at once.
    if (filler_->Ended()) return filler_->WaitForBytes(count);
    size_ = produced;
    // The callback may throw; size_ and the filler are as they should be.
    wait_callback_();
  }
}

void ByteStream::SettleFill() const {
  size_ = WaitForProduced(kMaxSize);
  filler_.reset();
}

void ByteStream::StopFill() { filler_.reset(); }

bool ByteStream::ReadByteFilled(uint8_t& byte) {
  if (position_ < 0 || position_ == kMaxSize) return false;
  WaitForFill(position_ + 1);
  if (position_ >= size_) return false;
  byte = data_[position_++];
  return true;
}

int32_t ByteStream::Read(void* destination, int32_t count) {
  if (filler_ && count > 0 && position_ >= 0) {
    Available(EndOf(position_, count));
  }
  if (count <= 0 || position_ < 0 || position_ >= size_) return 0;
  const int32_t n = std::min(count, size_ - position_);
  std::memcpy(destination, data_ + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

void ByteStream::ReadExact(void* destination, int32_t count) {
  if (count <= 0) return;
  if (filler_ && position_ >= 0) Available(EndOf(position_, count));
  if (position_ < 0 || position_ >= size_ || size_ - position_ < count) {
    throw EStreamError(kStreamReadError);
  }
  Read(destination, count);
}

int32_t ByteStream::Write(const void* source, int32_t count) {
  if (filler_) SettleFill();
  if (count <= 0) return 0;
  if (position_ < 0 || count > kMaxSize - position_) return 0;
  const int32_t end = position_ + count;
  Reserve(static_cast<size_t>(end));
  if (position_ > size_) {
    std::memset(data_ + size_, 0, static_cast<size_t>(position_ - size_));
  }
  std::memcpy(data_ + position_, source, static_cast<size_t>(count));
  position_ = end;
  size_ = std::max(size_, end);
  return count;
}

uint8_t* ByteStream::TailRoom(int32_t count) {
  if (filler_) SettleFill();
  if (count < 0 || count > kMaxSize - size_) return nullptr;
  Reserve(static_cast<size_t>(size_) + static_cast<size_t>(count));
  return data_ + size_;
}

void ByteStream::WriteExact(const void* source, int32_t count) {
  if (count > 0 && Write(source, count) != count) {
    throw EStreamError(kStreamWriteError);
  }
}

void ByteStream::CopyFrom(ByteStream& source, int32_t count) {
  if (count <= 0) return;
  const int32_t from = source.position_;
  if (source.filler_ && from >= 0) source.Available(EndOf(from, count));
  if (from < 0 || from >= source.size_ || source.size_ - from < count) {
    throw EStreamError(kStreamReadError);
  }
  if (&source == this) {
    throw EStreamError(kStreamWriteError);  // would read what it overwrites
  }
  WriteExact(source.data_ + from, count);
  source.position_ = from + count;
}

void ByteStream::CopyAllFrom(ByteStream& source) {
  source.position_ = 0;
  CopyFrom(source, source.Size());
}

void ByteStream::TakeAllFrom(ByteStream& source) {
  if (filler_) SettleFill();
  if (source.filler_) source.SettleFill();
  if (size_ != 0 || position_ != 0 || &source == this) {
    CopyAllFrom(source);
    return;
  }
  *this = std::move(source);
  position_ = size_;
}

void ByteStream::LoadFromFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer (it is refused
  // just below); it changes nothing for a regular file's reads.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) throw OpenFileError(path, errno);
  struct stat info;
  if (fstat(fd.get(), &info) != 0) throw OpenFileError(path, errno);
  if (!S_ISREG(info.st_mode)) throw ENotRegularFile(path);
  if (info.st_size >= kMaxSize) throw OpenFileError(path, EFBIG);
  Clear();
  // One byte more than the file's size, so the read that finds the end
  // needs no more room.
  Reserve(static_cast<size_t>(info.st_size) + 1);
  // Read to the end of the file rather than to the size fstat gave, so a
  // file that changes while read (or a file of the system's that tells no
  // size) still loads whole.
  ssize_t read_since_callback = 0;
  for (;;) {
    if (capacity_ == static_cast<size_t>(size_)) {
      if (size_ == kMaxSize) throw OpenFileError(path, EFBIG);
      Reserve(static_cast<size_t>(size_) +
              static_cast<size_t>(std::min(65536, kMaxSize - size_)));
    }
    const size_t room = std::min({capacity_ - static_cast<size_t>(size_),
                                  static_cast<size_t>(kMaxSize - size_),
                                  static_cast<size_t>(kLoadPiece)});
    if (room == 0) throw OpenFileError(path, EFBIG);
    const ssize_t got = read(fd.get(), data_ + size_, room);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error_number = errno;
      Clear();
      throw OpenFileError(path, error_number);
    }
    if (got == 0) break;
    size_ += static_cast<int32_t>(got);
    read_since_callback += got;
    if (read_since_callback >= kLoadPiece && wait_callback_) {
      read_since_callback = 0;
      try {
        wait_callback_();
      } catch (...) {
        Clear();
        throw;
      }
    }
  }
  position_ = 0;
}

void ByteStream::SaveToFile(const std::string& path) const {
  const int32_t size = Size();
  SaveBytesToFile(path, data_, static_cast<size_t>(size));
}

void SaveBytesToFile(const std::string& path, const void* data, size_t size) {
  UniqueFd fd(open(path.c_str(),
                   O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                   0666));
  if (!fd) throw CreateFileError(path, errno);
  if (!WriteAll(fd.get(), data, size) || close(fd.release()) != 0) {
    throw EStreamError(kStreamWriteError);
  }
}

}  // namespace glossmill
