// The names the program saves a glossary's files under: which bytes of
// the name the glossary gives may stand in one, and which filtered names
// are refused. Both ways through a glossary save by it: the unpack run's
// attached files (extract/attached_file.h) and the complete mode's saved
// files (writers/resource_folder.h).
//
// The name comes from the glossary, so nothing of it may reach past the
// folder, be taken by a shell or a file manager for something else, or
// land on a file the user does not expect:
// - of the ASCII bytes, only the printable ones (0x20-0x7E) stand, but for
//   * / : < > ? [ \ ] ^ ` | ~: 82 bytes;
// - a name left empty is refused, as is one starting with "." (so also
//   "." and ".."): the folder itself, its parent, or a hidden file (shell
//   start-up files and the like) the user does not see;
// - so is one of the run's own names (the glossary's, its outputs').
//
// The two ways differ in one thing, FileNameLetters: the unpack run keeps
// ASCII only (its names are part of what it must write byte for byte), the
// complete mode keeps the letters of every script too.
#ifndef GLOSSMILL_BASE_FILE_NAME_POLICY_H_
#define GLOSSMILL_BASE_FILE_NAME_POLICY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glossmill {

// Whether the byte `byte` may stand in a saved file's name as it is: one
// of the 82 ASCII bytes above.
bool IsFileNameByte(uint8_t byte);

// What becomes of the bytes of 0x80 and above.
enum class FileNameLetters {
  // Every one is left out (the unpack run).
  kAsciiOnly,
  // Those of well-formed UTF-8 sequences stay, those of broken ones are
  // left out (the complete mode, whose texts are UTF-8).
  kUtf8Too,
};

// `name` with every byte left out that may not stand in a saved file's
// name, as `letters` says for those of 0x80 and above. May be empty.
std::string FilterFileName(std::string_view name, FileNameLetters letters);

// Why a filtered name is refused.
enum class FileNameRefusal {
  kNone,
  kEmpty,     // nothing of the name is left
  kDot,       // it starts with "."
  kReserved,  // it is one of the run's own names
};

// Whether the filtered name `name` is refused, and why; `reserved_names`
// are the run's own names.
FileNameRefusal RefusalOf(std::string_view name,
                          const std::vector<std::string>& reserved_names);

}  // namespace glossmill

#endif  // GLOSSMILL_BASE_FILE_NAME_POLICY_H_
