// LogStore: the lines a run adds to the on-screen log, kept as bytes in
// little memory and read back by line number.
//
// A damaged glossary logs a line per byte, a million lines and more, each
// much like the one before ("... INVALID: 3F - AbsPos: 12A4C0" after
// "... INVALID: 07 - AbsPos: 12A4BF"). Fresh memory is dear (each page
// written for the first time costs the system a fault), so a line is kept
// as its difference from the line before: the stretches where the two
// agree position by position are counted, only the differing bytes are
// stored. Such a line costs about 9 bytes instead of its 58.
//
// Lines are grouped: the first line of a group is stored whole, so reading
// a line decodes at most one group from its start. Records are written into
// chunks of memory that are never moved or copied; a record that does not
// fit the rest of a chunk starts a new chunk and a new group.
//
// Not thread-safe. Line numbers count from 0 in the order of Append.
#ifndef GLOSSMILL_APP_WINDOW_LOG_STORE_H_
#define GLOSSMILL_APP_WINDOW_LOG_STORE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace glossmill {

class LogStore {
 public:
  // At most this many lines to a group: reading a line decodes up to this
  // many records.
  static constexpr size_t kGroupLines = 64;
  // The usual size of a chunk; a longer record gets a chunk of its size.
  static constexpr size_t kChunkBytes = 256 * 1024;

  LogStore() = default;
  LogStore(const LogStore&) = delete;
  LogStore& operator=(const LogStore&) = delete;

  // Adds `line` (any bytes) as the last line.
  void Append(std::string_view line);
  // Drops every line and releases the memory.
  void Clear();

  size_t LineCount() const { return line_count_; }
  // Line `index`'s bytes. REQUIRES: index < LineCount().
  std::string Line(size_t index) const;
  // Calls `visit(index, bytes)` for the lines [first, end) in order; the
  // bytes are valid during the call only. Decodes each group once, so it is
  // the way to read many lines. REQUIRES: first <= end <= LineCount().
  template <typename Visit>
  void ForEachLine(size_t first, size_t end, Visit visit) const;

 private:
  struct Group {
    size_t first_line;
    const uint8_t* first_record;
  };
  // Reads lines from a group's start on; `line` holds the last line read.
  class Reader {
   public:
    explicit Reader(const uint8_t* record) : next_(record) {}
    // Decodes the next record into line().
    void Next();
    const std::string& line() const { return line_; }

   private:
    const uint8_t* next_;
    std::string line_;
  };

  // The group holding line `index`. REQUIRES: index < LineCount().
  const Group& GroupOf(size_t index) const;
  // Makes room for `size` bytes at write_, in a new chunk when the rest of
  // the current one is too small.
  void Reserve(size_t size);

  std::vector<std::unique_ptr<uint8_t[]>> chunks_;
  std::vector<Group> groups_;
  uint8_t* write_ = nullptr;      // next free byte of the last chunk
  uint8_t* write_end_ = nullptr;  // end of the last chunk
  size_t line_count_ = 0;
  size_t lines_in_group_ = 0;  // lines of the last group so far
  std::string last_line_;      // the last line, whole, to difference from
};

template <typename Visit>
void LogStore::ForEachLine(size_t first, size_t end, Visit visit) const {
  size_t index = first;
  while (index < end) {
    const Group& group = GroupOf(index);
    const size_t group_end =
        &group == &groups_.back() ? line_count_ : (&group + 1)->first_line;
    Reader reader(group.first_record);
    size_t line = group.first_line;
    for (; line < index; ++line) reader.Next();
    for (; line < end && line < group_end; ++line) {
      reader.Next();
      visit(line, std::string_view(reader.line()));
    }
    index = line;
  }
}

}  // namespace glossmill

#endif  // GLOSSMILL_APP_WINDOW_LOG_STORE_H_
