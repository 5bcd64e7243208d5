// Builds glossaries for tests, benchmarks and fuzz seeds: blocks, entry and
// attachment payloads, gzip members made with zlib, whole BGL files; plus a
// temporary directory and small file helpers.
#ifndef GLOSSMILL_TESTING_GLOSSARY_BUILDER_H_
#define GLOSSMILL_TESTING_GLOSSARY_BUILDER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glossmill {
namespace testing {

// One block: the code, its length field (1, 2 or 3 bytes by code,
// big-endian) and the payload. The length is truncated to the field's
// width, so a payload too long for its code makes a damaged block.
std::string Block(uint8_t code, std::string_view payload);

// An entry payload: term length, term, 2-byte definition length,
// definition field, then each extra term as a length byte and its bytes.
std::string EntryPayload(std::string_view term, std::string_view definition,
                         const std::vector<std::string>& extra_terms = {});

// An attached-file payload: name length, name, content.
std::string AttachmentPayload(std::string_view name, std::string_view content);

// A block in any of the header forms the complete mode reads: the code,
// then for a high nibble h of 0-3 the payload's size in h + 1 big-endian
// bytes (truncated to that width), for h of 4-15 nothing (the payload is
// then meant to be h - 4 bytes long), then the payload.
std::string FormBlock(uint8_t code, std::string_view payload);

// A block of `type` (0-15) in the smallest form that holds `payload`.
std::string TypedBlock(uint8_t type, std::string_view payload);

// A type-3 info block: the 2-byte big-endian info code, then `value`.
std::string InfoBlock(uint16_t code, std::string_view value);

// A type-0 block: the sub-code byte, then `value`.
std::string MetadataBlock(uint8_t sub_code, std::string_view value);

// `value` as `width` big-endian bytes.
std::string BigEndian(uint64_t value, int width);

// A wide-layout (type 11) entry payload: 5-byte headword length, headword,
// 4-byte count of alternates, each as a 4-byte length and its bytes, then a
// 4-byte definition length and the definition.
std::string WideEntryPayload(std::string_view term, std::string_view definition,
                             const std::vector<std::string>& alternates = {});

// Raw deflate data (no wrapper) for `data`.
std::string RawDeflate(std::string_view data, int level = 6);

// Raw deflate data (no wrapper) that inflate to `head` followed by
// `mebibytes` MiB of zero bytes: a few KB however large it inflates, as
// after a full flush the compressor starts afresh, so that every further
// MiB of zeros compresses to the same bytes, which are repeated.
std::string ZeroDeflate(std::string_view head, int mebibytes);

// Header fields of a gzip member.
struct GzipHeader {
  uint8_t flags = 0;  // FLG, written as given
  uint32_t mtime = 0;
  std::string extra;    // written when flags has FEXTRA (0x04)
  std::string name;     // written, zero-terminated, with FNAME (0x08)
  std::string comment;  // written, zero-terminated, with FCOMMENT (0x10)
};

// The CRC-32 of `data` as gzip stores it (zlib's crc32_z).
uint32_t Crc32Of(std::string_view data);

// A whole gzip member: header, raw deflate data, CRC-32 and ISIZE trailer.
std::string GzipMember(std::string_view data, const GzipHeader& header = {},
                       int level = 6);

// A BGL file: six header bytes ("\x12\x34\x00\x01\x00" and the member
// offset byte), zero padding up to `member_offset`, then the member.
// REQUIRES: member_offset >= 6.
std::string BglFile(std::string_view member, uint8_t member_offset = 0x40);

// A BGL file of signature version `version` (1 or 2) with a 2-byte
// big-endian member offset: the header, zero padding up to `member_offset`
// (none when it lies inside the header), then the member.
std::string BglFileOfVersion(std::string_view member, uint8_t version,
                             uint16_t member_offset);

// A BGL file whose block stream is "F" followed by `blocks`, the usual
// shape of the decompressed data.
std::string BglFileWithBlocks(std::string_view blocks);

// Deterministic synthetic glossaries for benchmarks and fuzz seeds.
struct GeneratedGlossary {
  int entries = 1000;        // entry blocks, codes 01, 11, 0A/1A/1B mixed
  int attachments = 2;       // attached files of a few KB (12 and 22)
  int large_attachment = 0;  // bytes of one 22 block with a big file; 0: none
  uint32_t seed = 1;
  bool second_version = false;  // use codes 0A/1B/1A, as newer glossaries
  // Entries as large real glossaries hold them: terms of 3 to 14 bytes,
  // definitions mostly short, about 50 bytes per block on average, and all
  // five entry codes mixed in one stream (second_version is then unused).
  // Off: definitions mostly of 60 to 600 bytes.
  bool realistic = false;
  // Bytes that are no block code (nor 03), in one run before the middle
  // entry: a damaged stretch that the walk logs byte by byte.
  int invalid_run = 0;
  // Code 1A wherever 1B would stand. The unpack run reads 1B blocks in the
  // narrow entry layout; the complete format reads every block of type 11
  // (1B among them) in the wide one, so a glossary for the complete mode
  // keeps to the narrow codes. The random draws stay the same.
  bool narrow_only = false;
};
// The decompressed data: "F", then the blocks, ending with a last block
// that the walk never handles (the stream's normal end). The same spec
// always gives the same bytes.
std::string GenerateBlockStream(const GeneratedGlossary& spec);

// A temporary directory removed, with everything in it, at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(std::string_view name) const;

 private:
  std::string path_;
};

void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// Names of the entries of `dir`, sorted, without "." and "..".
std::vector<std::string> ListDir(const std::string& dir);

// The folder of real glossaries (GLOSSMILL_CORPUS_DIR), "" when absent.
std::string CorpusDir();

}  // namespace testing
}  // namespace glossmill

#endif  // GLOSSMILL_TESTING_GLOSSARY_BUILDER_H_
