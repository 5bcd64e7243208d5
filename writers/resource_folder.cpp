/*
 * Saves files whose names come from a glossary into one folder, writing each under a hidden
 * temporary name and moving it into place only in Keep. Save filters and checks the name, opens or
 * creates the folder through OpenFolder, picks a free numbered name through NumberedName when
 * taken_ already holds the name, writes the bytes into a new temporary file and records it in
 * pending_. Keep then checks each name again with Obstacle and renames the file into place.
 * Refusals become warnings through Refuse, while system failures throw. SaveInfoFiles sends a
 * glossary's icons and about file through two such folders.
 */
#include "writers/resource_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "base/errors.h"
#include "base/file_name_policy.h"
#include "base/plural.h"
#include "base/utf8.h"

namespace glossmill {
namespace {

// The longest name a file may have (NAME_MAX on Linux).
constexpr size_t kMaxNameBytes = 255;

// Quotes inside the text are not escaped; the result is only used inside messages.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  quoted.append(text);
  quoted += '"';
  return quoted;
}

}  // namespace

std::string SafeFileName(std::string_view name) {
  return FilterFileName(name, FileNameLetters::kUtf8Too);
}

// Example: ".glossmill-12-0.part" passes, ".glossmill--0.part" fails because the dash is at index
// 0 of the numbers, and ".glossmill-.part" fails the size check because it is exactly prefix plus
// suffix long.
bool IsSaveTemporaryName(std::string_view name) {
  constexpr std::string_view kPrefix = ".glossmill-";
  constexpr std::string_view kSuffix = ".part";
  if (name.size() <= kPrefix.size() + kSuffix.size() ||
      name.substr(0, kPrefix.size()) != kPrefix ||
      name.substr(name.size() - kSuffix.size()) != kSuffix) {
    return false;
  }
  // PID "-" counter, both decimal.
  const std::string_view numbers = name.substr(
      kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  // Only the first dash is exempt in the digit loop below, so a second dash, as in "1-2-3", fails
  // there.
  const size_t dash = numbers.find('-');
  if (dash == std::string_view::npos || dash == 0 ||
      dash + 1 == numbers.size()) {
    return false;
  }
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i != dash && (numbers[i] < '0' || numbers[i] > '9')) return false;
  }
  return true;
}

// Falling back to path_ works because path_ is declared before shown_path_ and so is already set
// here.
ResourceFolder::ResourceFolder(std::string path, std::string shown_path,
                               FolderLink link)
    : path_(std::move(path)),
      shown_path_(shown_path.empty() ? path_ : std::move(shown_path)),
      link_(link) {}

// Unkept temporaries are removed only when the folder was opened, since without dir_fd_ no save
// can have written one.
ResourceFolder::~ResourceFolder() {
  if (dir_fd_) {
    for (const auto& [name, pending] : pending_) {
      unlinkat(dir_fd_.get(), pending.temp.c_str(), 0);
    }
  }
  // The descriptor is closed before rmdir; rmdir fails on a folder that still holds anything, so
  // only a folder this object made and left empty goes.
  dir_fd_.reset();
  // Only an empty folder goes, so one with files from before stays.
  if (created_ && kept_ == 0) rmdir(path_.c_str());
}

// Caches both outcomes: an open descriptor returns true at once, and after one refusal every later
// call repeats the same reason without touching the disk.
bool ResourceFolder::OpenFolder(std::string& reason) {
  if (dir_fd_) return true;
  if (unusable_) {
    reason = unusable_reason_;
    return false;
  }
  // EEXIST leaves created_ false, so the destructor never removes a folder that was there before.
  if (mkdir(path_.c_str(), 0777) == 0) {
    created_ = true;
  } else if (errno != EEXIST) {
    throw CreateFileError(shown_path_, errno);
  }
  // Without O_NOFOLLOW a link standing as the folder is followed; with it, open fails with ELOOP,
  // and O_DIRECTORY gives ENOTDIR when a file stands there. Those two become a refusal, and any
  // other error throws.
  const int no_follow = link_ == FolderLink::kFollowed ? 0 : O_NOFOLLOW;
  dir_fd_.reset(
      open(path_.c_str(), O_RDONLY | O_DIRECTORY | no_follow | O_CLOEXEC));
  if (!dir_fd_) {
    const int error_number = errno;
    if (error_number != ELOOP && error_number != ENOTDIR) {
      throw OpenFileError(shown_path_, error_number);
    }
    unusable_ = true;
    unusable_reason_ = "a link or a file stands where the folder would be";
    reason = unusable_reason_;
    return false;
  }
  return true;
}

// AT_SYMLINK_NOFOLLOW makes fstatat report a link itself rather than its target. A failing call,
// as when nothing stands under the name, counts as free, and so does a regular file, which the
// rename in Keep replaces.
std::string ResourceFolder::Obstacle(const std::string& name) const {
  struct stat info;
  if (fstatat(dir_fd_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return "";
  }
  if (S_ISLNK(info.st_mode)) return "a link stands under that name";
  if (S_ISDIR(info.st_mode)) return "a folder stands under that name";
  if (!S_ISREG(info.st_mode)) {
    return "something that is not a regular file stands under that name";
  }
  return "";
}

// Example: "x.tar.gz" has its last dot at 5, giving stem "x.tar" and extension ".gz", so
// "x.tar-2.gz". A leading dot (dot 0) counts as no extension.
std::string ResourceFolder::NumberedName(const std::string& name) {
  const size_t dot = name.rfind('.');
  const size_t stem_end =
      dot == std::string::npos || dot == 0 ? name.size() : dot;
  std::string stem = name.substr(0, stem_end);
  const std::string extension = name.substr(stem_end);
  // Numbers are counted on per name, so that many files of one name do
  // not each try every number before them again.
  unsigned& number = next_number_.try_emplace(name, 2).first->second;
  for (;; ++number) {
    const std::string suffix = "-" + std::to_string(number) + extension;
    // A name the system takes may be cut short to make room for the
    // number, at a character's start.
    if (name.size() <= kMaxNameBytes &&
        stem.size() + suffix.size() > kMaxNameBytes &&
        suffix.size() < kMaxNameBytes) {
      stem.resize(Utf8Prefix(stem, kMaxNameBytes - suffix.size()));
    }
    std::string numbered = stem + suffix;
    if (taken_.count(numbered) == 0 && Obstacle(numbered).empty()) {
      // Moves past the number just handed out, so the next call for this name starts at the
      // following one.
      ++number;
      return numbered;
    }
  }
}

void ResourceFolder::Refuse(std::string_view name, const std::string& reason) {
  warnings_.push_back("file " + Quoted(name) + " not saved into " +
                      Quoted(shown_path_) + ": " + reason);
}

// The name checks come before OpenFolder, so a refused name such as ".x" neither creates the
// folder nor meets a failure of it.
SavedFile ResourceFolder::Save(std::string_view name, std::string_view bytes,
                               FileKind kind) {
  SavedFile result;
  std::string safe = SafeFileName(name);
  const FileNameRefusal refusal = RefusalOf(safe, {});
  if (refusal == FileNameRefusal::kEmpty) {
    result.reason = "no character of its name may stand in a file name";
  } else if (refusal == FileNameRefusal::kDot) {
    result.reason = "its name starts with a dot";
  } else if (OpenFolder(result.reason)) {
    result.reason = Obstacle(safe);
  }
  if (!result.reason.empty()) {
    Refuse(name, result.reason);
    return result;
  }
  // The first file of a name keeps it: what refers to the name means that
  // one, and a later file must not replace it.
  if (taken_.count(safe) != 0) {
    std::string numbered = NumberedName(safe);
    warnings_.push_back("file " + Quoted(name) + " saved into " +
                        Quoted(shown_path_) + " as " + Quoted(numbered) +
                        ": an earlier file has the name " + Quoted(safe));
    safe = std::move(numbered);
  }

  // A hidden temporary name of this process; O_EXCL and O_NOFOLLOW make
  // sure it is a new file of ours, whatever stands in the folder.
  std::string temp;
  UniqueFd fd;
  // Only EEXIST retries, with the next counter value; any other error leaves the loop, and after
  // 100 collisions fd stays empty too, so the throw below reports the errno of the last openat.
  for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
    // IsSaveTemporaryName knows these names.
    temp = ".glossmill-" + std::to_string(getpid()) + "-" +
           std::to_string(temp_counter_++) + ".part";
    fd.reset(openat(dir_fd_.get(), temp.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666));
    if (!fd && errno != EEXIST) break;
  }
  const std::string shown = shown_path_ + "/" + safe;
  if (!fd) throw CreateFileError(shown, errno);
  // close is checked because a write error may surface only there; release hands the descriptor
  // over so UniqueFd does not close it a second time.
  if (!WriteAll(fd.get(), bytes.data(), bytes.size()) ||
      close(fd.release()) != 0) {
    const int error_number = errno;
    unlinkat(dir_fd_.get(), temp.c_str(), 0);
    throw WriteFileError(shown, error_number);
  }
  // The name is marked taken only after the bytes are written, so a failed write frees it.
  taken_.insert(safe);
  pending_.emplace(safe, Pending{temp, kind});
  result.saved = true;
  result.name = std::move(safe);
  return result;
}

// Processes pending_ in name order. Each entry is erased before its checks, so neither a throw nor
// a refusal leaves it for the destructor to unlink again.
void ResourceFolder::Keep() {
  while (!pending_.empty()) {
    const auto it = pending_.begin();
    const std::string name = it->first;
    const std::string temp = it->second.temp;
    const FileKind kind = it->second.kind;
    pending_.erase(it);
    // Checked again because something may have come to stand under the name since Save.
    std::string reason = Obstacle(name);
    if (reason.empty() && renameat(dir_fd_.get(), temp.c_str(), dir_fd_.get(),
                                   name.c_str()) != 0) {
      const int error_number = errno;
      // These errors mean a folder appeared under the name between Obstacle and renameat, so they
      // become a refusal rather than a failure.
      if (error_number != EISDIR && error_number != ENOTEMPTY &&
          error_number != EEXIST) {
        unlinkat(dir_fd_.get(), temp.c_str(), 0);
        throw WriteFileError(shown_path_ + "/" + name, error_number);
      }
      reason = "a folder stands under that name";
    }
    if (!reason.empty()) {
      unlinkat(dir_fd_.get(), temp.c_str(), 0);
      Refuse(name, reason);
      continue;
    }
    ++kept_;
    if (kind == FileKind::kAttached) ++attached_kept_;
  }
}

// Only saved files are listed: a refused icon is left out of saved.icons, and saved.about stays
// empty.
InfoFiles SaveInfoFiles(const glossary::GlossaryInfo& info,
                        ResourceFolder& icon_folder,
                        const std::string& icon_name, ResourceFolder& files,
                        const std::string& files_prefix) {
  InfoFiles saved;
  const size_t icons = std::min(info.icons.size(), kMaxIcons);
  for (size_t i = 0; i < icons; ++i) {
    if (i == 0) {
      const SavedFile icon =
          icon_folder.Save(icon_name, info.icons[i], FileKind::kInfo);
      if (icon.saved) saved.icons.push_back(icon.name);
    } else {
      const SavedFile icon = files.Save("icon" + std::to_string(i + 1) + ".ico",
                                        info.icons[i], FileKind::kInfo);
      if (icon.saved) saved.icons.push_back(files_prefix + icon.name);
    }
  }
  if (info.icons.size() > kMaxIcons) {
    const size_t left_out = info.icons.size() - kMaxIcons;
    files.Warn(Counted(left_out, "more icon", "more icons") +
               " of the glossary not saved: only the first " +
               std::to_string(kMaxIcons) + " are");
  }
  // An about file with a name extension but no text is still saved, as an empty file.
  if (!info.about.empty() || !info.about_extension.empty()) {
    const SavedFile about =
        files.Save("about" + SafeFileName(info.about_extension), info.about,
                   FileKind::kInfo);
    if (about.saved) saved.about = files_prefix + about.name;
  }
  return saved;
}

}  // namespace glossmill
