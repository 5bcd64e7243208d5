// Staging: outputs built under a temporary name beside their final place
// and moved there only when complete, so that a failed or interrupted
// conversion never leaves a half-written dictionary under the real name.
// The temporary names start with a dot and end in a random suffix.
#ifndef GLOSSMILL_WRITERS_STAGING_H_
#define GLOSSMILL_WRITERS_STAGING_H_

#include <set>
#include <string>
#include <string_view>

namespace glossmill {

// A file staged as `dir/.NAME.XXXXXX`.
class StagedFile {
 public:
  // Creates the temporary file (empty). Throws EFileError when `dir` does
  // not take it.
  StagedFile(const std::string& dir, const std::string& name);
  // Removes the temporary file unless committed.
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  const std::string& TemporaryPath() const { return temporary_; }
  const std::string& FinalPath() const { return final_; }
  // Renames the temporary file to `dir/NAME`, replacing a file there.
  // Throws EFileError when the rename fails.
  void Commit();

 private:
  std::string temporary_;
  std::string final_;
  bool committed_ = false;
};

// A folder staged as `dir/.NAME.XXXXXX`.
class StagedFolder {
 public:
  // Creates the temporary folder. `replaceable` names what an earlier
  // output of the same kind holds: a folder `dir/NAME` holding nothing
  // else is replaced at Commit. Throws EFileError when `dir` does not
  // take the folder.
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
  // replaceable names (an earlier output) is removed; one holding anything
  // else, or that is no folder, is left alone and Commit throws
  // std::runtime_error saying so.
  void Commit();

 private:
  std::string temporary_;
  std::string final_;
  std::set<std::string> replaceable_;
  bool committed_ = false;
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_STAGING_H_
