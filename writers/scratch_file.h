// An unnamed scratch file: bytes a writer puts aside on disk while a
// glossary streams through, gone when the descriptor is closed.
#ifndef GLOSSMILL_WRITERS_SCRATCH_FILE_H_
#define GLOSSMILL_WRITERS_SCRATCH_FILE_H_

#include <string>

#include "base/unique_fd.h"

namespace glossmill {

// An unnamed file in `folder` ("" = the current folder), open for reading
// and writing (O_TMPFILE; elsewhere a named file unlinked at once). Throws
// EFileError naming the file when it cannot be made.
UniqueFd OpenScratchFile(const std::string& folder);

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_SCRATCH_FILE_H_
