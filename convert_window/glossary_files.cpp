/*
 * Turns the paths a window is given into glossary files. A folder is walked recursively for *.bgl
 * names, and a file named directly is taken whatever its name. One seen-set, seeded with the known
 * files, drops repeats.
 */
#include "convert_window/glossary_files.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "convert/convert.h"

namespace glossmill {

namespace fs = std::filesystem;

namespace {

// The *.bgl files under `folder`, sorted.
std::vector<std::string> GlossariesUnder(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code error;
  // Errors go to `error` instead of throwing. A failure at the start or at any step ends the loop,
  // and whatever was found up to then is kept.
  fs::recursive_directory_iterator it(
      folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    std::error_code type_error;
    // An entry whose type cannot be read counts as not a regular file and is skipped.
    if (it->is_regular_file(type_error) &&
        HasGlossaryName(it->path().filename().string())) {
      found.push_back(it->path().string());
    }
  }
  // Sorting makes the result independent of the order the directory listing happens to return.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::vector<std::string> GlossaryFilesIn(const std::vector<std::string>& paths,
                                         const std::vector<std::string>& known) {
  std::set<std::string> seen(known.begin(), known.end());
  std::vector<std::string> files;
  auto take = [&](const std::string& file) {
    // insert().second is true only the first time a path is met, so the first occurrence keeps its
    // place.
    if (seen.insert(file).second) files.push_back(file);
  };
  for (const std::string& path : paths) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // A path that cannot be stat'ed, such as a missing file, is skipped.
    if (error) continue;
    if (fs::is_directory(status)) {
      for (const std::string& file : GlossariesUnder(path)) take(file);
    } else if (fs::is_regular_file(status)) {
      take(path);
    }
  }
  return files;
}

}  // namespace glossmill
