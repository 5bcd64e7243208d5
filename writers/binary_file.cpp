/*
 * Collects appended bytes in a buffer of up to 1 MiB and hands it to WriteAll whenever the next
 * piece would overflow it. A piece of 1 MiB or more goes straight to the file after the buffer is
 * written. written_ counts only bytes already passed to the file.
 */
#include "writers/binary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/errors.h"

namespace glossmill {
namespace {

constexpr size_t kBufferSize = 1 << 20;

}  // namespace

BinaryFile::~BinaryFile() = default;

void BinaryFile::Open(const std::string& path) {
  // Resetting first lets Open run again on the same object, dropping the previous descriptor and
  // any unwritten buffered bytes.
  fd_.reset();
  buffer_.clear();
  written_ = 0;
  path_ = path;
  fd_.reset(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd_) throw CreateFileError(path, errno);
  buffer_.reserve(kBufferSize);
}

void BinaryFile::Write(std::string_view bytes) {
  // With 1,048,000 bytes buffered, a 1,000-byte write makes 1,049,000, over 1,048,576, so the
  // buffer is written first and the piece then starts a fresh buffer.
  if (buffer_.size() + bytes.size() > kBufferSize) {
    Flush();
    if (bytes.size() >= kBufferSize) {
      if (!WriteAll(fd_.get(), bytes.data(), bytes.size())) {
        throw WriteFileError(path_, errno);
      }
      written_ += bytes.size();
      return;
    }
  }
  buffer_.append(bytes.data(), bytes.size());
}

void BinaryFile::PutBE32(uint32_t value) {
  // Most significant byte first: 0x01020304 becomes the bytes 01 02 03 04.
  const char bytes[4] = {static_cast<char>(value >> 24),
                         static_cast<char>(value >> 16),
                         static_cast<char>(value >> 8),
                         static_cast<char>(value)};
  Write(std::string_view(bytes, 4));
}

void BinaryFile::PutBE64(uint64_t value) {
  PutBE32(static_cast<uint32_t>(value >> 32));
  PutBE32(static_cast<uint32_t>(value));
}

void BinaryFile::Flush() {
  if (buffer_.empty()) return;
  if (!WriteAll(fd_.get(), buffer_.data(), buffer_.size())) {
    throw WriteFileError(path_, errno);
  }
  written_ += buffer_.size();
  buffer_.clear();
}

void BinaryFile::Close() {
  if (!fd_) return;
  try {
    Flush();
  } catch (...) {
    // Dropping the descriptor when the final write fails leaves IsOpen false.
    fd_.reset();
    throw;
  }
  // release() empties fd_ before close, so even a failing close leaves nothing for the destructor
  // to close again.
  if (::close(fd_.release()) != 0) throw WriteFileError(path_, errno);
}

}  // namespace glossmill
