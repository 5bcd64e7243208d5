#include "writers/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

#include "base/errors.h"
#include "writers/output_rule.h"

namespace glossmill {

mode_t ProcessUmask() {
  static const mode_t mask = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("Umask:", 0) == 0) {
        return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
      }
    }
    return static_cast<mode_t>(022);
  }();
  return mask;
}

namespace {

// Puts the file `temp` at `path`, where nothing stands or a regular file:
// nothing is put over anything else, even should it appear meanwhile.
// Throws EOutputRefused (CheckOutputPlace) when something else stands
// there; returns errno when the system refuses, 0 on success.
int PutInPlace(const std::string& temp, const std::string& path) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    CheckOutputPlace(path, FileShape());
    struct stat info;
    if (lstat(path.c_str(), &info) == 0) {
      return rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
    }
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(),
                  RENAME_NOREPLACE) == 0) {
      return 0;
    }
    int error_number = errno;
    if (error_number == EINVAL || error_number == ENOSYS) {
      // No RENAME_NOREPLACE here: a link made beside, which fails as well
      // when anything came to stand there.
      if (link(temp.c_str(), path.c_str()) == 0) {
        unlink(temp.c_str());
        return 0;
      }
      error_number = errno;
    }
    if (error_number != EEXIST) return error_number;
  }
  return EEXIST;
}

}  // namespace

std::string OutputPath(const OutputPlace& place, std::string_view suffix) {
  std::string path;
  if (!place.dir.empty()) {
    path = place.dir;
    if (path.back() != '/') path += '/';
  }
  path += place.stem;
  path.append(suffix);
  return path;
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  temp_path_ = TemporaryPattern(path_);
  fd_.reset(mkostemp(temp_path_.data(), O_CLOEXEC));
  if (!fd_) {
    const int error_number = errno;
    temp_path_.clear();
    throw CreateFileError(path_, error_number);
  }
  MarkInUse(fd_.get());
  buffer_.reserve(kFlushSize + kFlushSize / 4);
}

OutputFile::~OutputFile() {
  fd_.reset();
  if (!temp_path_.empty()) unlink(temp_path_.c_str());
}

void OutputFile::MakeRoom(size_t size) {
  const size_t needed = room_used_ + buffer_.size() + size;
  if (needed > room_capacity_) {
    // Grows by half again at least, so that a run of entries larger than
    // the room costs few copies.
    const size_t capacity =
        std::max({needed, room_capacity_ + room_capacity_ / 2,
                  kFlushSize + kFlushSize / 4});
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (room_used_ != 0) std::memcpy(grown.get(), room_.get(), room_used_);
    room_ = std::move(grown);
    room_capacity_ = capacity;
  }
  if (!buffer_.empty()) {
    std::memcpy(room_.get() + room_used_, buffer_.data(), buffer_.size());
    room_used_ += buffer_.size();
    buffer_.clear();
  }
}

void OutputFile::Flush() {
  if (!WriteAll(fd_.get(), room_.get(), room_used_) ||
      !WriteAll(fd_.get(), buffer_.data(), buffer_.size())) {
    throw WriteFileError(path_, errno);
  }
  room_used_ = 0;
  buffer_.clear();
}

void OutputFile::WriteThrough(std::string_view bytes) {
  Flush();
  if (!WriteAll(fd_.get(), bytes.data(), bytes.size())) {
    throw WriteFileError(path_, errno);
  }
}

void OutputFile::Commit() {
  Flush();
  // mkostemp makes the file private (0600); an output is made as any new
  // file would be.
  if (fchmod(fd_.get(), 0666 & ~ProcessUmask()) != 0) {
    throw WriteFileError(path_, errno);
  }
  // The lock stays until the file is in place, so that no other run
  // takes it for one a killed run left.
  const UniqueFd in_use(dup(fd_.get()));
  if (close(fd_.release()) != 0) throw WriteFileError(path_, errno);
  const int error_number = PutInPlace(temp_path_, path_);
  if (error_number != 0) throw WriteFileError(path_, error_number);
  temp_path_.clear();
  RemoveStaleTemporaries(path_, FileShape());
}

}  // namespace glossmill
