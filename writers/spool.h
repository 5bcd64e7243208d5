// Spool: bytes a writer puts aside while a glossary streams through, to
// read back at Finish in another order, kept in an unnamed temporary file
// (not in memory) beside the output.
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

  // The `size` bytes at `offset`, valid until the next Read or Append.
  // Reads through a window of a few MiB, for reading in the order written
  // with few system calls. REQUIRES: offset + size <= Size().
  std::string_view Read(uint64_t offset, size_t size);
  // The same for a read out of that order: exactly the bytes asked, so
  // the window stays where the ordered reading is. Valid until the next
  // ReadAside or Append.
  std::string_view ReadAside(uint64_t offset, size_t size);

 private:
  void Flush();

  std::string folder_;
  UniqueFd fd_;
  std::string buffer_;  // appended, not yet written
  uint64_t size_ = 0;
  uint64_t written_ = 0;
  // Reads `size` bytes at `offset` into `into`; fewer at the end.
  void ReadInto(uint64_t offset, size_t size, std::string& into);

  std::string window_;
  uint64_t window_at_ = 0;
  std::string aside_;
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_SPOOL_H_
