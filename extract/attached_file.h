// Attached files: one resource block's payload to a file in a folder.
#ifndef GLOSSMILL_EXTRACT_ATTACHED_FILE_H_
#define GLOSSMILL_EXTRACT_ATTACHED_FILE_H_

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace glossmill {

// A file as SaveAttachedFile left it: which file (device, inode) and what
// it last wrote to it (size, modification time). Inode numbers are given
// again once a file is deleted, so the size and time are what tell a file
// put there since under a reused number; they also tell the run's own file
// changed since by someone else.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified = {};
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode &&
           size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

// The attached files one run has created, by name, each as it was left.
// They are the only files already standing in the folder that a later
// attachment may replace: anything else there was there before the run
// (or has been put there or changed since by someone else) and is the
// user's. The run owns it and passes it to every SaveAttachedFile.
using CreatedFiles = std::map<std::string, FileIdentity>;

// What SaveAttachedFile did with one attached file.
struct AttachedFileOutcome {
  bool written = false;
  // A file with exactly the content stood under the name already, and was
  // left as it was: nothing written, and no refusal either.
  bool kept = false;
  // The name filtered to the bytes that may stand in it, ASCII only
  // (base/file_name_policy.h; "" when none remained): safe to show.
  std::string name;
  // Why it was not written (nor kept); null when it was.
  const char* refusal = nullptr;
};

// Writes the content of `payload` (name length, name, content) into
// `directory` ("" for the current one, else ending in '/') under the
// filtered name. A name cut short by the end of the payload is made of the
// bytes that exist. No file is written when the name filters to nothing,
// begins with "." (so also "." and ".."), or is one of `reserved_names`
// (the glossary's own name and its outputs': RefusalOf in
// base/file_name_policy.h); nor when what stands under
// that name is not a regular file (a symbolic link is never followed, a
// FIFO or device never opened). A new name is created (O_EXCL) and noted
// in `created`; a regular file already there is replaced only when it is
// the one `created` notes under that name, as an earlier call of the same
// run left it. Any other file there is never written: it is kept when it holds
// exactly the content, else refused. A file that cannot be created or
// written propagates as EFileError "Cannot create file ..." / "Cannot
// write file ...".
AttachedFileOutcome SaveAttachedFile(
    std::string_view payload, const std::string& directory,
    const std::vector<std::string>& reserved_names, CreatedFiles& created);

}  // namespace glossmill

#endif  // GLOSSMILL_EXTRACT_ATTACHED_FILE_H_
