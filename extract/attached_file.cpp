#include "extract/attached_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/file_name_policy.h"
#include "base/unique_fd.h"

namespace glossmill {
namespace {

// What PutFile found and did.
enum class Put {
  Written,     // created, or the run's own file replaced
  Kept,        // a file of exactly these bytes was there: left as it was
  NotRegular,  // a link, folder, FIFO, socket or device stands there
  Different,   // a file of other bytes was there: left as it was
  Unreadable,  // a file was there that could not be read to compare
};

// Flags for every open here: a symbolic link is never followed (ELOOP), a
// FIFO or socket never waited on, no terminal ever made the controlling one.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

FileIdentity IdentityOf(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

// Writes `size` bytes to the empty file open on `fd` and closes it.
// Returns the file as it was left. Failures throw "Cannot write file ...".
FileIdentity WriteAndClose(UniqueFd fd, const std::string& path,
                           const char* data, size_t size) {
  if (!WriteAll(fd.get(), data, size)) throw WriteFileError(path, errno);
  struct stat info;
  if (fstat(fd.get(), &info) != 0) throw WriteFileError(path, errno);
  if (close(fd.release()) != 0) throw WriteFileError(path, errno);
  return IdentityOf(info);
}

// Whether the file open on `fd`, of `file_size` bytes, holds exactly the
// `size` bytes at `data`. Sets `unreadable` when a read fails.
bool HoldsExactly(int fd, off_t file_size, const char* data, size_t size,
                  bool& unreadable) {
  if (file_size < 0 || static_cast<uintmax_t>(file_size) != size) return false;
  char buffer[16384];
  size_t compared = 0;
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      unreadable = true;
      return false;
    }
    if (got == 0) return compared == size;
    const size_t count = static_cast<size_t>(got);
    // The file may have grown since its size was taken.
    if (count > size - compared ||
        std::memcmp(buffer, data + compared, count) != 0) {
      return false;
    }
    compared += count;
  }
}

// Replaces the content of the file at `path` with `size` bytes when it is
// still the file `own` as this run left it, and notes it as left now.
// Returns false, writing nothing, when something else stands there by now.
bool ReplaceOwnFile(const std::string& path, FileIdentity& own,
                    const char* data, size_t size) {
  UniqueFd fd(open(path.c_str(), O_WRONLY | kOpenFlags));
  if (!fd) {
    const int error_number = errno;
    if (error_number == ELOOP || error_number == EISDIR ||
        error_number == ENXIO || error_number == ENOENT) {
      return false;
    }
    throw CreateFileError(path, error_number);
  }
  struct stat info;
  if (fstat(fd.get(), &info) != 0) throw CreateFileError(path, errno);
  if (!S_ISREG(info.st_mode) || !(IdentityOf(info) == own)) return false;
  // Emptied only now that it is known to be the run's own.
  if (ftruncate(fd.get(), 0) != 0) throw CreateFileError(path, errno);
  own = WriteAndClose(std::move(fd), path, data, size);
  return true;
}

// Puts `size` bytes under `name` at `path` (the folder and the name). A new
// name is created with O_EXCL, so nothing can slip in between finding the
// name free and writing to it. What already stands there is written only
// when `created` notes it as the file this run made under that name, as
// the run left it; anything else is the user's and is compared, never
// opened for writing. Failures to create or write throw "Cannot create
// file ..." / "Cannot write file ...".
Put PutFile(const std::string& path, const std::string& name, const char* data,
            size_t size, CreatedFiles& created) {
  UniqueFd fd(
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, 0666));
  if (fd) {
    created[name] = WriteAndClose(std::move(fd), path, data, size);
    return Put::Written;
  }
  if (errno != EEXIST) throw CreateFileError(path, errno);

  // Something stands there (O_EXCL counts a link, even a dangling one).
  // Anything but a regular file is not even opened: a FIFO with a reader
  // or a device would take the open itself as a request.
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) throw CreateFileError(path, errno);
  if (!S_ISREG(info.st_mode)) return Put::NotRegular;
  auto own = created.find(name);
  if (own != created.end() && IdentityOf(info) == own->second &&
      ReplaceOwnFile(path, own->second, data, size)) {
    return Put::Written;
  }

  // The user's file: read only, to tell whether it holds these bytes.
  UniqueFd existing(open(path.c_str(), O_RDONLY | kOpenFlags));
  if (!existing) {
    return errno == ELOOP ? Put::NotRegular : Put::Unreadable;
  }
  if (fstat(existing.get(), &info) != 0) return Put::Unreadable;
  if (!S_ISREG(info.st_mode)) return Put::NotRegular;
  bool unreadable = false;
  if (HoldsExactly(existing.get(), info.st_size, data, size, unreadable)) {
    return Put::Kept;
  }
  return unreadable ? Put::Unreadable : Put::Different;
}

}  // namespace

AttachedFileOutcome SaveAttachedFile(
    std::string_view payload, const std::string& directory,
    const std::vector<std::string>& reserved_names, CreatedFiles& created) {
  const char* bytes = payload.data();
  const size_t size = payload.size();

  // Name length, name, content. A name cut short by the end of the payload
  // is made of the name bytes that exist (the content is then empty); a
  // missing length byte reads as 0.
  const size_t name_length = size > 0 ? static_cast<uint8_t>(bytes[0]) : 0;
  const size_t name_end = std::min(size, 1 + name_length);

  const std::string_view stored_name =
      size > 0 ? payload.substr(1, name_end - 1) : std::string_view();

  AttachedFileOutcome outcome;
  std::string& name = outcome.name;
  name = FilterFileName(stored_name, FileNameLetters::kAsciiOnly);

  // The filter already keeps every name inside the directory; these names
  // would still reach something that is not a new file of the glossary's
  // own: "." and ".." name the directory itself and its parent, a name
  // starting with "." would plant a hidden file (shell start-up files and
  // the like) that the user does not see beside the dictionary, and the
  // reserved names would be overwritten under the run's feet.
  switch (RefusalOf(name, reserved_names)) {
    case FileNameRefusal::kEmpty:
      // The name's bytes are none that may be shown safely, either.
      outcome.refusal = "no character of its name may stand in a file name";
      return outcome;
    case FileNameRefusal::kDot:
      outcome.refusal = "a name starting with '.' would be hidden";
      return outcome;
    case FileNameRefusal::kReserved:
      outcome.refusal = "it is the glossary's own name or an output's";
      return outcome;
    case FileNameRefusal::kNone:
      break;
  }
  switch (PutFile(directory + name, name, bytes + name_end, size - name_end,
                  created)) {
    case Put::Written:
      outcome.written = true;
      break;
    case Put::Kept:
      outcome.kept = true;
      break;
    case Put::NotRegular:
      outcome.refusal = "something that is not a regular file stands there";
      break;
    case Put::Different:
      outcome.refusal = "a different file of that name is there already";
      break;
    case Put::Unreadable:
      outcome.refusal =
          "a file of that name is there already and cannot be read";
      break;
  }
  return outcome;
}

}  // namespace glossmill
