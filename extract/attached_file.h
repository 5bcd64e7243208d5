// Attached files: one resource block's payload to a file in a folder.
#ifndef GLOSSMILL_EXTRACT_ATTACHED_FILE_H_
#define GLOSSMILL_EXTRACT_ATTACHED_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glossmill {

// True for the bytes that may stand in a saved file's name: 0x20 to 0x7E
// but for * / : < > ? [ \ ] ^ ` | ~.
bool IsFileNameChar(uint8_t byte);

// What SaveAttachedFile did with one attached file.
struct AttachedFileOutcome {
  bool written = false;
  // The name filtered to the bytes IsFileNameChar allows ("" when none
  // remained): safe to show.
  std::string name;
  // Why it was not written; null when it was.
  const char* refusal = nullptr;
};

// Writes the content of `payload` (name length, name, content) into
// `directory` ("" for the current one, else ending in '/') under the
// filtered name. A name cut short by the end of the payload is made of the
// bytes that exist. No file is written when the name filters to nothing,
// begins with "." (so also "." and ".."), or is one of `reserved_names`
// (the glossary's own name and its outputs'); nor when what stands under
// that name is not a regular file (a symbolic link is never followed, a
// FIFO never waited on). A file that cannot be created or written
// propagates as EFileError "Cannot create file ..." / "Cannot write file
// ...".
AttachedFileOutcome SaveAttachedFile(
    std::string_view payload, const std::string& directory,
    const std::vector<std::string>& reserved_names);

}  // namespace glossmill

#endif  // GLOSSMILL_EXTRACT_ATTACHED_FILE_H_
