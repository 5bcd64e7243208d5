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
//   refused;
// - every file is made relative to the folder's own descriptor (openat),
//   and a link, a folder or anything but a regular file standing under the
//   name is never written through: the save is refused;
// - the folder itself is created on the first save; one that is a link or
//   no folder is refused.
// A refusal is no failure: Save says why, and the reason is kept in
// Warnings() worded for the user. A file the system will not create or
// write throws EFileError.
//
// Files are written under temporary names and renamed into place by Keep()
// (a writer's Finish); a folder destroyed before Keep removes them, and the
// folder when it created it, so an interrupted conversion leaves nothing.
#ifndef GLOSSMILL_WRITERS_RESOURCE_FOLDER_H_
#define GLOSSMILL_WRITERS_RESOURCE_FOLDER_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"
#include "glossary/glossary.h"

namespace glossmill {

// `name` with every byte left out that may not stand in a saved file's
// name: bytes below 0x20, 0x7F, * / : < > ? [ \ ] ^ ` | ~, and bytes of
// invalid UTF-8. May be empty.
std::string SafeFileName(std::string_view name);

// Whether `name` is one a save writes its bytes under until Keep
// (".glossmill-PID-N.part"), as a killed run leaves it.
bool IsSaveTemporaryName(std::string_view name);

// The outcome of one save.
struct SavedFile {
  bool saved = false;
  std::string name;    // the name stored under (filtered), when saved
  std::string reason;  // why it was refused, when not saved
};

class ResourceFolder {
 public:
  // `path` is the folder; nothing is created before the first save.
  explicit ResourceFolder(std::string path);
  ~ResourceFolder();
  ResourceFolder(const ResourceFolder&) = delete;
  ResourceFolder& operator=(const ResourceFolder&) = delete;

  // Saves `bytes` under SafeFileName(`name`). A second save under the same
  // name replaces the first.
  SavedFile Save(std::string_view name, std::string_view bytes);

  // Moves every saved file into place. A save that cannot be completed now
  // (something else came to stand under its name) is refused as Save
  // refuses. Throws EFileError when the system refuses otherwise.
  void Keep();

  const std::string& path() const { return path_; }
  // Files saved (distinct names).
  size_t SavedCount() const { return pending_.size() + kept_; }
  // One line per refused file, e.g.
  //   attached file "../x" not saved in "out/words.files": its name
  //   starts with a dot
  const std::vector<std::string>& Warnings() const { return warnings_; }

 private:
  // Opens (creating when needed) the folder; false with `reason` when it
  // may not be used.
  bool OpenFolder(std::string& reason);
  // Why nothing may be written under `name` now, "" when it may.
  std::string Obstacle(const std::string& name) const;
  void Refuse(std::string_view name, const std::string& reason);

  std::string path_;
  UniqueFd dir_fd_;
  bool created_ = false;   // this folder made the directory
  bool unusable_ = false;  // the folder was refused once: refuse the rest
  std::string unusable_reason_;
  std::map<std::string, std::string> pending_;  // name -> temporary name
  size_t kept_ = 0;
  unsigned temp_counter_ = 0;
  std::vector<std::string> warnings_;
};

// Where a glossary's own files go besides its attached files: the first
// icon into `icon_folder` as `icon_name` (GoldenDict and others show it as
// the dictionary's icon), any further icon as "icon2.ico", ... and the
// about file as "about<ext>" into `files`. Returns the names stored, each
// relative to the dictionary's folder (`files_prefix` + name for `files`),
// for the outputs that list them.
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
