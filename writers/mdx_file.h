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
// plain data, then one zlib stream (as compress2() makes it, at level 3;
// at level 0, the bytes as they are, for a file larger than a block that
// zlib does not shrink, such as a picture).
//
// Keys and records are cut into blocks independently, each of at most
// kBlockSize plain bytes, cut only between keys or records: a record never
// spans two blocks (one larger than kBlockSize makes a block alone).
// Readers split a record block by the offsets of the keys, so records
// stand in the order of their keys, each key its own record.
//
// The caller hands the keys in the order they must stand (MdxCompare), each
// with its record: Add copies the key into the current key block and the
// record into the current record block. Full blocks are compressed a batch
// at a time, the blocks of a batch side by side on up to 8 threads
// (std::async) while the caller fills the next batch (compressing takes
// as long as all the rest of a conversion), and kept compressed: the keys
// go before the records, and the head that leads each part needs the
// sizes of all its blocks. Complete writes the whole
// file under its temporary name (OutputFile); Commit renames it into place.
#ifndef GLOSSMILL_WRITERS_MDX_FILE_H_
#define GLOSSMILL_WRITERS_MDX_FILE_H_

#include <cstdint>
#include <deque>
#include <future>
#include <string>
#include <string_view>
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
// keys without NUL differ, they order them as MdxCompare does (a sort
// compares them first, most keys then need no decoding).
uint64_t MdxSortPrefix(std::string_view key);

// `text` made fit for an XML attribute value: & < > " escaped, control
// characters but TAB dropped (an attribute holds no line breaks).
std::string XmlAttribute(std::string_view text);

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
  // The destructor (OutputFile's) removes the temporary file unless
  // committed.
  MdxFile(const MdxFile&) = delete;
  MdxFile& operator=(const MdxFile&) = delete;

  // Appends `record` under `key` (valid UTF-8, no NUL; for an .mdd
  // written as UTF-16LE). An .mdx record ends with a NUL, which the
  // caller adds. REQUIRES: keys come in the order they are to stand in.
  // Throws std::runtime_error when zlib fails.
  void Add(std::string_view key, std::string_view record);

  // Compresses what is left and writes the file: the header, the keys,
  // the records. Throws as Add, and EFileError when the file cannot be
  // written. REQUIRES: called once.
  void Complete(const Header& header);
  // Renames the completed file into place (OutputFile::Commit).
  void Commit();

  uint64_t Entries() const { return entries_; }
  const std::string& path() const { return out_.path(); }

 private:
  // A block of keys or of records: its plain bytes until it is
  // compressed, then its stored bytes (type, adler32, zlib stream).
  struct Block {
    bool keys = false;  // a key block, else a record block
    std::string plain;
    std::string stored;
    uint64_t plain_size = 0;
    // Of a key block: its keys, the first and the last (encoded, without
    // terminator).
    uint64_t entries = 0;
    std::string first_key;
    std::string last_key;
  };

  // Moves the current key or record block (when it holds anything) to
  // blocks_; once a batch of blocks waits, waits for the batch before and
  // starts compressing this one.
  void EndBlock(Block& block);
  // Starts compressing blocks_[handed_out_, end) on threads of their own.
  void StartBatch();
  // Waits for the batch being compressed; rethrows what one threw.
  void WaitForBatch();

  OutputFile out_;
  Kind kind_;
  Block key_block_;
  Block record_block_;
  uint64_t entries_ = 0;
  uint64_t record_offset_ = 0;  // plain record bytes so far
  // The full blocks in the order they were ended, key and record blocks
  // mixed; those before handed_out_ are compressed or in batch_. A deque,
  // which leaves them in place while the caller adds more.
  std::deque<Block> blocks_;
  size_t handed_out_ = 0;
  // The batch being compressed, a future per run of blocks. Last, so that
  // its destructor waits for the threads before the blocks go.
  std::vector<std::future<void>> batch_;
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_MDX_FILE_H_
