// ResourceFolder: the folder a writer saves a glossary's files into (the
// attached files, further icons and the about file in `words.files/`, the
// StarDict `res/`), and the folder the first icon goes to beside the
// dictionary.
//
// The names come from the glossary, so nothing a name says may reach past
// the folder or through what already stands in it:
// - a name is filtered to safe characters (SafeFileName): no '/', no
//   control bytes, none of * : < > ? [ \ ] ^ ` | ~; UTF-8 letters stay;
// - a name left empty or starting with '.' (so also "." and "..") is
//   refused (the policy the unpack run's attached files follow too:
//   base/file_name_policy.h);
// - every file is made relative to the folder's own descriptor (openat),
//   and a link, a folder or anything but a regular file standing under the
//   name is never written through: the save is refused;
// - the folder itself is created on the first save; one that is a link or
//   no folder is refused, unless it was made to follow a link there (the
//   output folder the user named with -o may be one; a folder whose name
//   the glossary gives never is).
// A refusal is no failure: Save says why, and the reason is kept in
// Warnings() worded for the user. A file the system will not create or
// write throws EFileError.
//
// Every file saved keeps a name of its own: the first file saved under a
// name keeps it, and a later one whose filtered name is already taken
// ("a/b.png" after "ab.png", or the same name twice) is saved with a
// number before its extension, the first free of "ab-2.png", "ab-3.png",
// ... ("notes-2" for "notes", "x.tar-2.gz" for "x.tar.gz"), and named in
// a warning. A definition that refers to the file by its name finds the
// first one.
//
// Messages name the folder as the user will see it (`shown_path`), not a
// temporary folder it is built in.
//
// Files are written under temporary names and renamed into place by Keep()
// (a writer's Finish); a folder destroyed before Keep removes them, and the
// folder when it created it, so an interrupted conversion leaves nothing.
#ifndef GLOSSMILL_WRITERS_RESOURCE_FOLDER_H_
#define GLOSSMILL_WRITERS_RESOURCE_FOLDER_H_

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"
#include "glossary/glossary.h"

namespace glossmill {

// `name` with every byte left out that may not stand in a saved file's
// name: bytes below 0x20, 0x7F, * / : < > ? [ \ ] ^ ` | ~, and bytes of
// invalid UTF-8 (FilterFileName with FileNameLetters::kUtf8Too,
// base/file_name_policy.h). May be empty.
std::string SafeFileName(std::string_view name);

// Whether `name` is one a save writes its bytes under until Keep
// (".glossmill-PID-N.part"), as a killed run leaves it.
bool IsSaveTemporaryName(std::string_view name);

// The outcome of one save.
struct SavedFile {
  bool saved = false;
  std::string name;    // the name stored under (filtered, maybe numbered)
  std::string reason;  // why it was refused, when not saved
};

// What a saved file is: an attached file, or one of the glossary's own
// (an icon, the about file); only the first are counted by AttachedKept.
enum class FileKind { kAttached, kInfo };

// Whether a link standing as the folder itself is followed.
enum class FolderLink { kRefused, kFollowed };

class ResourceFolder {
 public:
  // `path` is the folder; nothing is created before the first save.
  // Messages name `shown_path` ("" = `path`) in its place.
  explicit ResourceFolder(std::string path, std::string shown_path = "",
                          FolderLink link = FolderLink::kRefused);
  ~ResourceFolder();
  ResourceFolder(const ResourceFolder&) = delete;
  ResourceFolder& operator=(const ResourceFolder&) = delete;

  // Saves `bytes` under SafeFileName(`name`), numbered when an earlier
  // save took that name (see above).
  SavedFile Save(std::string_view name, std::string_view bytes,
                 FileKind kind = FileKind::kAttached);

  // Moves every saved file into place. A save that cannot be completed now
  // (something else came to stand under its name) is refused as Save
  // refuses. Throws EFileError when the system refuses otherwise.
  void Keep();

  const std::string& path() const { return path_; }
  // The folder as messages name it.
  const std::string& shown_path() const { return shown_path_; }
  // Files saved (each under a name of its own).
  size_t SavedCount() const { return pending_.size() + kept_; }
  // Attached files (FileKind::kAttached) moved into place by Keep.
  size_t AttachedKept() const { return attached_kept_; }
  // One line per refused or renumbered file, e.g.
  //   file "../x" not saved into "out/words.files": its name starts with
  //   a dot
  //   file "a/b.png" saved into "out/words.files" as "ab-2.png": an
  //   earlier file has the name "ab.png"
  // and what was added with Warn.
  const std::vector<std::string>& Warnings() const { return warnings_; }
  // Adds `line` to Warnings().
  void Warn(std::string line) { warnings_.push_back(std::move(line)); }

 private:
  // Opens (creating when needed) the folder; false with `reason` when it
  // may not be used.
  bool OpenFolder(std::string& reason);
  // Why nothing may be written under `name` now, "" when it may.
  std::string Obstacle(const std::string& name) const;
  // The first of "STEM-2EXT", "STEM-3EXT", ... (EXT from the last '.')
  // that no save took and nothing stands under.
  std::string NumberedName(const std::string& name);
  void Refuse(std::string_view name, const std::string& reason);

  struct Pending {
    std::string temp;  // the temporary name it is written under
    FileKind kind;
  };

  std::string path_;
  std::string shown_path_;
  FolderLink link_;
  UniqueFd dir_fd_;
  bool created_ = false;   // this folder made the directory
  bool unusable_ = false;  // the folder was refused once: refuse the rest
  std::string unusable_reason_;
  std::map<std::string, Pending> pending_;       // by the name it is kept under
  std::set<std::string> taken_;                  // every name a save took
  std::map<std::string, unsigned> next_number_;  // by the name numbered
  size_t kept_ = 0;
  size_t attached_kept_ = 0;
  unsigned temp_counter_ = 0;
  std::vector<std::string> warnings_;
};

// The most icons of a glossary saved: a glossary may repeat its icon
// record any number of times (a 1 KB one can hold 100,000).
constexpr size_t kMaxIcons = 8;

// Where a glossary's own files go besides its attached files: the first
// icon into `icon_folder` as `icon_name` (GoldenDict and others show it as
// the dictionary's icon), further icons up to kMaxIcons in all as
// "icon2.ico", ... and the about file as "about<ext>" into `files`; the
// icons left out are counted in a warning of `files`. The names are taken
// as Save takes them: saved after the attached files (as the writers do,
// but for the one that must list the names before them), they never take
// an attached file's name. Returns the names stored, each relative to the
// dictionary's folder (`files_prefix` + name for `files`), for the outputs
// that list them.
struct InfoFiles {
  std::vector<std::string> icons;
  std::string about;
};
InfoFiles SaveInfoFiles(const glossary::GlossaryInfo& info,
                        ResourceFolder& icon_folder,
                        const std::string& icon_name, ResourceFolder& files,
                        const std::string& files_prefix);

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_RESOURCE_FOLDER_H_
