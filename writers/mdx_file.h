// MdxFile: one compiled MDict file, version 2.0: a dictionary (`.mdx`,
// UTF-8 keys and HTML records) or its resources (`.mdd`, UTF-16LE keys and
// files' bytes). Nothing in it is encrypted.
//
//   header     4-byte length L, L bytes of the header element in UTF-16LE
//              ending "\r\n" and a UTF-16 NUL, adler32 of those (LE)
//   keys       5 x 8 bytes (key blocks, entries, key index size plain and
//              stored, key blocks' stored size), their adler32, the key
//              index (per key block: its count, first and last key, sizes)
//              stored as a block, then the key blocks (per key: its
//              record's offset among all records, the key, a NUL)
//   records    4 x 8 bytes (record blocks, entries, index size, blocks'
//              stored size), per record block its stored and plain size,
//              then the record blocks (the records one after another)
//
// Integers are big-endian but for the header's sum and the blocks' type.
// A stored block is 4 bytes type 2 (zlib, LE), 4 bytes adler32 of the
// plain data, then one zlib stream (as compress() makes it; level 3).
//
// Keys and records are cut into blocks independently, each of at most
// kBlockSize plain bytes, cut only between keys or records: a record never
// spans two blocks (one larger than kBlockSize makes a block alone).
// Readers split a record block by the offsets of the keys, so records
// stand in the order of their keys, each key its own record.
//
// The caller hands the keys in the order they must stand (MdxCompare), each
// with its record, as it makes them: Add copies the key into the current
// key block and the record into the current record block; full blocks are
// compressed a batch at a time by a few threads of the file's own while
// the caller goes on (a batch may wait while the one before is still
// compressed), and the record blocks written out in order under the
// file's temporary name (OutputFile). The compressed key blocks are
// held (they go before the records) and put at the head of the file by
// Complete. Commit then renames it into place.
#ifndef GLOSSMILL_WRITERS_MDX_FILE_H_
#define GLOSSMILL_WRITERS_MDX_FILE_H_

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "writers/output_file.h"

namespace glossmill {

// The order of the keys: case-insensitive, as readers that search block by
// block compare them when KeyCaseSensitive="No". Keys are compared by code
// point with upper-case letters taken as their lower-case ones (MdxLower),
// then, between keys equal so, by their bytes. Negative, zero or positive
// as `a` sorts before, with or after `b`. REQUIRES valid UTF-8.
int MdxCompare(std::string_view a, std::string_view b);

// The lower-case letter of `c` for the comparison: ASCII, Latin-1, Latin
// Extended-A and Additional, Greek, Cyrillic and Armenian capitals; any
// other code point is its own.
char32_t MdxLower(char32_t c);

// The first 8 bytes of `key` with every letter lower-cased (MdxLower,
// UTF-8 again), big-endian, zeros past its end: where the prefixes of two
// keys without NUL differ, they order them as MdxCompare does.
uint64_t MdxSortPrefix(std::string_view key);

// `text` (valid UTF-8) as UTF-16LE.
std::string Utf16Le(std::string_view text);

// `text` made fit for an XML attribute value: & < > " escaped, control
// characters but TAB dropped (an attribute holds no line breaks).
std::string XmlAttribute(std::string_view text);

// The threads a conversion works on side by side: one per core, at most 8
// (past those, writing the file out is what it waits for).
size_t SideBySideThreads();

// Threads running side by side: Start runs task(0) ... task(count - 1)
// each on a thread of its own, Wait waits for them and rethrows the first
// exception one threw. The destructor waits for what is running.
class ThreadGroup {
 public:
  ThreadGroup() = default;
  ~ThreadGroup();
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // REQUIRES: nothing started is still running (Wait was called).
  void Start(size_t count, std::function<void(size_t)> task);
  void Wait();

 private:
  std::function<void(size_t)> task_;
  std::vector<std::thread> threads_;
  std::vector<std::exception_ptr> failures_;  // per thread
};

// Runs task(0) ... task(count - 1) side by side and waits for all
// (ThreadGroup's Start and Wait).
void RunSideBySide(size_t count, std::function<void(size_t)> task);

class MdxFile {
 public:
  enum class Kind { kMdx, kMdd };
  // What the header says besides the format's constants: plain text, made
  // fit by XmlAttribute. `creation_date` "YYYY-MM-DD", "" to leave it out.
  struct Header {
    std::string title;
    std::string description;  // HTML
    std::string creation_date;
  };

  // Plain bytes a block holds at most, but for a single larger record.
  static constexpr size_t kBlockSize = 64 << 10;

  // Creates the temporary file for `path`; throws as OutputFile does.
  MdxFile(std::string path, Kind kind);
  // Removes the temporary file unless committed.
  ~MdxFile();
  MdxFile(const MdxFile&) = delete;
  MdxFile& operator=(const MdxFile&) = delete;

  // Appends `record` under `key` (valid UTF-8, no NUL; for an .mdd
  // written as UTF-16LE). An .mdx record ends with a NUL, which the
  // caller adds. REQUIRES: keys come in the order they are to stand in.
  // Throws EFileError when the file cannot be written.
  void Add(std::string_view key, std::string_view record);

  // Compresses what is left, then puts the header and the keys before the
  // records. Throws as Add.
  void Complete(const Header& header);
  // Renames the completed file into place (OutputFile::Commit).
  void Commit();

  uint64_t Entries() const { return entries_; }
  const std::string& path() const { return out_.path(); }

 private:
  struct Block {
    bool keys = false;      // a key block, else a record block
    uint64_t entries = 0;   // keys in a key block
    std::string first_key;  // encoded, without terminator: set when the
    std::string last_key;   // block ends, from where the last one stands
    size_t first_key_size = 0;
    size_t last_key_at = 0;
    size_t last_key_size = 0;
    std::string plain;  // emptied once compressed
    uint64_t plain_size = 0;
    std::string stored;  // type, adler32, zlib stream
  };

  // Ends the current key or record block (when it holds anything) and
  // hands it to the compressing threads.
  void EndKeyBlock();
  void EndRecordBlock();
  void Queue(Block block);
  // Waits for the batch being compressed, then writes out its record
  // blocks and keeps its key blocks, in order.
  void Drain();
  // Starts the threads compressing `pending_`, which becomes the batch in
  // flight.
  void StartBatch();

  OutputFile out_;
  Kind kind_;
  Block key_block_;
  Block record_block_;
  uint64_t entries_ = 0;
  uint64_t record_offset_ = 0;  // plain record bytes so far
  std::vector<Block> pending_;  // full blocks not yet compressed
  std::vector<Block> in_flight_;
  size_t thread_count_;
  ThreadGroup compressing_;             // compresses in_flight_
  std::atomic<size_t> next_block_{0};   // of in_flight_, the next to take
  std::atomic<size_t> blocks_done_{0};  // of in_flight_, compressed
  // What the head needs of the blocks written.
  std::string key_index_;
  std::string key_blocks_;  // the stored key blocks, in order
  uint64_t key_block_count_ = 0;
  std::string record_index_;
  uint64_t record_block_count_ = 0;
  uint64_t record_blocks_size_ = 0;
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_MDX_FILE_H_
