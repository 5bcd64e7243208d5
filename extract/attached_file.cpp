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
#include <utility>

#include "base/errors.h"
#include "base/hex_text.h"
#include "base/unique_fd.h"
#include "blocks/block_codes.h"

namespace glossmill {
namespace {

// The printable bytes from 0x20 to 0x7E may stand in a file name, but for
// these: * / : < > ? [ \ ] ^ ` | ~. That leaves 82 bytes.
constexpr std::array<bool, 256> MakeFileNameChars() {
  std::array<bool, 256> allowed{};
  for (int byte = HexValue("20"); byte <= HexValue("7E"); ++byte) {
    allowed[byte] = true;
  }
  for (std::string_view refused : {"2A", "2F", "3A", "3C", "3E", "3F", "5B",
                                   "5C", "5D", "5E", "60", "7C", "7E"}) {
    allowed[HexValue(refused)] = false;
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

// True when a file of this name must not be written. The filter already
// keeps every name inside the input directory; these names would still
// reach something that is not a new file of the glossary's own:
// - "." and ".." name the directory itself and its parent, and a name
//   starting with "." would plant a hidden file (shell start-up files and
//   the like) that the user does not see beside the dictionary;
// - the input itself and the run's own outputs beside it would be
//   overwritten under the run's feet.
bool IsReservedName(std::string_view name, const std::string& input_path) {
  if (name.front() == '.') return true;
  const std::string input_name = InputFileName(input_path);
  if (name.size() < input_name.size() ||
      name.compare(0, input_name.size(), input_name) != 0) {
    return false;
  }
  const std::string_view suffix = name.substr(input_name.size());
  for (std::string_view own :
       {std::string_view(), std::string_view(kDictionaryTextSuffix),
        std::string_view(kBlockLogSuffix), std::string_view(kMemoLogSuffix),
        std::string_view(kDatSuffix)}) {
    if (suffix == own) return true;
  }
  return false;
}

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

// Notes an attached file left unwritten, the first kMaxRefusedNotes of
// them: a crafted glossary may hold millions.
void NoteRefused(UnpackRun& run, std::string_view name, const char* reason) {
  ++run.RefusedAttachmentCount;
  if (run.RefusedAttachments.size() >= kMaxRefusedNotes) return;
  // Only bytes of kFileNameChars stand in `name`, so it is safe to show.
  std::string note = "attached file \"";
  note.append(name);
  note += "\" not written: ";
  note += reason;
  run.RefusedAttachments.push_back(std::move(note));
}

}  // namespace

bool IsFileNameChar(uint8_t byte) { return kFileNameChars[byte]; }

void SaveAttachedFile(UnpackRun& run) {
  const ByteStream& payload = run.BlockPayload;
  const char* bytes = reinterpret_cast<const char*>(payload.Data());
  const size_t size = static_cast<size_t>(payload.Size());

  // Name length, name, content. A name cut short by the end of the payload
  // is made of the name bytes that exist (the content is then empty); a
  // missing length byte reads as 0.
  const size_t name_length = size > 0 ? static_cast<uint8_t>(bytes[0]) : 0;
  const size_t name_end = std::min(size, 1 + name_length);

  thread_local std::string name;
  name.clear();
  for (size_t i = 1; i < name_end; ++i) {
    if (IsFileNameChar(static_cast<uint8_t>(bytes[i])))
      name.push_back(bytes[i]);
  }

  if (name.empty()) {
    // The name's bytes are none that may be shown safely, either.
    NoteRefused(run, "", "no character of its name may stand in a file name");
  } else if (name.front() == '.') {
    NoteRefused(run, name, "a name starting with '.' would be hidden");
  } else if (IsReservedName(name, run.InputPath)) {
    NoteRefused(run, name, "it is the glossary's own name or an output's");
  } else {
    thread_local std::string path;
    path = RunOutputDirectory(run);
    path += name;
    if (!WriteRegularFile(path, bytes + name_end, size - name_end)) {
      NoteRefused(run, name,
                  "something that is not a regular file stands there");
    }
  }

  // Counted whether a file was written or not.
  ++run.AttachedFileCount;
  thread_local std::string label;
  label = "Find attached files: ";
  AppendDecimal(label, run.AttachedFileCount);
  run.View.SetLabelText(Label::Label2, label);
}

}  // namespace glossmill
