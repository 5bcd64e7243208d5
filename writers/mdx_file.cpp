#include "writers/mdx_file.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <utility>

namespace glossmill {
namespace {

// Blocks compressed side by side, per thread.
constexpr size_t kBlocksPerThread = 4;
// Batches that may wait for the one being compressed.
constexpr size_t kMaxBatches = 2;
constexpr unsigned kMaxThreads = 8;
// zlib's compression level. At its default (6, as compress() uses) the
// files come out 12 to 16 % smaller, but compressing takes over half the
// conversion's time: the 1,000,000-entry benchmark glossary then takes
// about 4 times its unpack run, at 3 about 3.5 times.
constexpr int kLevel = 3;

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

// `plain` as a stored block: type 2 (LE), adler32 (BE), zlib stream.
std::string StoredBlock(std::string_view plain) {
  std::string stored = std::string("\x02\0\0\0", 4);
  PutBE(stored, Adler32(plain), 4);
  uLongf size = compressBound(plain.size());
  stored.resize(8 + size);
  if (compress2(reinterpret_cast<Bytef*>(&stored[8]), &size,
                reinterpret_cast<const Bytef*>(plain.data()), plain.size(),
                kLevel) != Z_OK) {
    throw std::runtime_error("zlib could not compress");
  }
  stored.resize(8 + size);
  return stored;
}

// The code point at text[at], advancing `at`. REQUIRES valid UTF-8.
char32_t NextCodePoint(std::string_view text, size_t& at) {
  const auto byte = [&](size_t i) {
    return static_cast<char32_t>(static_cast<uint8_t>(text[i]));
  };
  const char32_t lead = byte(at);
  if (lead < 0x80) {
    at += 1;
    return lead;
  }
  if (lead < 0xE0) {
    const char32_t c = ((lead & 0x1F) << 6) | (byte(at + 1) & 0x3F);
    at += 2;
    return c;
  }
  if (lead < 0xF0) {
    const char32_t c = ((lead & 0x0F) << 12) | ((byte(at + 1) & 0x3F) << 6) |
                       (byte(at + 2) & 0x3F);
    at += 3;
    return c;
  }
  const char32_t c = ((lead & 0x07) << 18) | ((byte(at + 1) & 0x3F) << 12) |
                     ((byte(at + 2) & 0x3F) << 6) | (byte(at + 3) & 0x3F);
  at += 4;
  return c;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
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
  size_t i = 0;
  size_t j = 0;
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

std::string Utf16Le(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  const auto put = [&out](char32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  };
  for (size_t at = 0; at < text.size();) {
    const char32_t c = NextCodePoint(text, at);
    if (c < 0x10000) {
      put(c);
    } else {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::string XmlAttribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
    }
  }
  return out;
}

size_t SideBySideThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
}

ThreadGroup::~ThreadGroup() {
  for (std::thread& thread : threads_) thread.join();
}

void ThreadGroup::Start(size_t count, std::function<void(size_t)> task) {
  task_ = std::move(task);
  failures_.assign(count, nullptr);
  for (size_t i = 0; i < count; ++i) {
    threads_.emplace_back([this, i] {
      try {
        task_(i);
      } catch (...) {
        failures_[i] = std::current_exception();
      }
    });
  }
}

void ThreadGroup::Wait() {
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  for (std::exception_ptr& failure : failures_) {
    if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
  }
}

void RunSideBySide(size_t count, std::function<void(size_t)> task) {
  ThreadGroup group;
  group.Start(count, std::move(task));
  group.Wait();
}

MdxFile::MdxFile(std::string path, Kind kind)
    : out_(std::move(path)), kind_(kind), thread_count_(SideBySideThreads()) {
  key_block_.keys = true;
}

MdxFile::~MdxFile() = default;

void MdxFile::Add(std::string_view key_text, std::string_view record) {
  std::string utf16;
  if (kind_ == Kind::kMdd) utf16 = Utf16Le(key_text);
  const std::string_view key = kind_ == Kind::kMdd ? utf16 : key_text;
  const size_t terminator = kind_ == Kind::kMdd ? 2 : 1;
  const size_t key_bytes = 8 + key.size() + terminator;
  if (!key_block_.plain.empty() &&
      key_block_.plain.size() + key_bytes > kBlockSize) {
    EndKeyBlock();
  }
  ++key_block_.entries;
  PutBE(key_block_.plain, record_offset_, 8);
  key_block_.last_key_at = key_block_.plain.size();
  key_block_.last_key_size = key.size();
  if (key_block_.entries == 1) key_block_.first_key_size = key.size();
  key_block_.plain += key;
  key_block_.plain.append(terminator, '\0');

  if (!record_block_.plain.empty() &&
      record_block_.plain.size() + record.size() > kBlockSize) {
    EndRecordBlock();
  }
  record_block_.plain.append(record);
  record_offset_ += record.size();
  ++entries_;
}

void MdxFile::EndKeyBlock() {
  if (key_block_.entries == 0) return;
  // The first key stands after the first offset.
  key_block_.first_key = key_block_.plain.substr(8, key_block_.first_key_size);
  key_block_.last_key =
      key_block_.plain.substr(key_block_.last_key_at, key_block_.last_key_size);
  Queue(std::move(key_block_));
  key_block_ = Block();
  key_block_.keys = true;
  key_block_.plain.reserve(kBlockSize);
}

void MdxFile::EndRecordBlock() {
  if (record_block_.plain.empty()) return;
  Queue(std::move(record_block_));
  record_block_ = Block();
  record_block_.plain.reserve(kBlockSize);
}

void MdxFile::Queue(Block block) {
  pending_.push_back(std::move(block));
  // A batch waits while the one before is still compressed (a large
  // block takes its thread a while), up to kMaxBatches of them.
  const size_t batch = thread_count_ * kBlocksPerThread;
  if (pending_.size() >= batch && (blocks_done_ == in_flight_.size() ||
                                   pending_.size() >= batch * kMaxBatches)) {
    Drain();
    StartBatch();
  }
}

void MdxFile::StartBatch() {
  in_flight_ = std::move(pending_);
  pending_.clear();
  if (in_flight_.empty()) return;
  // Each thread takes the next block not yet taken.
  next_block_ = 0;
  blocks_done_ = 0;
  compressing_.Start(std::min(thread_count_, in_flight_.size()), [this](
                                                                     size_t) {
    for (size_t i = next_block_++; i < in_flight_.size(); i = next_block_++) {
      Block& block = in_flight_[i];
      block.stored = StoredBlock(block.plain);
      block.plain_size = block.plain.size();
      block.plain = std::string();
      ++blocks_done_;
    }
  });
}

void MdxFile::Drain() {
  compressing_.Wait();
  const size_t terminator = kind_ == Kind::kMdd ? 2 : 1;
  const size_t unit = kind_ == Kind::kMdd ? 2 : 1;
  for (Block& block : in_flight_) {
    if (block.keys) {
      PutBE(key_index_, block.entries, 8);
      PutBE(key_index_, block.first_key.size() / unit, 2);
      key_index_ += block.first_key;
      key_index_.append(terminator, '\0');
      PutBE(key_index_, block.last_key.size() / unit, 2);
      key_index_ += block.last_key;
      key_index_.append(terminator, '\0');
      PutBE(key_index_, block.stored.size(), 8);
      PutBE(key_index_, block.plain_size, 8);
      key_blocks_ += block.stored;
      ++key_block_count_;
    } else {
      PutBE(record_index_, block.stored.size(), 8);
      PutBE(record_index_, block.plain_size, 8);
      record_blocks_size_ += block.stored.size();
      ++record_block_count_;
      out_.Write(block.stored);
    }
  }
  in_flight_.clear();
}

void MdxFile::Complete(const Header& header) {
  EndKeyBlock();
  EndRecordBlock();
  Drain();
  StartBatch();
  Drain();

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
  std::string header_text = Utf16Le(element);
  header_text.append(2, '\0');

  std::string head;
  PutBE(head, header_text.size(), 4);
  head += header_text;
  PutLE32(head, Adler32(header_text));

  const std::string key_index = StoredBlock(key_index_);
  std::string key_section;
  PutBE(key_section, key_block_count_, 8);
  PutBE(key_section, entries_, 8);
  PutBE(key_section, key_index_.size(), 8);
  PutBE(key_section, key_index.size(), 8);
  PutBE(key_section, key_blocks_.size(), 8);
  head += key_section;
  PutBE(head, Adler32(key_section), 4);
  head += key_index;
  head += key_blocks_;
  key_blocks_.clear();
  key_blocks_.shrink_to_fit();

  PutBE(head, record_block_count_, 8);
  PutBE(head, entries_, 8);
  PutBE(head, record_index_.size(), 8);
  PutBE(head, record_blocks_size_, 8);
  head += record_index_;
  out_.SetHead(std::move(head));
}

void MdxFile::Commit() { out_.Commit(); }

}  // namespace glossmill
