/*
 * Builds the program's file errors: the three public makers differ only in the verb they pass to
 * one shared helper, which adds the quoted path and the system's reason.
 */
#include "base/errors.h"

#include <cstring>

namespace glossmill {
namespace {

EFileError MakeFileError(const char* verb, const std::string& path,
                         int error_number) {
  std::string text = "Cannot ";
  text += verb;
  text += " file \"";
  text += path;
  text += "\". ";
  // The message ends with strerror's text for the errno, and the number itself is kept in the
  // error for ErrorNumber().
  text += std::strerror(error_number);
  return EFileError(text, error_number);
}

}  // namespace

EFileError OpenFileError(const std::string& path, int error_number) {
  return MakeFileError("open", path, error_number);
}

EFileError CreateFileError(const std::string& path, int error_number) {
  return MakeFileError("create", path, error_number);
}

EFileError WriteFileError(const std::string& path, int error_number) {
  return MakeFileError("write", path, error_number);
}

}  // namespace glossmill
