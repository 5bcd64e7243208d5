// TextOutput: a text file written line by line.
//
// Opening creates the file, or empties an existing one (never one that a
// symbolic link of that name points to: the link is not followed), and
// holds an exclusive advisory lock (flock) on it until it is closed: a
// second run of this program on the same name then fails to open it
// instead of emptying or interleaving the first run's file. Each line is
// written as its bytes, unconverted, followed by CR LF. Writes are
// buffered; Close() writes out the buffer and releases the file. The
// destructor closes too, dropping any error, so a failure elsewhere never
// leaves the file open.
#ifndef GLOSSMILL_BASE_TEXT_OUTPUT_H_
#define GLOSSMILL_BASE_TEXT_OUTPUT_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace glossmill {

class TextOutput {
 public:
  TextOutput() = default;
  ~TextOutput();
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;

  // Creates or empties the file at `path`. Throws EFileError
  // "Cannot create file "<path>". <reason>" when it cannot be created, is a
  // symbolic link (ELOOP) or is held open by another run; then nothing is
  // open. Closes any file open.
  void Open(const std::string& path);
  bool IsOpen() const { return static_cast<bool>(fd_); }
  const std::string& Path() const { return path_; }

  // Appends `line` and CR LF. REQUIRES: IsOpen(). Throws EFileError
  // "Cannot write file "<path>". <reason>" when the system refuses a write.
  void WriteLine(std::string_view line);

  // Writes out what is buffered and releases the file; the file is released
  // even when that write fails, which then throws as WriteLine does. Does
  // nothing when no file is open.
  void Close();

 private:
  void Flush();
  // Writes `size` bytes to the file; on failure throws as WriteLine does.
  void WriteOut(const char* data, size_t size);

  UniqueFd fd_;
  std::string path_;
  std::unique_ptr<char[]> buffer_;  // kBufferSize bytes while open
  size_t used_ = 0;                 // bytes of buffer_ not yet written
};

}  // namespace glossmill

#endif  // GLOSSMILL_BASE_TEXT_OUTPUT_H_
