// StagedFolder: an output folder (e.g. a StarDict dictionary's) built
// under a temporary name beside its final place and moved there whole
// once complete, so that a failed or interrupted conversion never leaves
// a half-written dictionary under the real name. The temporary name is
// hidden: ".NAME.XXXXXX".
#ifndef GLOSSMILL_WRITERS_STAGED_FOLDER_H_
#define GLOSSMILL_WRITERS_STAGED_FOLDER_H_

#include <set>
#include <string>
#include <string_view>

namespace glossmill {

class StagedFolder {
 public:
  // Creates the temporary folder in `dir` ("" = the current folder).
  // `replaceable` names what an earlier output of the same kind holds: a
  // folder `dir/NAME` holding nothing else is replaced at Commit. Throws
  // EFileError "Cannot create file "<dir/NAME>". <reason>" when `dir` does
  // not take the folder.
  StagedFolder(const std::string& dir, const std::string& name,
               std::set<std::string> replaceable);
  // Removes the temporary folder and all in it unless committed.
  ~StagedFolder();
  StagedFolder(const StagedFolder&) = delete;
  StagedFolder& operator=(const StagedFolder&) = delete;

  const std::string& TemporaryPath() const { return temporary_; }
  const std::string& FinalPath() const { return final_; }
  // TemporaryPath() + "/" + name
  std::string File(std::string_view name) const;

  // Moves the folder to `dir/NAME`. An existing `dir/NAME` that holds only
  // replaceable names (an earlier output) is replaced; one holding anything
  // else, or that is no folder, is left alone and Commit throws
  // std::runtime_error saying so. Throws EFileError when the system refuses
  // the move.
  void Commit();

 private:
  std::string temporary_;
  std::string final_;
  std::set<std::string> replaceable_;
  bool committed_ = false;
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_STAGED_FOLDER_H_
