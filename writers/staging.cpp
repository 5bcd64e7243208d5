/*
 * Builds an output file or folder under a hidden name, .NAME.XXXXXX, in the target folder, and
 * renames it to NAME only at Commit. Each object owns its temporary path, and its destructor
 * deletes that path unless Commit has succeeded. Both constructors widen the private mode that
 * mkostemp or mkdtemp gives to the usual mode under the process umask.
 */
#include "writers/staging.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "base/errors.h"
#include "base/unique_fd.h"

namespace glossmill {

StagedFile::StagedFile(const std::string& dir, const std::string& name)
    : final_(dir + "/" + name) {
  std::string pattern = dir + "/." + name + ".XXXXXX";
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd) throw CreateFileError(final_, errno);
  // mkostemp makes the file private; give it a dictionary's usual rights.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd.get(), 0666 & ~mask);
  temporary_ = pattern;
}

StagedFile::~StagedFile() {
  if (!committed_) ::unlink(temporary_.c_str());
}

void StagedFile::Commit() {
  if (::rename(temporary_.c_str(), final_.c_str()) != 0) {
    throw WriteFileError(final_, errno);
  }
  committed_ = true;
}

StagedFolder::StagedFolder(const std::string& dir, const std::string& name,
                           std::set<std::string> replaceable)
    : final_(dir + "/" + name), replaceable_(std::move(replaceable)) {
  std::string pattern = dir + "/." + name + ".XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw CreateFileError(final_, errno);
  }
  // The umask can only be read by setting it, so it is set to 0 and restored at once; a mask of
  // 022 gives 0755.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(pattern.c_str(), 0777 & ~mask);
  temporary_ = pattern;
}

StagedFolder::~StagedFolder() {
  if (committed_) return;
  std::error_code ignored;
  std::filesystem::remove_all(temporary_, ignored);
}

std::string StagedFolder::File(std::string_view name) const {
  std::string path = temporary_;
  path += '/';
  path += name;
  return path;
}

void StagedFolder::Commit() {
  namespace fs = std::filesystem;
  std::error_code error;
  // symlink_status judges a link at NAME as itself, so even a link to a folder counts as no folder
  // and is refused.
  const fs::file_status status = fs::symlink_status(final_, error);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) {
      throw std::runtime_error("\"" + final_ +
                               "\" exists and is no folder; not replaced");
    }
    // Any name outside replaceable_ refuses the whole replacement before anything moves.
    for (const fs::directory_entry& entry : fs::directory_iterator(final_)) {
      if (replaceable_.count(entry.path().filename().string()) == 0) {
        throw std::runtime_error("\"" + final_ + "\" holds other files (" +
                                 entry.path().filename().string() +
                                 "); not replaced");
      }
    }
    // Swap the new folder in, then remove the earlier output.
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, final_.c_str(),
                    RENAME_EXCHANGE) == 0) {
      committed_ = true;
      // After the exchange, temporary_ names the earlier output, so this deletes it, and an error
      // it reports is not checked.
      fs::remove_all(temporary_, error);
      return;
    }
    // When the exchange fails, the earlier output is deleted first, and the rename below then
    // moves the new folder into the freed place.
    fs::remove_all(final_, error);
    if (error) throw WriteFileError(final_, error.value());
  }
  if (::rename(temporary_.c_str(), final_.c_str()) != 0) {
    throw WriteFileError(final_, errno);
  }
  committed_ = true;
}

}  // namespace glossmill
