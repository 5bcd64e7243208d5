// StagedFolder: an output folder (e.g. a StarDict dictionary's) built
// under a temporary name beside its final place and moved there whole
// once complete, so that a failed or interrupted conversion never leaves
// a half-written dictionary under the real name. The temporary name is
// hidden: ".NAME.XXXXXX" (output_rule.h), marked in use while this lives.
#ifndef GLOSSMILL_WRITERS_STAGED_FOLDER_H_
#define GLOSSMILL_WRITERS_STAGED_FOLDER_H_

#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "writers/output_rule.h"

namespace glossmill {

// Moves the folder `from` to `to`, where nothing stands, for a file
// system without RENAME_NOREPLACE (whose plain rename replaces an empty
// folder): first makes an empty folder of its own at `to`, so that
// anything that came to stand there (a folder, a file, a link) makes it
// fail with EEXIST and stays as it is; then renames `from` over that
// folder. When the rename fails, removes the folder it made, which rmdir
// does only while it is empty. Returns 0, or the errno of the failure.
int MoveFolderToFreePlace(const std::string& from, const std::string& to);

class StagedFolder {
 public:
  // Creates the temporary folder in `dir` ("" = the current folder) for
  // the folder `dir/NAME` of `shape` (a dictionary folder). Throws
  // EOutputRefused, before anything is made, when something stands at
  // `dir/NAME` that is no earlier output of that shape (output_rule.h);
  // EFileError "Cannot create file "<dir/NAME>". <reason>" when `dir`
  // does not take the folder.
  StagedFolder(const std::string& dir, const std::string& name,
               OutputShape shape);
  // Removes the temporary folder and all in it unless committed.
  ~StagedFolder();
  StagedFolder(const StagedFolder&) = delete;
  StagedFolder& operator=(const StagedFolder&) = delete;

  const std::string& TemporaryPath() const { return temporary_; }
  const std::string& FinalPath() const { return final_; }
  // TemporaryPath() + "/" + name
  std::string File(std::string_view name) const;

  // Moves the folder to `dir/NAME`. An earlier output there is replaced:
  // the two are exchanged in one step, then the earlier one is removed
  // entry by entry, only what such an output holds (and in its saved-files
  // folder only names this conversion saved there too). Anything else
  // there is left alone: Commit throws EOutputRefused before the move,
  // and what comes to stand in the earlier output during the move stays
  // with it under the temporary name (Warning() says where). Then removes
  // what killed runs left of `dir/NAME`. Throws EFileError when the
  // system refuses the move (deleting nothing).
  void Commit();

  // After Commit: "" or a line saying what of the earlier output was
  // kept and where.
  const std::string& Warning() const { return warning_; }

 private:
  std::string temporary_;
  std::string final_;
  OutputShape shape_;
  UniqueFd in_use_;  // the temporary folder, holding its lock
  bool committed_ = false;
  std::string warning_;
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_STAGED_FOLDER_H_
