/*
 * Derives the names of a run's output files: each suffix is appended either to the whole input
 * path, or, when the run has an output directory, to the input's bare file name inside that
 * directory.
 */
#include "app/run_state.h"

namespace glossmill {

std::string OutputPath(const std::string& input_path, const char* suffix) {
  return input_path + suffix;
}

std::string RunOutputDirectory(const UnpackRun& run) {
  if (run.OutputDirectory.empty()) return InputDirectory(run.InputPath);
  std::string directory = run.OutputDirectory;
  // The directory is not empty here, so back() is valid; the slash lets a file name be appended
  // directly, so "out" becomes "out/".
  if (directory.back() != '/') directory += '/';
  return directory;
}

std::string RunOutputPath(const UnpackRun& run, const char* suffix) {
  if (run.OutputDirectory.empty()) return OutputPath(run.InputPath, suffix);
  return RunOutputDirectory(run) + InputFileName(run.InputPath) + suffix;
}

std::string InputFileName(const std::string& input_path) {
  const size_t slash = input_path.rfind('/');
  return slash == std::string::npos ? input_path : input_path.substr(slash + 1);
}

std::string InputDirectory(const std::string& input_path) {
  const size_t slash = input_path.rfind('/');
  return slash == std::string::npos ? std::string()
                                    : input_path.substr(0, slash + 1);
}

}  // namespace glossmill
