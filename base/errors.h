// Failures shared by every layer of the program.
//
// Every failure that stops an unpack run is a std::runtime_error whose
// what() is the text the user is shown. File errors carry the path and the
// system's reason, e.g.
//   Cannot open file "/data/en.bgl". No such file or directory
#ifndef GLOSSMILL_BASE_ERRORS_H_
#define GLOSSMILL_BASE_ERRORS_H_

#include <stdexcept>
#include <string>
#include <utility>

namespace glossmill {

// A read or write on an in-memory stream that could not move every byte
// asked for: "Stream read error" / "Stream write error".
class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file that could not be opened, created or written.
class EFileError : public std::runtime_error {
 public:
  EFileError(const std::string& what, int error_number)
      : std::runtime_error(what), error_number_(error_number) {}
  // The errno the system gave.
  int ErrorNumber() const { return error_number_; }

 private:
  int error_number_;
};

// An input that is not a regular file (a directory, a FIFO, a device, a
// socket), refused before anything is read from it, since reading it could
// block for ever or mean nothing. what() is "not a regular file"; Path()
// names the input.
class ENotRegularFile : public EFileError {
 public:
  explicit ENotRegularFile(std::string path)
      : EFileError("not a regular file", 0), path_(std::move(path)) {}
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

inline constexpr char kStreamReadError[] = "Stream read error";
inline constexpr char kStreamWriteError[] = "Stream write error";

// Builds "<format with the path in place of %s>. <strerror(error_number)>"
// for the three file failures below.
EFileError OpenFileError(const std::string& path, int error_number);
EFileError CreateFileError(const std::string& path, int error_number);
EFileError WriteFileError(const std::string& path, int error_number);

}  // namespace glossmill

#endif  // GLOSSMILL_BASE_ERRORS_H_
