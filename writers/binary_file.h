// BinaryFile: an output file written through a large buffer.
//
// Opening creates the file (or empties an existing one). Write appends
// bytes; Close writes out the buffer and closes, reporting any failure. The
// destructor closes too, dropping errors, so an exception elsewhere never
// leaves the file open. Used for the files a dictionary writer stages in
// its temporary folder.
#ifndef GLOSSMILL_WRITERS_BINARY_FILE_H_
#define GLOSSMILL_WRITERS_BINARY_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace glossmill {

class BinaryFile {
 public:
  BinaryFile() = default;
  // Opens `path` at once (see Open).
  explicit BinaryFile(const std::string& path) { Open(path); }
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  // Creates or empties `path`. Throws EFileError "Cannot create file ..."
  // when it cannot be created.
  void Open(const std::string& path);
  bool IsOpen() const { return static_cast<bool>(fd_); }
  const std::string& Path() const { return path_; }

  // Appends `bytes`. REQUIRES: IsOpen(). Throws EFileError "Cannot write
  // file ..." when the system refuses a write.
  void Write(std::string_view bytes);
  void PutBE32(uint32_t value);
  void PutBE64(uint64_t value);
  // Bytes written so far, buffered ones included.
  uint64_t Size() const { return written_ + buffer_.size(); }

  // Writes out the buffer and closes; throws as Write does. Does nothing
  // when no file is open.
  void Close();

 private:
  void Flush();

  UniqueFd fd_;
  std::string path_;
  std::string buffer_;
  uint64_t written_ = 0;
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_BINARY_FILE_H_
