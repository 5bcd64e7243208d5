// Putting a StarDict dictionary the converter wrote where dictionary
// programs look for dictionaries: a copy of its folder in ~/.stardict/dic/.
#ifndef GLOSSMILL_CONVERT_WINDOW_STARDICT_INSTALL_H_
#define GLOSSMILL_CONVERT_WINDOW_STARDICT_INSTALL_H_

#include <string>

namespace glossmill {

struct InstallOutcome {
  enum class State {
    kInstalled,  // the copy stands at `target`
    kExists,     // something stands at `target` and `replace` was not
                 // given: nothing was done (ask, then call again)
    kFailed,     // nothing changed at `target`; `failure` says why
  } state = State::kFailed;
  std::string target;   // dic_dir + "/" + the folder's name
  std::string failure;  // names the path and the system's reason
};

// "$HOME/.stardict/dic" ("" when HOME is unset or empty).
std::string StardictDictionaryFolder();

// Copies the dictionary folder `folder` (a StarDict output) into `dic_dir`
// (created, with its parents, when missing) under the folder's own name.
// The copy is made under a hidden temporary name and renamed into place,
// so a program reading `dic_dir` never sees half of it, and a failed copy
// leaves nothing behind. When something stands at the target already
// (a folder, a file or a link, even a dangling one), it is kept as it is
// unless `replace`; with it, the old one is renamed away, the copy
// renamed in, and the old one removed (a link is removed itself, never
// what it points to). Never throws.
InstallOutcome InstallStardict(const std::string& folder,
                               const std::string& dic_dir, bool replace);

}  // namespace glossmill

#endif  // GLOSSMILL_CONVERT_WINDOW_STARDICT_INSTALL_H_
