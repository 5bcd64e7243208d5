// OutputFile: one output of a writer, written under a temporary name beside
// its final place and renamed into place by Commit.
//
// No half-written dictionary ever stands under the final name: until
// Commit the bytes go to a hidden file ".<name>.XXXXXX" in the same folder,
// which the destructor removes when Commit was not reached (a failure, an
// interruption), and which is marked in use (MarkInUse) while it is open.
// Writers append to Buffer() (or write into Room()) and call FlushIfFull()
// after each entry, so the file is written in large pieces without a copy.
#ifndef GLOSSMILL_WRITERS_OUTPUT_FILE_H_
#define GLOSSMILL_WRITERS_OUTPUT_FILE_H_

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "writers/dictionary_writer.h"

namespace glossmill {

// The process's file-creation mask, read without changing it (umask(2)
// can only be read by setting it, which would race with other threads).
mode_t ProcessUmask();

// `place.dir` + "/" + `place.stem` + `suffix`; just the name when dir is
// empty (the current folder).
std::string OutputPath(const OutputPlace& place, std::string_view suffix);

class OutputFile {
 public:
  // Bytes held in Buffer() before FlushIfFull writes them out.
  static constexpr size_t kFlushSize = 1 << 20;

  // Creates the temporary file for `path`. Throws EFileError
  // "Cannot create file "<path>". <reason>".
  explicit OutputFile(std::string path);
  // Removes the temporary file unless Commit succeeded.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Where bytes to write are appended.
  std::string& Buffer() { return buffer_; }
  // Room for `size` more bytes after everything written so far, for a
  // writer that writes through a pointer (no bounds check per byte, no
  // zero-filling first): write at most `size` bytes from the returned
  // pointer, then pass where they end to Wrote(). The room is valid until
  // the next call on this file. Either way of writing may follow the
  // other: the bytes stay in the order they were written.
  char* Room(size_t size) {
    if (!buffer_.empty() || room_capacity_ - room_used_ < size) {
      MakeRoom(size);
    }
    return room_.get() + room_used_;
  }
  // Takes the bytes written into Room(), up to `end`.
  void Wrote(const char* end) {
    room_used_ = static_cast<size_t>(end - room_.get());
  }
  // Writes the pending bytes out once there are kFlushSize or more.
  // Throws EFileError "Cannot write file "<path>". <reason>".
  void FlushIfFull() {
    if (buffer_.size() + room_used_ >= kFlushSize) Flush();
  }
  // Appends `bytes`; a large piece is written out from where it stands,
  // without a copy into the buffer. Throws as FlushIfFull.
  void Write(std::string_view bytes) {
    if (bytes.size() >= kWriteThroughSize) {
      WriteThrough(bytes);
      return;
    }
    buffer_.append(bytes);
    FlushIfFull();
  }
  // Pieces from this size on are written out from where they stand.
  static constexpr size_t kWriteThroughSize = 64 << 10;

  // Writes out the buffer, closes the file and renames it to `path`,
  // replacing a regular file that stood there and nothing else
  // (output_rule.h), then removes the temporaries killed runs left of
  // `path`. Throws EOutputRefused when something else stands there,
  // EFileError as FlushIfFull does.
  void Commit();

  const std::string& path() const { return path_; }

 private:
  void Flush();
  // Writes out what is pending, then `bytes`.
  void WriteThrough(std::string_view bytes);
  // Moves Buffer()'s bytes into the room and makes it hold `size` more.
  void MakeRoom(size_t size);

  std::string path_;
  std::string temp_path_;  // "" once renamed
  UniqueFd fd_;
  // The bytes not yet written out are those of the room, then those of the
  // buffer: Room() first moves the buffer's bytes to the room.
  std::unique_ptr<char[]> room_;
  size_t room_used_ = 0;
  size_t room_capacity_ = 0;
  std::string buffer_;
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_OUTPUT_FILE_H_
