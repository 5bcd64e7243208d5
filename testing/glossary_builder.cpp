/*
 * Builds BGL glossary bytes for tests, from the inside out. Block, FormBlock and TypedBlock frame
 * a payload with a code and a length, and the payload helpers lay out entries and attachments.
 * RawDeflate and GzipMember wrap a block stream in a gzip member, and BglFile and BglFileOfVersion
 * put the signature header in front. GenerateBlockStream draws a whole stream from seeded engines,
 * so one spec gives the same bytes on each run. TempDir and the file helpers give tests a scratch
 * folder and byte-exact reads and writes.
 */
#include "testing/glossary_builder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "blocks/block_codes.h"

namespace glossmill {
namespace testing {
namespace {

// Low byte first, as gzip's MTIME, CRC32 and ISIZE fields are stored.
void PutLE32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>(value >> (8 * i)));
}

}  // namespace

// The code's set decides the length width: three bytes for kThreeByteLengthCodes, two for
// kTwoByteLengthCodes and one otherwise, always big-endian. A length wider than that keeps only
// its low bytes. For example, a two-byte code with a 300-byte payload writes the code, 0x01, 0x2C,
// then the payload.
std::string Block(uint8_t code, std::string_view payload) {
  std::string block(1, static_cast<char>(code));
  const uint32_t length = static_cast<uint32_t>(payload.size());
  if (kThreeByteLengthCodes.Contains(code)) {
    block.push_back(static_cast<char>(length >> 16));
  }
  if (kThreeByteLengthCodes.Contains(code) ||
      kTwoByteLengthCodes.Contains(code)) {
    block.push_back(static_cast<char>(length >> 8));
  }
  block.push_back(static_cast<char>(length));
  block.append(payload);
  return block;
}

// The code's high nibble is the form. Forms 0 to 3 put a big-endian length of form + 1 bytes after
// the code. Forms 4 and up write no length; TypedBlock uses them for payloads of 0 to 11 bytes, as
// form minus 4.
std::string FormBlock(uint8_t code, std::string_view payload) {
  std::string block(1, static_cast<char>(code));
  const int form = code >> 4;
  if (form <= 3) block += BigEndian(payload.size(), form + 1);
  block.append(payload);
  return block;
}

// Picks the smallest form. A 5-byte payload of type 1 gives form 9 and code 0x91, with no length.
// A 200-byte payload gives code 0x01 and one length byte. A 1,000-byte payload gives code 0x11 and
// two length bytes. Only the type's low four bits are kept.
std::string TypedBlock(uint8_t type, std::string_view payload) {
  const uint64_t size = payload.size();
  int form;
  if (size <= 11) {
    form = 4 + static_cast<int>(size);
  } else if (size <= 0xFF) {
    form = 0;
  } else if (size <= 0xFFFF) {
    form = 1;
  } else if (size <= 0xFFFFFF) {
    form = 2;
  } else {
    form = 3;
  }
  return FormBlock(static_cast<uint8_t>(form << 4 | (type & 0x0F)), payload);
}

// A type-3 block whose payload is the 16-bit info code, big-endian, followed by the value.
std::string InfoBlock(uint16_t code, std::string_view value) {
  return TypedBlock(3, BigEndian(code, 2) + std::string(value));
}

// A type-0 block whose payload is a one-byte sub-code followed by the value.
std::string MetadataBlock(uint8_t sub_code, std::string_view value) {
  return TypedBlock(
      0, std::string(1, static_cast<char>(sub_code)) + std::string(value));
}

// Writes the low width bytes of value, most significant first. Positions 8 and above are written
// as zero, which avoids a shift of 64 or more that C++ leaves undefined. For example, BigEndian(5,
// 4) gives 00 00 00 05.
std::string BigEndian(uint64_t value, int width) {
  std::string bytes;
  for (int i = width - 1; i >= 0; --i) {
    bytes.push_back(static_cast<char>(i >= 8 ? 0 : value >> (8 * i)));
  }
  return bytes;
}

// Wide layout, all lengths big-endian: the term length in 5 bytes, the alternate count in 4, each
// alternate as a 4-byte length and its bytes, then the definition length in 4 and the definition.
std::string WideEntryPayload(std::string_view term, std::string_view definition,
                             const std::vector<std::string>& alternates) {
  std::string payload = BigEndian(term.size(), 5);
  payload.append(term);
  payload += BigEndian(alternates.size(), 4);
  for (const std::string& alternate : alternates) {
    payload += BigEndian(alternate.size(), 4);
    payload += alternate;
  }
  payload += BigEndian(definition.size(), 4);
  payload.append(definition);
  return payload;
}

// Narrow layout: a one-byte term length, then a two-byte big-endian definition length. Each extra
// term follows as one length byte and its bytes, with no count before them. A term or extra over
// 255 bytes, or a definition over 65,535, keeps only the low bytes of its length.
std::string EntryPayload(std::string_view term, std::string_view definition,
                         const std::vector<std::string>& extra_terms) {
  std::string payload(1, static_cast<char>(term.size()));
  payload.append(term);
  payload.push_back(static_cast<char>(definition.size() >> 8));
  payload.push_back(static_cast<char>(definition.size()));
  payload.append(definition);
  for (const std::string& extra : extra_terms) {
    payload.push_back(static_cast<char>(extra.size()));
    payload.append(extra);
  }
  return payload;
}

// A one-byte name length, the name, then the content with no length of its own, filling the rest
// of the block.
std::string AttachmentPayload(std::string_view name, std::string_view content) {
  std::string payload(1, static_cast<char>(name.size()));
  payload.append(name);
  payload.append(content);
  return payload;
}

// windowBits -15 gives bare deflate data with no zlib or gzip wrapper. deflateBound sizes the
// output so one Z_FINISH call can finish. Any result other than Z_STREAM_END throws after the
// stream is freed.
std::string RawDeflate(std::string_view data, int level) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

// crc32_z starting from 0 gives the CRC-32 that gzip stores in its trailer.
uint32_t Crc32Of(std::string_view data) {
  return static_cast<uint32_t>(crc32_z(
      0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// Compresses head, then chunks of one MiB of zeros. Each chunk is flushed with Z_FULL_FLUSH, which
// resets the compressor's history and ends on a byte boundary.
std::string ZeroDeflate(std::string_view head, int mebibytes) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  auto compress = [&stream](std::string_view in, int flush) {
    // deflateBound covers the input; the 64 extra bytes leave room for the flush or end markers.
    std::string out(deflateBound(&stream, in.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, flush);
    if (stream.avail_in != 0) throw std::runtime_error("deflate left input");
    out.resize(out.size() - stream.avail_out);
    return out;
  };
  const std::string zeros(size_t{1} << 20, '\0');
  std::string data = compress(head, Z_NO_FLUSH);
  data += compress(zeros, Z_FULL_FLUSH);
  // This chunk is compressed after a full flush and ends with one, so its bytes refer to nothing
  // before them. Appending copies of it therefore decodes to more zeros.
  const std::string next = compress(zeros, Z_FULL_FLUSH);
  for (int i = 2; i < mebibytes; ++i) data += next;
  // The empty Z_FINISH call writes only the final block that ends the stream.
  data += compress("", Z_FINISH);
  deflateEnd(&stream);
  return data;
}

// Fields follow gzip's layout: the flags as given, the mtime little-endian, XFL 0 and OS 3. Then
// come the optional parts the flag bits ask for, in gzip's order: FEXTRA (0x04) with a two-byte
// little-endian length, FNAME (0x08) and FCOMMENT (0x10) each zero-terminated, and FHCRC (0x02).
// The trailer holds the data's CRC-32 and its length mod 2^32.
std::string GzipMember(std::string_view data, const GzipHeader& header,
                       int level) {
  std::string member = "\x1f\x8b\x08";
  member.push_back(static_cast<char>(header.flags));
  PutLE32(member, header.mtime);
  member.push_back('\0');  // XFL
  member.push_back('\3');  // OS
  if (header.flags & 0x04) {
    member.push_back(static_cast<char>(header.extra.size()));
    member.push_back(static_cast<char>(header.extra.size() >> 8));
    member.append(header.extra);
  }
  if (header.flags & 0x08) member.append(header.name).push_back('\0');
  if (header.flags & 0x10) member.append(header.comment).push_back('\0');
  if (header.flags & 0x02) member.append("\xAB\xCD", 2);  // header CRC
  member.append(RawDeflate(data, level));
  PutLE32(member, Crc32Of(data));
  PutLE32(member, static_cast<uint32_t>(data.size()));
  return member;
}

// The member offset is one byte at position 5. Bytes up to the offset are zero-filled, never fewer
// than the 6 header bytes, so an offset under 6 puts the member right after them.
std::string BglFile(std::string_view member, uint8_t member_offset) {
  std::string file("\x12\x34\x00\x01\x00", 5);
  file.push_back(static_cast<char>(member_offset));
  file.resize(std::max<size_t>(member_offset, 6), '\0');
  file.append(member);
  return file;
}

// Byte 3 is the version and bytes 4 and 5 the big-endian member offset. For example, version 1
// with offset 0x40 puts the member at byte 64, after 58 zero bytes.
std::string BglFileOfVersion(std::string_view member, uint8_t version,
                             uint16_t member_offset) {
  std::string file("\x12\x34\x00", 3);
  file.push_back(static_cast<char>(version));
  file += BigEndian(member_offset, 2);
  file.resize(std::max<size_t>(member_offset, 6), '\0');
  file.append(member);
  return file;
}

// Puts 'F' before the blocks in the decompressed data, as GenerateBlockStream does, and uses the
// default member offset and gzip header.
std::string BglFileWithBlocks(std::string_view blocks) {
  std::string data = "F";
  data.append(blocks);
  return BglFile(GzipMember(data));
}

// Every draw comes from one std::mt19937 seeded by spec.seed. The realistic vocabulary uses a
// second engine seeded from it, so building the vocabulary does not shift the main sequence. The
// stream is 'F', then the attachments, then the entries, then a last entry.
std::string GenerateBlockStream(const GeneratedGlossary& spec) {
  std::mt19937 random(spec.seed);
  // Both bounds are inclusive, as with uniform_int_distribution.
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  auto word = [&](int length) {
    std::string text;
    for (int i = 0; i < length; ++i) {
      text.push_back(static_cast<char>('a' + pick(0, 25)));
    }
    return text;
  };
  // Joins words with spaces until length is reached, then cuts to exactly length, which can end
  // mid-word.
  auto sentence = [&](int length) {
    std::string text;
    while (static_cast<int>(text.size()) < length) {
      if (!text.empty()) text.push_back(' ');
      text += word(pick(2, 9));
    }
    text.resize(static_cast<size_t>(length));
    return text;
  };
  const uint8_t small_codes[] = {kCodeEntry01, kCodeEntry0A};
  const uint8_t large_codes[] = {kCodeEntry11, kCodeEntry1B, kCodeEntry1A};

  std::string data = "F";
  // Content is random bytes. A payload up to 65,535 bytes uses kCodeFile12 and a larger one
  // kCodeFile22; Block takes the length width from the code.
  auto attach = [&](int index, int size) {
    std::string content;
    content.reserve(static_cast<size_t>(size));
    while (static_cast<int>(content.size()) < size) {
      content.push_back(static_cast<char>(pick(0, 255)));
    }
    const std::string name = "file" + std::to_string(index) + ".bin";
    const std::string payload = AttachmentPayload(name, content);
    data +=
        Block(payload.size() <= 0xFFFF ? kCodeFile12 : kCodeFile22, payload);
  };
  for (int i = 0; i < spec.attachments; ++i) attach(i, pick(1024, 8192));
  if (spec.large_attachment > 0) {
    attach(spec.attachments, spec.large_attachment);
  }
  // Codes 01 and 0A take payloads of up to 255 bytes; the two-byte-length
  // codes take any, small ones too.
  const uint8_t all_codes[] = {kCodeEntry01, kCodeEntry0A, kCodeEntry11,
                               kCodeEntry1A, kCodeEntry1B};
  // Realistic glossaries are made of the words of a fixed vocabulary, the
  // frequent ones far more often than the rare ones (the index is
  // log-uniform, close to how word frequencies fall off). Definitions are
  // made of stock phrases of such words, as dictionary definitions repeat
  // their wording and markup, so they compress about as real glossaries
  // do (several times), not as random letters.
  std::vector<std::string> vocabulary;
  std::vector<std::string> phrases;
  if (spec.realistic) {
    std::mt19937 vocabulary_random(spec.seed ^ 0x5EEDu);
    auto below = [&](int count) {
      return std::uniform_int_distribution<int>(0,
                                                count - 1)(vocabulary_random);
    };
    // 4,096 words of 2 to 10 letters; repeats are possible.
    for (int w = 0; w < 4096; ++w) {
      std::string text(static_cast<size_t>(2 + below(9)), 'a');
      for (char& c : text) c = static_cast<char>('a' + below(26));
      vocabulary.push_back(std::move(text));
    }
    // 1,024 phrases of 3 to 6 words. Each word's index is pow(4096, u) - 1 with u uniform, which
    // is log-uniform; u = 0.5 gives 64 - 1 = 63.
    for (int p = 0; p < 1024; ++p) {
      std::string text;
      const int words = 3 + below(4);
      for (int w = 0; w < words; ++w) {
        if (w > 0) text += ' ';
        const double u =
            std::uniform_real_distribution<double>(0, 1)(vocabulary_random);
        text += vocabulary[static_cast<size_t>(std::pow(4096.0, u)) - 1];
      }
      phrases.push_back(std::move(text));
    }
  }
  // One of `items`, log-uniformly.
  auto common =
      [&](const std::vector<std::string>& items) -> const std::string& {
    const double u = std::uniform_real_distribution<double>(0, 1)(random);
    const size_t index =
        static_cast<size_t>(std::pow(static_cast<double>(items.size()), u)) - 1;
    // std::min keeps the index in range if pow rounds up to items.size().
    return items[std::min(index, items.size() - 1)];
  };
  auto common_word = [&]() -> const std::string& { return common(vocabulary); };
  auto realistic_definition = [&] {
    // pick(0, 99) splits the lengths: 80 in 100 are 5 to 30 characters, 18 are 30 to 100 and 2 are
    // 100 to 600.
    const int kind = pick(0, 99);
    const int length = kind < 80   ? pick(5, 30)
                       : kind < 98 ? pick(30, 100)
                                   : pick(100, 600);
    std::string definition;
    while (static_cast<int>(definition.size()) < length) {
      if (!definition.empty()) {
        definition += pick(0, 5) == 0 ? ", " : " ";
      }
      definition += common(phrases);
    }
    definition.resize(static_cast<size_t>(length));
    // One in five definitions of 30 or more characters gets the 0x14 mark and a field appended, so
    // the stream also holds definitions with a field part.
    if (definition.size() >= 30 && pick(0, 4) == 0) {
      definition += "\x14\x02\x05";
    }
    return definition;
  };
  for (int i = 0; i < spec.entries; ++i) {
    // With entries at 0 the loop never runs, so no invalid run is written.
    if (i == spec.entries / 2) {
      // Letters only: none is a block code, 03 or the start byte 46.
      for (int b = 0; b < spec.invalid_run; ++b) {
        data.push_back(static_cast<char>('a' + pick(0, 25)));
      }
    }
    // Real headwords come from the language's words too, now and then two
    // of them.
    std::string term =
        spec.realistic
            ? common_word() + (pick(0, 3) == 0 ? " " + common_word() : "")
            : word(pick(3, 14));
    // About one headword in 21 gets a $n$ index with n from 1 to 9.
    if (pick(0, 20) == 0) term += "$" + std::to_string(pick(1, 9)) + "$";
    std::vector<std::string> extras;
    // One entry in four gets 1 to 3 extra terms.
    const int extra_count = pick(0, 3) == 0 ? pick(1, 3) : 0;
    for (int e = 0; e < extra_count; ++e) {
      extras.push_back(spec.realistic ? common_word() : word(pick(3, 12)));
    }
    std::string definition;
    if (spec.realistic) {
      definition = realistic_definition();
    } else {
      // A quarter of definitions are 5 to 60 characters; the rest are 60 to 600, and a fifth of
      // those get the field mark.
      const bool small = pick(0, 3) == 0;
      definition = sentence(small ? pick(5, 60) : pick(60, 600));
      if (!small && pick(0, 4) == 0) definition += "\x14\x02\x05";
    }
    std::string payload = EntryPayload(term, definition, extras);
    uint8_t code;
    if (spec.realistic) {
      // The first two entries keep to 01 and 11, which every start pattern
      // that can lead to them accepts after it.
      if (i < 2) {
        code = payload.size() <= 0xFF ? kCodeEntry01 : kCodeEntry11;
      } else {
        // Payloads over 255 bytes draw only indices 2 to 4, the two-byte-length codes, because 01
        // and 0A hold a one-byte length.
        code = payload.size() <= 0xFF ? all_codes[pick(0, 4)]
                                      : all_codes[pick(2, 4)];
      }
    } else if (payload.size() <= 0xFF) {
      // Small payloads use 01 for the first version or 0A for the second. Large ones use 11 for
      // the first version, or 1B or 1A at random for the second.
      code = small_codes[spec.second_version ? 1 : 0];
    } else {
      code = spec.second_version ? large_codes[pick(1, 2)] : large_codes[0];
    }
    // With narrow_only, no entry block uses kCodeEntry1B.
    if (spec.narrow_only && code == kCodeEntry1B) code = kCodeEntry1A;
    data += Block(code, payload);
  }
  // The last block is never handled by the walk: it ends the stream.
  data += Block(kCodeEntry01, EntryPayload("end", "end"));
  return data;
}

// Creates a unique folder under $TMPDIR, or /tmp when that is unset or empty. mkdtemp fills in the
// XXXXXX in place, so path_ takes the created name. It throws if creation fails.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base && *base ? base : "/tmp") + "/glossmill-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // Errors go into ignored so the destructor never throws; a folder that cannot be removed is left
  // behind.
  std::error_code ignored;
  // Make read-only folders writable again so they can be removed.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

// Only joins the strings and creates nothing, so a name with a subfolder needs that folder made
// first.
std::string TempDir::File(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a failure to open and a failure to write both throw.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  // Copies every byte through the stream buffer, NULs included.
  text << in.rdbuf();
  return text.str();
}

bool FileExists(const std::string& path) {
  struct stat info;
  // lstat does not follow symbolic links, so a dangling link counts as existing.
  return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  // directory_iterator skips . and .. and throws filesystem_error for a missing folder.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorted so that the order does not depend on the filesystem.
  std::sort(names.begin(), names.end());
  return names;
}

std::string CorpusDir() {
  const char* dir = std::getenv("GLOSSMILL_CORPUS_DIR");
  // An unset, empty or non-folder value all give "".
  if (dir == nullptr || *dir == '\0') return "";
  struct stat info;
  if (stat(dir, &info) != 0 || !S_ISDIR(info.st_mode)) return "";
  return dir;
}

}  // namespace testing
}  // namespace glossmill
