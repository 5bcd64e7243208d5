#include "convert_window/glossary_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <tuple>

namespace glossmill {

namespace fs = std::filesystem;

bool HasGlossaryName(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ending = path.substr(path.size() - 4);
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ending == ".bgl";
}

namespace {

// The *.bgl files under `folder`, sorted.
std::vector<std::string> GlossariesUnder(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code error;
  fs::recursive_directory_iterator it(
      folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    std::error_code type_error;
    if (it->is_regular_file(type_error) &&
        HasGlossaryName(it->path().filename().string())) {
      found.push_back(it->path().string());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::vector<size_t> EarlierSamePlaces(const std::vector<OutputPlace>& places) {
  using Key = std::tuple<bool, dev_t, ino_t, std::string, std::string>;
  std::map<Key, size_t> first_of;
  std::vector<size_t> earlier(places.size(), kNoEarlierPlace);
  for (size_t i = 0; i < places.size(); ++i) {
    const std::string& dir = places[i].dir;
    struct stat info;
    const Key key = stat(dir.empty() ? "." : dir.c_str(), &info) == 0
                        ? Key(true, info.st_dev, info.st_ino, "", places[i].stem)
                        : Key(false, 0, 0, dir, places[i].stem);
    const auto [it, inserted] = first_of.emplace(key, i);
    if (!inserted) earlier[i] = it->second;
  }
  return earlier;
}

std::vector<std::string> GlossaryFilesIn(const std::vector<std::string>& paths,
                                         const std::vector<std::string>& known) {
  std::set<std::string> seen(known.begin(), known.end());
  std::vector<std::string> files;
  auto take = [&](const std::string& file) {
    if (seen.insert(file).second) files.push_back(file);
  };
  for (const std::string& path : paths) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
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
