/*
 * Opens an unnamed read-write scratch file, through O_TMPFILE when that open succeeds, or else
 * through a unique named file that is unlinked at once.
 */
#include "writers/scratch_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "base/errors.h"

namespace glossmill {

UniqueFd OpenScratchFile(const std::string& folder) {
  const std::string dir = folder.empty() ? "." : folder;
#ifdef O_TMPFILE
  UniqueFd fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd) return fd;
#endif
  // A failed O_TMPFILE open also falls through to here, and only this path throws.
  std::string name = dir + "/.glossmill-scratch-XXXXXX";
  UniqueFd named(::mkostemp(name.data(), O_CLOEXEC));
  if (!named) throw CreateFileError(name, errno);
  ::unlink(name.c_str());
  return named;
}

}  // namespace glossmill
