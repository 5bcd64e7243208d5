/*
 * Installs a StarDict folder by copying it to a hidden staging name inside the dictionary folder,
 * then renaming it into place with renameat2 and RENAME_NOREPLACE, so the target never appears
 * half-copied. Stands and FreeName pick staging and set-aside names that nothing occupies. When
 * replacing, an existing target is renamed aside first, put back if the final rename fails, and
 * removed only after that rename succeeds. Each failure path removes the staging copy and returns
 * the default kFailed state with Reason's path-and-message text. Filesystem calls use the
 * error_code overloads.
 */
#include "convert_window/stardict_install.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace glossmill {

namespace fs = std::filesystem;

std::string StardictDictionaryFolder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return "";
  return std::string(home) + "/.stardict/dic";
}

namespace {

// symlink_status does not follow links, so a dangling link counts as standing. Any error while
// looking gives false.
bool Stands(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found &&
         !error;
}

// A name in `dir` that nothing stands at: ".NAME.glossmill-PID-WHAT-N".
fs::path FreeName(const fs::path& dir, const std::string& name,
                  const char* what) {
  // The process id keeps names of concurrent processes apart, and n counts up until a free name is
  // found, e.g. ".words.glossmill-1234-copy-0", then "-copy-1". The loop has no upper bound.
  for (int n = 0;; ++n) {
    const fs::path path =
        dir / ("." + name + ".glossmill-" + std::to_string(getpid()) + "-" +
               what + "-" + std::to_string(n));
    if (!Stands(path)) return path;
  }
}

std::string Reason(const fs::path& path, const std::error_code& error) {
  return path.string() + ": " + error.message();
}

}  // namespace

InstallOutcome InstallStardict(const std::string& folder,
                               const std::string& dic_dir, bool replace) {
  InstallOutcome outcome;
  const fs::path source = fs::path(folder).lexically_normal();
  // "out/words/" keeps an empty last component after lexically_normal, so has_filename is false
  // and the parent's name "words" is used instead.
  const std::string name = (source.has_filename() ? source
                                                  : source.parent_path())
                               .filename()
                               .string();
  const fs::path dir(dic_dir);
  const fs::path target = dir / name;
  outcome.target = target.string();
  std::error_code error;
  // With the error_code overload, a missing source returns false rather than throwing, and is
  // reported as not a folder.
  if (!fs::is_directory(source, error)) {
    outcome.failure = folder + ": not a folder";
    return outcome;
  }
  fs::create_directories(dir, error);
  if (error) {
    outcome.failure = Reason(dir, error);
    return outcome;
  }
  // Without `replace`, an existing target returns kExists before anything is copied or created
  // beside it.
  if (Stands(target) && !replace) {
    outcome.state = InstallOutcome::State::kExists;
    return outcome;
  }
  // Staging inside `dir` keeps the later rename on one filesystem, where renameat2 does not fail
  // with EXDEV.
  const fs::path staged = FreeName(dir, name, "copy");
  fs::copy(source, staged, fs::copy_options::recursive, error);
  if (error) {
    outcome.failure = Reason(staged, error);
    std::error_code ignored;
    fs::remove_all(staged, ignored);
    return outcome;
  }
  fs::path old;
  if (Stands(target)) {
    old = FreeName(dir, name, "old");
    // NOREPLACE makes this fail, rather than overwrite, if something took the aside name after
    // FreeName checked it.
    if (::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, old.c_str(),
                    RENAME_NOREPLACE) != 0) {
      outcome.failure = Reason(target, std::error_code(errno, std::generic_category()));
      std::error_code ignored;
      fs::remove_all(staged, ignored);
      return outcome;
    }
  }
  // RENAME_NOREPLACE: what came to stand at the target in the meantime
  // (even an empty folder, which a plain rename replaces) is kept.
  if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(),
                  RENAME_NOREPLACE) != 0) {
    outcome.failure = Reason(target, std::error_code(errno, std::generic_category()));
    std::error_code ignored;
    fs::remove_all(staged, ignored);
    // Puts the old target back under its name. The result of this rename is not checked.
    if (!old.empty()) {
      ::renameat2(AT_FDCWD, old.c_str(), AT_FDCWD, target.c_str(),
                  RENAME_NOREPLACE);
    }
    return outcome;
  }
  if (!old.empty()) {
    // The old one was asked to be replaced; remove_all removes a link
    // itself, not what it points to.
    fs::remove_all(old, error);
  }
  outcome.state = InstallOutcome::State::kInstalled;
  return outcome;
}

}  // namespace glossmill
