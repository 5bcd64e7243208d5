// Spool: bytes a writer puts aside while a glossary streams through, to
// read back at Finish in another order, kept in an unnamed temporary file
// (not in memory) beside the output.
//
// Reading maps the file: a read is then a view of the mapping, without a
// system call, which matters when many small pieces are read out of
// order. So that the pages read do not pile up in the process's memory, a
// reader that moves forward says which bytes it is done with (Release).
#ifndef GLOSSMILL_WRITERS_SPOOL_H_
#define GLOSSMILL_WRITERS_SPOOL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace glossmill {

// An unnamed file in `folder`, gone when closed (O_TMPFILE; elsewhere a
// named file unlinked at once). Throws EFileError naming `folder`.
UniqueFd OpenScratchFile(const std::string& folder);

class Spool {
 public:
  // Throws as OpenScratchFile.
  explicit Spool(const std::string& folder);
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Appends `bytes`; returns the offset they start at. Throws EFileError
  // when the file cannot be written.
  uint64_t Append(std::string_view bytes);
  uint64_t Size() const { return size_; }

  ~Spool();

  // The `size` bytes at `offset`, in any order, valid until the next
  // Append. Throws
  // EFileError when the file cannot be mapped. REQUIRES: offset + size <=
  // Size().
  std::string_view Read(uint64_t offset, size_t size);
  // No byte before `offset` will be read again: their pages leave the
  // process's memory (they stay in the page cache), a few MiB at a time.
  void Release(uint64_t offset);

 private:
  void Flush();
  // Maps the file as far as it is written, if not yet.
  void Map();
  void Unmap();

  std::string folder_;
  UniqueFd fd_;
  std::string buffer_;  // appended, not yet written
  uint64_t size_ = 0;
  uint64_t written_ = 0;
  const char* map_ = nullptr;  // the file's first map_size_ bytes
  uint64_t map_size_ = 0;
  uint64_t released_ = 0;  // bytes of the mapping let go
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_SPOOL_H_
