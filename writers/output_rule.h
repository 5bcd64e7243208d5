// The one rule for what an output of the complete mode may replace, and
// for which temporaries a killed run left behind a later run removes.
//
// An output goes where nothing stands, or where an earlier output of its
// kind stands, and nowhere else:
// - a file (words.tab, words.dsl, the icon beside it) replaces only a
//   regular file: never a folder, a link, a FIFO or a device;
// - a folder of saved files (words.files/), which a conversion saves
//   into beside what is there, is used only when it is a folder (no link)
//   holding nothing but regular files;
// - a dictionary folder (StarDict's words/), replaced whole, only when it
//   is a folder (no link) holding its description file (words.ifo) and
//   nothing but regular files under the names such an output writes, and
//   in its folder of saved files (res/) nothing but regular files under
//   names a save gives (see resource_folder.h).
// Anything else is in the way: the output is refused, naming what is in
// the way by the path the user gave, never a temporary one.
//
// Outputs are written under hidden temporary names beside their place,
// "." + name + "." + 6 characters (TemporaryPattern), locked while in use
// (MarkInUse). A run killed leaves them; RemoveStaleTemporaries, called
// once an output is in place, removes those of that output that are
// certainly a dead run's own and nothing else.
#ifndef GLOSSMILL_WRITERS_OUTPUT_RULE_H_
#define GLOSSMILL_WRITERS_OUTPUT_RULE_H_

#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "writers/dictionary_writer.h"

namespace glossmill {

// An output refused before anything of it was written: its name cannot
// name a file, or something the user has stands where it would go.
// what() is the text shown; Path() the output's path.
class EOutputRefused : public std::runtime_error {
 public:
  EOutputRefused(std::string path, const std::string& what)
      : std::runtime_error(what), path_(std::move(path)) {}
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// What an earlier output at a place holds, and so what may be replaced.
struct OutputShape {
  enum class Kind { kFile, kFilesFolder, kDictionaryFolder };
  Kind kind = Kind::kFile;
  // kDictionaryFolder: the names of the regular files it holds, among
  // them `required`, which every earlier output holds; `saved_folder` the
  // sub-folder of saved files ("res"), "" for none.
  std::set<std::string> files;
  std::string required;
  std::string saved_folder;
  // When not null, the only names in saved_folder that count as the
  // output's (those this conversion saved there); null: any name a save
  // gives.
  const std::set<std::string>* saved_names = nullptr;
};
OutputShape FileShape();
OutputShape FilesFolderShape();

// Throws EOutputRefused unless `place.stem` can name an output: it is
// not empty, ".", ".." and holds no '/'. Nothing is made.
void CheckOutputName(const OutputPlace& place);

// "" when an output of `shape` may go to `path`: nothing stands there, or
// an earlier output of that shape. Else why not, naming what is in the
// way, e.g. "\"out/words\" not replaced: \"out/words/res/x\" is a folder".
std::string WhatIsInTheWay(const std::string& path, const OutputShape& shape);
// Throws EOutputRefused with WhatIsInTheWay's reason, if any.
void CheckOutputPlace(const std::string& path, const OutputShape& shape);

// The path of a writer's main output file, `place` + `suffix`, after
// checking (CheckOutputName, CheckOutputPlace) that the place takes every
// output of such a writer: that file, the icon beside it (STEM.ico) and
// its folder of saved files (`place` + `files_suffix`). Throws
// EOutputRefused; nothing is made.
std::string CheckedOutputPath(const OutputPlace& place, std::string_view suffix,
                              std::string_view files_suffix);

// The mkstemp/mkdtemp pattern for the temporary of `path`:
// "dir/.name.XXXXXX".
std::string TemporaryPattern(const std::string& path);

// Marks the temporary open at `fd` as in use until `fd` is closed (every
// descriptor sharing it): RemoveStaleTemporaries leaves it alone.
void MarkInUse(int fd);

// Removes the dictionary folder at `path` (an earlier output moved aside
// under a temporary name) entry by entry: each entry of `shape`, then
// the emptied folders. What else stands there is left, and so is the
// folder holding it; returns whether all went.
bool RemoveEarlierOutput(const std::string& path, const OutputShape& shape);

// Removes what killed runs left of the output `path`: entries beside it
// named exactly as its temporaries are, owned by this user and private to
// them, of the output's kind (a regular file, or a folder holding nothing
// but what an earlier output of `shape` holds and the temporaries a run
// makes inside it), not in use by a live run. Failures are ignored: what
// cannot be removed stays.
void RemoveStaleTemporaries(const std::string& path, const OutputShape& shape);

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_OUTPUT_RULE_H_
