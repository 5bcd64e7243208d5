#include "extract/attached_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/unique_fd.h"

namespace glossmill {
namespace {

// The printable bytes from 0x20 to 0x7E may stand in a file name, but for
// these: * / : < > ? [ \ ] ^ ` | ~. That leaves 82 bytes.
constexpr std::array<bool, 256> MakeFileNameChars() {
  std::array<bool, 256> allowed{};
  for (int byte = 0x20; byte <= 0x7E; ++byte) allowed[byte] = true;
  for (uint8_t refused :
       {'*', '/', ':', '<', '>', '?', '[', '\\', ']', '^', '`', '|', '~'}) {
    allowed[refused] = false;
  }
  return allowed;
}
constexpr std::array<bool, 256> kFileNameChars = MakeFileNameChars();

constexpr int CountFileNameChars() {
  int count = 0;
  for (bool allowed : kFileNameChars) count += allowed ? 1 : 0;
  return count;
}
static_assert(CountFileNameChars() == 82, "82 bytes may stand in a name");

// Creates or replaces the regular file at `path` with `size` bytes. Only a
// regular file is ever written: the name is the glossary's, and whatever
// already stands under it in the directory must not redirect the content.
// A symbolic link is not followed (ELOOP), a directory is not opened for
// writing (EISDIR), a FIFO or socket without a reader refuses at once
// (ENXIO, thanks to O_NONBLOCK, so nothing blocks), and anything else that
// is not a regular file (a FIFO with a reader, a device) is closed again
// unwritten. The file is emptied only after that check. Returns whether
// it was written. Other failures throw "Cannot create file ..." / "Cannot
// write file ...".
bool WriteRegularFile(const std::string& path, const char* data, size_t size) {
  UniqueFd fd(
      open(path.c_str(),
           O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
           0666));
  if (!fd) {
    const int error_number = errno;
    if (error_number == ELOOP || error_number == EISDIR ||
        error_number == ENXIO) {
      return false;
    }
    throw CreateFileError(path, error_number);
  }
  struct stat info;
  if (fstat(fd.get(), &info) != 0) throw CreateFileError(path, errno);
  if (!S_ISREG(info.st_mode)) return false;
  if (ftruncate(fd.get(), 0) != 0) throw CreateFileError(path, errno);
  if (!WriteAll(fd.get(), data, size)) throw WriteFileError(path, errno);
  if (close(fd.release()) != 0) throw WriteFileError(path, errno);
  return true;
}

}  // namespace

bool IsFileNameChar(uint8_t byte) { return kFileNameChars[byte]; }

AttachedFileOutcome SaveAttachedFile(
    std::string_view payload, const std::string& directory,
    const std::vector<std::string>& reserved_names) {
  const char* bytes = payload.data();
  const size_t size = payload.size();

  // Name length, name, content. A name cut short by the end of the payload
  // is made of the name bytes that exist (the content is then empty); a
  // missing length byte reads as 0.
  const size_t name_length = size > 0 ? static_cast<uint8_t>(bytes[0]) : 0;
  const size_t name_end = std::min(size, 1 + name_length);

  AttachedFileOutcome outcome;
  std::string& name = outcome.name;
  for (size_t i = 1; i < name_end; ++i) {
    if (IsFileNameChar(static_cast<uint8_t>(bytes[i])))
      name.push_back(bytes[i]);
  }

  // The filter already keeps every name inside the directory; these names
  // would still reach something that is not a new file of the glossary's
  // own: "." and ".." name the directory itself and its parent, a name
  // starting with "." would plant a hidden file (shell start-up files and
  // the like) that the user does not see beside the dictionary, and the
  // reserved names would be overwritten under the run's feet.
  if (name.empty()) {
    // The name's bytes are none that may be shown safely, either.
    outcome.refusal = "no character of its name may stand in a file name";
  } else if (name.front() == '.') {
    outcome.refusal = "a name starting with '.' would be hidden";
  } else if (std::find(reserved_names.begin(), reserved_names.end(), name) !=
             reserved_names.end()) {
    outcome.refusal = "it is the glossary's own name or an output's";
  } else if (!WriteRegularFile(directory + name, bytes + name_end,
                               size - name_end)) {
    outcome.refusal = "something that is not a regular file stands there";
  }
  outcome.written = outcome.refusal == nullptr;
  return outcome;
}

}  // namespace glossmill
