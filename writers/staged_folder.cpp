#include "writers/staged_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>

#include "base/errors.h"
#include "writers/output_file.h"

namespace glossmill {
namespace {

// The names in the folder `path`; none when there is no such folder.
std::set<std::string> NamesIn(const std::string& path) {
  std::set<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace

int MoveFolderToFreePlace(const std::string& from, const std::string& to) {
  if (::mkdir(to.c_str(), 0700) != 0) return errno;
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  const int error_number = errno;
  ::rmdir(to.c_str());  // fails where anything came into it
  return error_number;
}

StagedFolder::StagedFolder(const std::string& dir, const std::string& name,
                           OutputShape shape)
    : final_(dir.empty()         ? name
             : dir.back() == '/' ? dir + name
                                 : dir + "/" + name),
      shape_(std::move(shape)) {
  CheckOutputName({dir, name});
  CheckOutputPlace(final_, shape_);
  std::string pattern = TemporaryPattern(final_);
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw CreateFileError(final_, errno);
  }
  temporary_ = pattern;
  in_use_.reset(::open(temporary_.c_str(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (in_use_) MarkInUse(in_use_.get());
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
  // Of the earlier output's saved files only those go that this
  // conversion saved again.
  const std::set<std::string> saved = shape_.saved_folder.empty()
                                          ? std::set<std::string>()
                                          : NamesIn(File(shape_.saved_folder));
  shape_.saved_names = &saved;
  // mkdtemp made the folder private (so a killed run's is told by that);
  // it takes a folder's usual rights now.
  ::chmod(temporary_.c_str(), 0777 & ~ProcessUmask());

  for (int attempt = 0; attempt < 3 && !committed_; ++attempt) {
    CheckOutputPlace(final_, shape_);
    struct stat info;
    if (::lstat(final_.c_str(), &info) != 0) {
      // Nothing there: moved in, over nothing that may appear meanwhile.
      int result = ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD,
                               final_.c_str(), RENAME_NOREPLACE);
      if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // No RENAME_NOREPLACE here; what came to stand there meanwhile
        // makes it fail (EEXIST) and the place is looked at again.
        errno = MoveFolderToFreePlace(temporary_, final_);
        result = errno == 0 ? 0 : -1;
      }
      if (result == 0) {
        committed_ = true;
      } else if (errno != EEXIST && errno != ENOTEMPTY) {
        throw WriteFileError(final_, errno);
      }
      continue;
    }
    // An earlier output: exchanged in one step, so that it is now under
    // the temporary name, or nothing moved at all.
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, final_.c_str(),
                    RENAME_EXCHANGE) != 0) {
      throw WriteFileError(final_, errno);
    }
    committed_ = true;
    if (!RemoveEarlierOutput(temporary_, shape_)) {
      warning_ = "the earlier \"" + final_ + "\" is kept as \"" + temporary_ +
                 "\": something came to stand in it that it did not hold";
    }
  }
  if (!committed_) throw WriteFileError(final_, EEXIST);
  RemoveStaleTemporaries(final_, shape_);
  shape_.saved_names = nullptr;
}

}  // namespace glossmill
