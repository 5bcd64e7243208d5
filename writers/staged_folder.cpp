#include "writers/staged_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "base/errors.h"

namespace glossmill {

StagedFolder::StagedFolder(const std::string& dir, const std::string& name,
                           std::set<std::string> replaceable)
    : final_(dir.empty() ? name : dir + "/" + name),
      replaceable_(std::move(replaceable)) {
  std::string pattern = (dir.empty() ? "" : dir + "/") + "." + name + ".XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw CreateFileError(final_, errno);
  }
  // mkdtemp makes the folder private; give it a folder's usual rights.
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
  const fs::file_status status = fs::symlink_status(final_, error);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) {
      throw std::runtime_error("\"" + final_ +
                               "\" exists and is no folder; not replaced");
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(final_)) {
      const std::string name = entry.path().filename().string();
      if (replaceable_.count(name) == 0) {
        throw std::runtime_error("\"" + final_ + "\" holds other files (" +
                                 name + "); not replaced");
      }
    }
    // Swap the new folder in; the earlier output is then under the
    // temporary name and goes with it.
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, final_.c_str(),
                    RENAME_EXCHANGE) == 0) {
      committed_ = true;
      fs::remove_all(temporary_, error);
      return;
    }
    fs::remove_all(final_, error);
    if (error) throw WriteFileError(final_, error.value());
  }
  if (::rename(temporary_.c_str(), final_.c_str()) != 0) {
    throw WriteFileError(final_, errno);
  }
  committed_ = true;
}

}  // namespace glossmill
