/*
 * Builds the glossary reader's seeds from the project's glossary builder. One stream of metadata
 * and entry blocks is packed stored under each encoding override and once compressed. Header
 * forms, block types, cut fields and damaged gzip members are then added, each seed with a name
 * and an option byte. SeedList collects them, and Take hands back the list.
 */
#include "fuzz/glossary_seed_corpus.h"

#include <cstdint>
#include <fstream>
#include <string_view>

#include "testing/damaged_glossaries.h"
#include "testing/glossary_builder.h"

namespace glossmill {
namespace fuzz {
namespace {

using testing::AttachmentPayload;
using testing::BglFileOfVersion;
using testing::BigEndian;
using testing::EntryPayload;
using testing::FormBlock;
using testing::GzipHeader;
using testing::GzipMember;
using testing::InfoBlock;
using testing::MetadataBlock;
using testing::TypedBlock;
using testing::WideEntryPayload;

// Option bytes (see glossary_fuzzer.cpp).
constexpr uint8_t kNoOverride = 0x00;
// Bit 0 of the first input byte sets the source encoding to CP1251; bit 1 sets the target encoding
// to UTF-8.
constexpr uint8_t kSourceOverride = 0x01;
constexpr uint8_t kTargetOverride = 0x02;

// The array size N counts the literal's terminating zero, so N - 1 keeps embedded zero bytes.
// B("\0\1") is two bytes, where a C-string constructor would give none.
template <size_t N>
std::string B(const char (&bytes)[N]) {
  return std::string(bytes, N - 1);
}

// Level 0 stores the blocks uncompressed, so the fuzzer's mutations land on block bytes directly.
std::string Stored(std::string_view blocks, uint8_t version = 1) {
  return BglFileOfVersion(GzipMember(blocks, GzipHeader(), 0), version, 0x47);
}

// The layout is two prefix bytes, a 4-byte big-endian count of UTF-16 units, two zero bytes, then
// the text. "B\0u\0y\0" is 6 bytes, so the count is 3.
std::string Wide(std::string_view utf16) {
  return B("\0\1") + BigEndian(utf16.size() / 2, 4) + B("\0\0") +
         std::string(utf16);
}

}  // namespace

std::vector<Seed> MakeGlossarySeeds() {
  SeedList seeds;

  const std::string metadata =
      TypedBlock(6, "") + MetadataBlock(0x08, "\x41") +
      MetadataBlock(0x02, B("\x00\x05")) + MetadataBlock(0x05, "\x03") +
      InfoBlock(0x01, "Title") + InfoBlock(0x02, "Author") +
      InfoBlock(0x03, "a@b.c") + InfoBlock(0x04, "<a href='x'>c</a>") +
      InfoBlock(0x07, BigEndian(0x01, 4)) +
      InfoBlock(0x08, BigEndian(0x0F, 4)) +
      InfoBlock(0x09, B("line\r\nnext\0")) + InfoBlock(0x0B, B("\0\0\1\0ico")) +
      InfoBlock(0x0C, BigEndian(5, 4)) + InfoBlock(0x11, BigEndian(0, 4)) +
      InfoBlock(0x14, BigEndian(20686350, 4)) + InfoBlock(0x1A, "\x41") +
      InfoBlock(0x1B, "\x4D") + InfoBlock(0x24, B("\0\0\1\0")) +
      InfoBlock(0x2C, Wide(B("B\0u\0y\0"))) + InfoBlock(0x30, Wide(B("T\0"))) +
      InfoBlock(0x3B, "ab#expansion|x#") + InfoBlock(0x41, B(".txt\0about")) +
      InfoBlock(0x1D, "raw");
  // Entries with alternates, "$" markers, a numeric entity, an empty definition and an empty
  // alternate, and the wide entry layout under type 11. Also an attachment, definition fields and
  // charset tags, then a type-4 block and a form-0x45 block.
  const std::string entries =
      TypedBlock(1,
                 EntryPayload("apple$1$", "a fruit<br>", {"apples", "pomme"})) +
      TypedBlock(7, EntryPayload("caf\xE9", "\xC7\xE1 text")) +
      TypedBlock(10, EntryPayload(" &#1570; ", "d\r\n\x1Eimg\x1F")) +
      TypedBlock(13, EntryPayload("a$$", "", {"", "x$ab$"})) +
      TypedBlock(11, WideEntryPayload("wide", "long", {"w1", "w2"})) +
      TypedBlock(2, AttachmentPayload("pic.png", "PNG")) +
      TypedBlock(
          1, EntryPayload("t", B("def\x14\x02\x30\x18\x02Ti\x50\x1B\x02ph"
                                 "\x41\x18xy\x60\x1B\x00\x01q\x06\x01\x99z"))) +
      TypedBlock(1, EntryPayload("<charset c=T>0041;</charset>",
                                 "<charset c=U>\xC3\xA9</charset><charset "
                                 "c=G>\xC4\xE3</charset><charset c=X>x")) +
      TypedBlock(4, "") + FormBlock(0x45, "");
  const std::string whole = metadata + entries;
  // std::to_string takes the uint8_t as an int, so the names are whole-0, whole-1 and whole-2.
  for (uint8_t options : {kNoOverride, kSourceOverride, kTargetOverride}) {
    seeds.Add("whole-" + std::to_string(options), options, Stored(whole));
  }
  // Default compression level and format version 2.
  seeds.Add("whole-compressed", kNoOverride,
            BglFileOfVersion(GzipMember(whole), 2, 0x69));
  seeds.Add("utf8-flag", kNoOverride,
            Stored(InfoBlock(0x11, BigEndian(0x8000, 4)) + entries, 2));

  // Every header form, and blocks of every type.
  std::string forms;
  for (int form = 0; form < 16; ++form) {
    // The form sits in the high nibble and the low nibble is 1, so form 3 gives 0x31. Forms 0 to 3
    // carry an entry payload; later forms carry form - 4 bytes of 'x', so form 15 carries 11.
    const uint8_t code = static_cast<uint8_t>(form << 4 | 1);
    const std::string payload =
        form < 4 ? EntryPayload("f", "d") : std::string(form - 4, 'x');
    forms += FormBlock(code, payload);
  }
  // Every type from 0 to 15 once, each with the two-byte payload "ab".
  for (int type = 0; type < 16; ++type) forms += TypedBlock(type, "ab");
  seeds.Add("forms-and-types", kNoOverride, Stored(forms));

  // Fields cut short, in both layouts.
  seeds.Add(
      "cut-fields", kNoOverride,
      Stored(TypedBlock(1,
                        "\x05"
                        "ab") +
             TypedBlock(1, B("\x01t\x00")) + TypedBlock(11, BigEndian(9, 5)) +
             TypedBlock(11, BigEndian(1, 5) + "t" + BigEndian(0xFFFFFFFF, 4)) +
             TypedBlock(2,
                        "\x09"
                        "ab") +
             TypedBlock(3, "\x01") + TypedBlock(0, "") + "\x31\xFF\xFF"));

  // Damaged members.
  const std::string member = GzipMember(whole);
  std::string crc_zero = member;
  // A gzip member ends in a 4-byte CRC-32 and a 4-byte length; these four bytes are the CRC.
  for (size_t i = member.size() - 8; i < member.size() - 4; ++i)
    crc_zero[i] = 0;
  seeds.Add("crc-zero", kNoOverride, BglFileOfVersion(crc_zero, 1, 6));
  std::string length_wrong = member;
  // The length is little-endian, so the last byte is its top byte, and the XOR changes the stated
  // length by 0x10000000.
  length_wrong[member.size() - 1] ^= 0x10;
  seeds.Add("length-wrong", kNoOverride, BglFileOfVersion(length_wrong, 1, 6));
  seeds.Add("member-cut", kNoOverride,
            BglFileOfVersion(member.substr(0, member.size() / 2), 1, 6));
  // Drops the whole 8-byte trailer.
  seeds.Add("trailer-cut", kNoOverride,
            BglFileOfVersion(member.substr(0, member.size() - 8), 1, 6));
  GzipHeader header;
  // Gzip flag bits 0x02, 0x04, 0x08 and 0x10 announce a header CRC, an extra field, a name and a
  // comment.
  header.flags = 0x1E;
  header.extra = "xx";
  header.name = "name";
  header.comment = "comment";
  seeds.Add("gzip-flags", kNoOverride,
            BglFileOfVersion(GzipMember(whole, header, 0), 1, 6));
  seeds.Add("offset-5", kNoOverride, BglFileOfVersion(member, 1, 5));
  // The damaged glossaries the reader's tests read as a table: a deflate
  // error, blocks after an end block, fewer entries than stated, a member
  // cut in its header, empty alternates; and no gzip member at all.
  for (const testing::DamagedGlossary& damaged : testing::DamagedGlossaries()) {
    // Each damaged glossary is added without an override, under its table name prefixed with
    // "damaged-".
    seeds.Add("damaged-" + damaged.name, kNoOverride, damaged.file);
  }
  seeds.Add("no-gzip-member", kNoOverride, testing::SignatureWithoutMember());
  // The zero-length file.
  seeds.Add("empty", kNoOverride, "");
  return seeds.Take();
}

}  // namespace fuzz
}  // namespace glossmill
