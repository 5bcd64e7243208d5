/*
 * Decides whether a place may take an output, and clears earlier outputs and dead runs'
 * temporaries, using one test per entry. ListFolder takes a snapshot of a folder's entries with
 * their unfollowed stat. EntryObstacle judges one entry against an OutputShape and descends,
 * through FolderObstacle, one level into the saved-files sub-folder. WhatIsInTheWay runs that test
 * from a user's path, and RemoveEntries deletes only what the same test accepts. Removal therefore
 * never reaches beyond what the check admits, and openat/unlinkat relative to an open folder keep
 * every step on the folder first examined.
 */
#include "writers/output_rule.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/file_name_policy.h"
#include "base/unique_fd.h"
#include "writers/output_file.h"
#include "writers/resource_folder.h"

namespace glossmill {
namespace {

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  quoted.append(text);
  quoted += '"';
  return quoted;
}

// Joined("out", "x") and Joined("out/", "x") both give "out/x"; an empty folder leaves the name as
// it is.
std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// `path` split into its folder ("." when none) and its last name.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  // SplitPath("a/b/c") gives {"a/b", "c"}, "/x" gives {"/", "x"}, and "x" gives {".", "x"}.
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// A listed name with the stat taken when it was listed; the test judges this snapshot, not a later
// state.
struct Entry {
  std::string name;
  struct stat info;
};

// The entries of the folder open at `fd` ("." and ".." left out), as
// they stand (links not followed). False with errno when it cannot be
// read.
bool ListFolder(int fd, std::vector<Entry>& entries) {
  // fdopendir takes ownership of the descriptor it is given and closedir closes it, so a duplicate
  // is handed over and `fd` stays open for fstatat here and for the caller's openat/unlinkat.
  const int own = ::dup(fd);
  if (own < 0) return false;
  DIR* dir = ::fdopendir(own);
  if (dir == nullptr) {
    const int error_number = errno;
    ::close(own);
    // Restored after close so the caller's strerror reports fdopendir's failure.
    errno = error_number;
    return false;
  }
  ::rewinddir(dir);
  bool ok = true;
  // readdir returns null both at the end and on error; only a changed errno, checked after the
  // loop, tells them apart.
  errno = 0;
  while (const dirent* item = ::readdir(dir)) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    Entry entry{name, {}};
    if (::fstatat(fd, name.c_str(), &entry.info, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry removed between readdir and fstatat is left out, not counted as a failure.
      if (errno == ENOENT) continue;  // gone meanwhile
      ok = false;
      break;
    }
    entries.push_back(std::move(entry));
    // Cleared again so an errno set by fstatat is not read as a readdir error.
    errno = 0;
  }
  if (ok && errno != 0) ok = false;
  // closedir may change errno, so the listing's errno is kept across it.
  const int error_number = errno;
  ::closedir(dir);
  errno = error_number;
  return ok;
}

// What stands, for a message: "a folder", "a link", ...
std::string KindOf(const struct stat& info) {
  // Tested first: the stat was taken without following links, so a link to a folder reports "a
  // link".
  if (S_ISLNK(info.st_mode)) return "a link";
  if (S_ISDIR(info.st_mode)) return "a folder";
  if (S_ISREG(info.st_mode)) return "a file";
  return "not a regular file";
}

// Whether `name` is "." + `of` + "." + 6 characters mkstemp may choose.
bool IsTemporaryOf(std::string_view name, std::string_view of) {
  // For of = "words.tab" (9 characters), ".words.tab.a1B2c3" has 17 = 9 + 8 characters, with dots
  // at 0 and 10 and six ASCII letters or digits after them, so it passes.
  if (name.size() != of.size() + 8 || name[0] != '.' ||
      name.substr(1, of.size()) != of || name[of.size() + 1] != '.') {
    return false;
  }
  for (const char c : name.substr(of.size() + 2)) {
    const bool letter_or_digit = (c >= 'a' && c <= 'z') ||
                                 (c >= 'A' && c <= 'Z') ||
                                 (c >= '0' && c <= '9');
    if (!letter_or_digit) return false;
  }
  return true;
}

// Whether a save could store a file under `name` (resource_folder.h).
bool IsSavedName(const std::string& name) {
  // The name must be refused by nothing and already be its own SafeFileName, so a name a save
  // would have rewritten does not count as saved.
  return RefusalOf(name, {}) == FileNameRefusal::kNone &&
         SafeFileName(name) == name;
}

// Why the folder open at `fd` (shown as `shown`) does not hold only what
// an output of `shape` holds there; "" when it does. `in_saved` says it
// is the saved-files sub-folder; `temporaries` admits the temporaries a
// run makes inside (for a temporary left by a killed run).
std::string FolderObstacle(int fd, const std::string& shown,
                           const OutputShape& shape, bool in_saved,
                           bool temporaries);

// Why the entry `entry` of the folder open at `fd` is not one an output
// of `shape` holds there; "" when it is.
std::string EntryObstacle(int fd, const std::string& shown, const Entry& entry,
                          const OutputShape& shape, bool in_saved,
                          bool temporaries) {
  // Messages are built from the shown path, never from a descriptor, so they name what the user
  // gave.
  const std::string path = Quoted(Joined(shown, entry.name));
  const bool regular = S_ISREG(entry.info.st_mode);
  // A files folder admits any regular file under any name; a sub-folder or link inside it is an
  // obstacle, and there is no descent.
  if (shape.kind == OutputShape::Kind::kFilesFolder) {
    return regular ? "" : path + " is " + KindOf(entry.info);
  }
  if (regular) {
    if (temporaries && IsSaveTemporaryName(entry.name)) return "";
    if (in_saved) {
      if (IsSavedName(entry.name) &&
          (shape.saved_names == nullptr ||
           shape.saved_names->count(entry.name) != 0)) {
        return "";
      }
      return path + " is a file this conversion does not write there";
    }
    // In the dictionary folder itself only names in `files` pass; with `temporaries`, so do their
    // hidden temporaries, e.g. ".words.idx.Ab12cd" for "words.idx".
    if (shape.files.count(entry.name) != 0) return "";
    if (temporaries) {
      for (const std::string& file : shape.files) {
        if (IsTemporaryOf(entry.name, file)) return "";
      }
    }
    return path + " is a file such an output does not hold";
  }
  // Only the top level descends, and only into the named saved folder; with `saved_folder` empty,
  // every sub-folder is an obstacle.
  if (!in_saved && S_ISDIR(entry.info.st_mode) &&
      entry.name == shape.saved_folder && !shape.saved_folder.empty()) {
    // Opened relative to `fd` with O_NOFOLLOW, so a link put under the name after listing fails to
    // open instead of being followed.
    const UniqueFd sub(
        ::openat(fd, entry.name.c_str(),
                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub) return path + " cannot be read (" + std::strerror(errno) + ")";
    return FolderObstacle(sub.get(), Joined(shown, entry.name), shape, true,
                          temporaries);
  }
  return path + " is " + KindOf(entry.info);
}

std::string FolderObstacle(int fd, const std::string& shown,
                           const OutputShape& shape, bool in_saved,
                           bool temporaries) {
  std::vector<Entry> entries;
  if (!ListFolder(fd, entries)) {
    return Quoted(shown) + " cannot be read (" + std::strerror(errno) + ")";
  }
  // The required file is demanded only at the top of a folder found at the user's path, not in the
  // saved folder or in a stale temporary.
  bool required_seen = shape.required.empty() || in_saved || temporaries;
  for (const Entry& entry : entries) {
    const std::string obstacle =
        EntryObstacle(fd, shown, entry, shape, in_saved, temporaries);
    // The first obstacle in readdir order is reported, so which one is named may vary when there
    // are several.
    if (!obstacle.empty()) return obstacle;
    if (entry.name == shape.required) required_seen = true;
  }
  if (!required_seen) {
    // E.g. "\"out/words\" holds no words.ifo, so it is no earlier output".
    return Quoted(shown) + " holds no " + shape.required +
           ", so it is no earlier output";
  }
  return "";
}

// Removes, from the folder open at `fd`, each entry that FolderObstacle
// finds no fault with, then the emptied saved-files sub-folder. Returns
// whether the folder is empty now.
bool RemoveEntries(int fd, const std::string& shown, const OutputShape& shape,
                   bool in_saved, bool temporaries) {
  std::vector<Entry> entries;
  if (!ListFolder(fd, entries)) return false;
  // A failure on one entry does not stop the rest; `all` only records that something stayed.
  bool all = true;
  for (const Entry& entry : entries) {
    if (S_ISDIR(entry.info.st_mode)) {
      // Any folder but the saved one, and any folder inside the saved one, is kept.
      if (in_saved || entry.name != shape.saved_folder) {
        all = false;
        continue;
      }
      const UniqueFd sub(
          ::openat(fd, entry.name.c_str(),
                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      // Short-circuiting removes the saved folder only after all of its entries went.
      if (!sub ||
          !RemoveEntries(sub.get(), Joined(shown, entry.name), shape, true,
                         temporaries) ||
          ::unlinkat(fd, entry.name.c_str(), AT_REMOVEDIR) != 0) {
        all = false;
      }
      continue;
    }
    // Each file is judged again here, so a file that appeared since the check and does not belong
    // is kept.
    if (!EntryObstacle(fd, shown, entry, shape, in_saved, temporaries)
             .empty() ||
        ::unlinkat(fd, entry.name.c_str(), 0) != 0) {
      all = false;
    }
  }
  return all;
}

}  // namespace

OutputShape FileShape() { return OutputShape{}; }

OutputShape FilesFolderShape() {
  OutputShape shape;
  shape.kind = OutputShape::Kind::kFilesFolder;
  return shape;
}

void CheckOutputName(const OutputPlace& place) {
  const std::string& stem = place.stem;
  // Such stems would name the folder itself, its parent, or a place in another folder.
  if (stem.empty() || stem == "." || stem == ".." ||
      stem.find('/') != std::string::npos) {
    throw EOutputRefused(
        OutputPath(place, ""),
        "cannot name an output " + Quoted(stem) +
            " (the file's name without .bgl); nothing written");
  }
}

std::string WhatIsInTheWay(const std::string& path, const OutputShape& shape) {
  const bool merged = shape.kind == OutputShape::Kind::kFilesFolder;
  const std::string refused =
      Quoted(path) + (merged ? " not written into: " : " not replaced: ");
  struct stat info;
  // lstat judges a link at `path` as a link, not as its target; ENOENT means nothing stands there,
  // which is accepted.
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return "";
    return refused + "it cannot be looked at (" + std::strerror(errno) + ")";
  }
  if (shape.kind == OutputShape::Kind::kFile) {
    return S_ISREG(info.st_mode)
               ? ""
               : refused + Quoted(path) + " is " + KindOf(info);
  }
  if (!S_ISDIR(info.st_mode)) {
    return refused + Quoted(path) + " is " + KindOf(info) + ", no folder";
  }
  // If `path` became a link or a non-folder after lstat, O_NOFOLLOW and O_DIRECTORY make the open
  // fail, and that is reported.
  const UniqueFd fd(
      ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    return refused + Quoted(path) + " cannot be read (" + std::strerror(errno) +
           ")";
  }
  const std::string obstacle =
      FolderObstacle(fd.get(), path, shape, false, false);
  return obstacle.empty() ? "" : refused + obstacle;
}

void CheckOutputPlace(const std::string& path, const OutputShape& shape) {
  const std::string obstacle = WhatIsInTheWay(path, shape);
  if (!obstacle.empty()) throw EOutputRefused(path, obstacle);
}

std::string CheckedOutputPath(const OutputPlace& place, std::string_view suffix,
                              std::string_view files_suffix) {
  // Checks run in order (name, main file, icon, files folder) and the first obstacle throws, so
  // nothing is written when any of the places is taken.
  CheckOutputName(place);
  const std::string path = OutputPath(place, suffix);
  CheckOutputPlace(path, FileShape());
  CheckOutputPlace(OutputPath(place, ".ico"), FileShape());
  CheckOutputPlace(OutputPath(place, files_suffix), FilesFolderShape());
  return path;
}

// "out/words.tab" gives "out/.words.tab.XXXXXX" and "words.tab" gives ".words.tab.XXXXXX";
// IsTemporaryOf recognises what mkstemp makes of either.
std::string TemporaryPattern(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name =
      slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + name + ".XXXXXX";
}

// LOCK_NB never waits. A flock lock belongs to the open file description, so it lasts while any
// descriptor sharing it stays open.
void MarkInUse(int fd) { ::flock(fd, LOCK_EX | LOCK_NB); }

bool RemoveEarlierOutput(const std::string& path, const OutputShape& shape) {
  const UniqueFd fd(
      ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return false;
  // rmdir by name succeeds only when every entry went; anything kept leaves the folder in place.
  return RemoveEntries(fd.get(), path, shape, false, false) &&
         ::rmdir(path.c_str()) == 0;
}

void RemoveStaleTemporaries(const std::string& path, const OutputShape& shape) {
  const auto [folder, name] = SplitPath(path);
  const UniqueFd dir(
      ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return;
  std::vector<Entry> entries;
  if (!ListFolder(dir.get(), entries)) return;
  const bool want_folder = shape.kind != OutputShape::Kind::kFile;
  for (const Entry& entry : entries) {
    const struct stat& info = entry.info;
    // A run's temporary is made by this user, private to them (mkstemp,
    // mkdtemp), and stays so until it is renamed into place.
    if (!IsTemporaryOf(entry.name, name) || info.st_uid != ::geteuid() ||
        (info.st_mode & 07077) != 0 ||
        (want_folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))) {
      continue;
    }
    // O_NONBLOCK keeps the open from hanging on a FIFO put under the name. The inode and device
    // compare then skips anything that is not the entry listed.
    const UniqueFd fd(::openat(dir.get(), entry.name.c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                                   (want_folder ? O_DIRECTORY : 0)));
    struct stat opened;
    if (!fd || ::fstat(fd.get(), &opened) != 0 ||
        opened.st_ino != info.st_ino || opened.st_dev != info.st_dev) {
      continue;
    }
    // A live run holds its temporary's lock.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (!want_folder) {
      ::unlinkat(dir.get(), entry.name.c_str(), 0);
      continue;
    }
    const std::string shown = Joined(folder, entry.name);
    // Only a dictionary folder's temporary is emptied and removed, and only when every entry in it
    // passes the lenient test; a files-folder temporary stays.
    if (shape.kind == OutputShape::Kind::kDictionaryFolder &&
        FolderObstacle(fd.get(), shown, shape, false, true).empty() &&
        RemoveEntries(fd.get(), shown, shape, false, true)) {
      ::unlinkat(dir.get(), entry.name.c_str(), AT_REMOVEDIR);
    }
  }
}

}  // namespace glossmill
