#include "writers/mdx_file.h"

#include <zlib.h>

#include <algorithm>
#include <future>
#include <stdexcept>
#include <thread>
#include <utility>

#include "base/utf8.h"
#include "writers/html_definition.h"

namespace glossmill {
namespace {

// zlib's compression level. At its default (6, as compress() uses) the
// files come out 12 to 16 % smaller and the conversion of the
// 1,000,000-entry benchmark glossary takes 2 to 3 % longer.
constexpr int kLevel = 3;
// Threads compressing side by side, at most (one per core up to this);
// blocks one thread compresses in a row; a batch is that many for every
// thread, so that only two batches of plain blocks wait at a time (the
// one compressed, the one filled).
constexpr unsigned kMaxThreads = 8;
constexpr size_t kBlocksPerThread = 8;

void PutBE(std::string& out, uint64_t value, int width) {
  char bytes[8];
  for (int i = width - 1; i >= 0; --i) {
    bytes[i] = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
  out.append(bytes, width);
}

void PutLE32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out += static_cast<char>((value >> shift) & 0xFF);
  }
}

uint32_t Adler32(std::string_view bytes) {
  uLong sum = adler32(0L, Z_NULL, 0);
  // adler32 takes a uInt length: large inputs go in pieces.
  constexpr size_t kPiece = 1u << 30;
  for (size_t at = 0; at < bytes.size(); at += kPiece) {
    const size_t size = std::min(kPiece, bytes.size() - at);
    sum = adler32(sum, reinterpret_cast<const Bytef*>(bytes.data() + at),
                  static_cast<uInt>(size));
  }
  return static_cast<uint32_t>(sum);
}

// `plain` compressed at `level` into `out` from `at` on; returns the end.
size_t Compress(std::string& out, size_t at, std::string_view plain,
                int level) {
  uLongf size = compressBound(plain.size());
  out.resize(at + size);
  if (compress2(reinterpret_cast<Bytef*>(&out[at]), &size,
                reinterpret_cast<const Bytef*>(plain.data()), plain.size(),
                level) != Z_OK) {
    throw std::runtime_error("zlib could not compress");
  }
  return at + size;
}

// The level for `plain`: kLevel, or 0 (the bytes as they are, in a zlib
// stream still) for a block larger than kBlockSize, one file alone, whose
// first kBlockSize bytes do not shrink by a sixteenth: a picture or a
// sound compressed already, on which zlib spends as long as on text (a
// 3 MiB file took 65 ms, a tenth of a conversion) for nothing.
int LevelFor(std::string_view plain) {
  if (plain.size() <= MdxFile::kBlockSize) return kLevel;
  const std::string_view head = plain.substr(0, MdxFile::kBlockSize);
  std::string trial;
  const size_t size = Compress(trial, 0, head, kLevel);
  return size > head.size() - head.size() / 16 ? 0 : kLevel;
}

// `plain` as a stored block: type 2 (LE), adler32 (BE), zlib stream.
std::string StoredBlock(std::string_view plain) {
  std::string stored = std::string("\x02\0\0\0", 4);
  PutBE(stored, Adler32(plain), 4);
  stored.resize(Compress(stored, 8, plain, LevelFor(plain)));
  // Kept until the file is written: without the room compressBound asked.
  stored.shrink_to_fit();
  return stored;
}

// The code point at text[at], advancing `at`. REQUIRES valid UTF-8 (a
// byte that starts no character is taken as itself).
char32_t NextCodePoint(std::string_view text, size_t& at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {  // most keys are ASCII: no decoding
    ++at;
    return lead;
  }
  const Utf8Char read = DecodeUtf8(text, at);
  if (read.length == 0) return static_cast<unsigned char>(text[at++]);
  at += read.length;
  return read.code_point;
}

// A range of capitals: each goes `delta` up, or, in a range of `pairs`,
// every other one (the first, the third ...) goes one up.
struct CaseRange {
  char32_t first;
  char32_t last;
  int32_t delta;
  bool pairs;
};
constexpr CaseRange kCaseRanges[] = {
    {0x41, 0x5A, 32, false},        {0xC0, 0xD6, 32, false},
    {0xD8, 0xDE, 32, false},        {0x100, 0x12F, 1, true},
    {0x130, 0x130, -199, false},  // İ -> i
    {0x132, 0x137, 1, true},        {0x139, 0x148, 1, true},
    {0x14A, 0x177, 1, true},        {0x178, 0x178, -121, false},  // Ÿ -> ÿ
    {0x179, 0x17E, 1, true},        {0x386, 0x386, 38, false},
    {0x388, 0x38A, 37, false},      {0x38C, 0x38C, 64, false},
    {0x38E, 0x38F, 63, false},      {0x391, 0x3A1, 32, false},
    {0x3A3, 0x3AB, 32, false},      {0x400, 0x40F, 80, false},
    {0x410, 0x42F, 32, false},      {0x460, 0x481, 1, true},
    {0x48A, 0x4BF, 1, true},        {0x4C0, 0x4C0, 15, false},
    {0x4C1, 0x4CE, 1, true},        {0x4D0, 0x52F, 1, true},
    {0x531, 0x556, 48, false},      {0x1E00, 0x1E95, 1, true},
    {0x1E9E, 0x1E9E, -7615, false},  // ẞ -> ß
    {0x1EA0, 0x1EFF, 1, true},
};

}  // namespace

char32_t MdxLower(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  for (const CaseRange& range : kCaseRanges) {
    if (c < range.first) return c;
    if (c > range.last) continue;
    if (range.pairs) return (c - range.first) % 2 == 0 ? c + 1 : c;
    return static_cast<char32_t>(static_cast<int32_t>(c) + range.delta);
  }
  return c;
}

int MdxCompare(std::string_view a, std::string_view b) {
  // Keys met again (senses, homographs) are many.
  if (a == b) return 0;
  // Equal bytes are equal characters: the comparison starts at the
  // character where the bytes first differ (keys sorted side by side
  // share long beginnings).
  size_t i = std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()),
                           b.begin())
                 .first -
             a.begin();
  while (i > 0 && i < a.size() &&
         (static_cast<unsigned char>(a[i]) & 0xC0) == 0x80) {
    --i;
  }
  size_t j = i;
  while (i < a.size() && j < b.size()) {
    const char32_t x = MdxLower(NextCodePoint(a, i));
    const char32_t y = MdxLower(NextCodePoint(b, j));
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return a.compare(b) < 0 ? -1 : 1;
}

uint64_t MdxSortPrefix(std::string_view key) {
  uint64_t prefix = 0;
  size_t bytes = 0;
  std::string folded;
  for (size_t at = 0; at < key.size() && bytes < 8;) {
    const unsigned char byte = static_cast<unsigned char>(key[at]);
    if (byte < 0x80) {
      // Most keys are ASCII: no decoding.
      prefix = (prefix << 8) | (byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
      ++bytes;
      ++at;
      continue;
    }
    folded.clear();
    AppendUtf8(folded, MdxLower(NextCodePoint(key, at)));
    for (size_t i = 0; i < folded.size() && bytes < 8; ++i, ++bytes) {
      prefix = (prefix << 8) | static_cast<unsigned char>(folded[i]);
    }
  }
  // Zeros past its end.
  return bytes == 0 ? 0 : prefix << (8 * (8 - bytes));
}

std::string XmlAttribute(std::string_view text) {
  // Escaped as HTML text is, and the quote; control bytes but TAB left
  // out, as XML takes none of them.
  std::string out;
  for (const char c : EscapeHtml(text)) {
    if (c == '"') {
      out += "&quot;";
    } else if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') {
      out += c;
    }
  }
  return out;
}

MdxFile::MdxFile(std::string path, Kind kind)
    : out_(std::move(path)), kind_(kind) {
  key_block_.keys = true;
}

void MdxFile::Add(std::string_view key_text, std::string_view record) {
  std::string utf16;
  if (kind_ == Kind::kMdd) AppendUtf16Le(utf16, key_text);
  const std::string_view key = kind_ == Kind::kMdd ? utf16 : key_text;
  const size_t terminator = kind_ == Kind::kMdd ? 2 : 1;
  const size_t key_bytes = 8 + key.size() + terminator;
  if (!key_block_.plain.empty() &&
      key_block_.plain.size() + key_bytes > kBlockSize) {
    EndBlock(key_block_);
  }
  if (key_block_.entries == 0) key_block_.first_key = key;
  key_block_.last_key = key;
  ++key_block_.entries;
  PutBE(key_block_.plain, record_offset_, 8);
  key_block_.plain += key;
  key_block_.plain.append(terminator, '\0');

  if (!record_block_.plain.empty() &&
      record_block_.plain.size() + record.size() > kBlockSize) {
    EndBlock(record_block_);
  }
  record_block_.plain.append(record);
  record_offset_ += record.size();
  ++entries_;
}

void MdxFile::EndBlock(Block& block) {
  if (block.plain.empty()) return;
  const bool keys = block.keys;
  blocks_.push_back(std::move(block));
  block = Block();
  block.keys = keys;
  const size_t threads =
      std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
  if (blocks_.size() - handed_out_ >= threads * kBlocksPerThread) {
    WaitForBatch();
    StartBatch();
  }
}

void MdxFile::StartBatch() {
  // Each thread compresses a run of consecutive blocks, given to it by
  // address: the deque keeps them in place while more are added.
  for (size_t from = handed_out_; from < blocks_.size();
       from += kBlocksPerThread) {
    std::vector<Block*> run;
    for (size_t i = from; i < std::min(blocks_.size(), from + kBlocksPerThread);
         ++i) {
      run.push_back(&blocks_[i]);
    }
    batch_.push_back(std::async(std::launch::async, [run] {
      for (Block* block : run) {
        block->stored = StoredBlock(block->plain);
        block->plain_size = block->plain.size();
        // Freed now: assigning an empty string would keep the room.
        std::string().swap(block->plain);
      }
    }));
  }
  handed_out_ = blocks_.size();
}

void MdxFile::WaitForBatch() {
  for (std::future<void>& run : batch_) run.get();
  batch_.clear();
}

void MdxFile::Complete(const Header& header) {
  EndBlock(key_block_);
  EndBlock(record_block_);
  WaitForBatch();
  StartBatch();
  WaitForBatch();

  std::string element = kind_ == Kind::kMdx ? "<Dictionary" : "<Library_Data";
  element +=
      " GeneratedByEngineVersion=\"2.0\" RequiredEngineVersion=\"2.0\""
      " Encrypted=\"0\"";
  element += kind_ == Kind::kMdx ? " Encoding=\"UTF-8\" Format=\"Html\""
                                 : " Format=\"\"";
  if (!header.creation_date.empty()) {
    element += " CreationDate=\"" + XmlAttribute(header.creation_date) + "\"";
  }
  element +=
      " Compact=\"No\" Compat=\"No\" KeyCaseSensitive=\"No\" Description=\"" +
      XmlAttribute(header.description) + "\" Title=\"" +
      XmlAttribute(header.title) +
      "\" DataSourceFormat=\"106\" StyleSheet=\"\"/>\r\n";
  std::string header_text;
  AppendUtf16Le(header_text, element);
  header_text.append(2, '\0');

  std::string head;
  PutBE(head, header_text.size(), 4);
  head += header_text;
  PutLE32(head, Adler32(header_text));

  // The key index: per key block its count, its first and last key (their
  // length in characters, the key, a terminator), its sizes.
  const size_t terminator = kind_ == Kind::kMdd ? 2 : 1;
  const size_t unit = kind_ == Kind::kMdd ? 2 : 1;
  std::string key_index;
  uint64_t key_blocks = 0;
  uint64_t key_blocks_size = 0;
  std::string record_index;
  uint64_t record_blocks = 0;
  uint64_t record_blocks_size = 0;
  for (const Block& block : blocks_) {
    if (block.keys) {
      PutBE(key_index, block.entries, 8);
      PutBE(key_index, block.first_key.size() / unit, 2);
      key_index += block.first_key;
      key_index.append(terminator, '\0');
      PutBE(key_index, block.last_key.size() / unit, 2);
      key_index += block.last_key;
      key_index.append(terminator, '\0');
      PutBE(key_index, block.stored.size(), 8);
      PutBE(key_index, block.plain_size, 8);
      ++key_blocks;
      key_blocks_size += block.stored.size();
    } else {
      PutBE(record_index, block.stored.size(), 8);
      PutBE(record_index, block.plain_size, 8);
      ++record_blocks;
      record_blocks_size += block.stored.size();
    }
  }
  const std::string stored_index = StoredBlock(key_index);
  std::string key_section;
  PutBE(key_section, key_blocks, 8);
  PutBE(key_section, entries_, 8);
  PutBE(key_section, key_index.size(), 8);
  PutBE(key_section, stored_index.size(), 8);
  PutBE(key_section, key_blocks_size, 8);
  head += key_section;
  PutBE(head, Adler32(key_section), 4);
  head += stored_index;
  out_.Write(head);
  for (const Block& block : blocks_) {
    if (block.keys) out_.Write(block.stored);
  }

  std::string record_section;
  PutBE(record_section, record_blocks, 8);
  PutBE(record_section, entries_, 8);
  PutBE(record_section, record_index.size(), 8);
  PutBE(record_section, record_blocks_size, 8);
  out_.Write(record_section);
  out_.Write(record_index);
  for (Block& block : blocks_) {
    if (!block.keys) out_.Write(block.stored);
    std::string().swap(block.stored);
  }
}

void MdxFile::Commit() { out_.Commit(); }

}  // namespace glossmill
