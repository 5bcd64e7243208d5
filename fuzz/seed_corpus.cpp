/*
 * Builds the seed corpus of the unpack run's target, and writes any seed list to a directory on
 * request. MakeSeeds wraps block streams from the glossary builder into BGL files, stored or
 * compressed. Each file is paired with an option byte whose bits follow kFuzzOptions.
 * MakeSeedsWhenAsked is shared with the glossary target, which passes MakeGlossarySeeds instead.
 */
#include "fuzz/seed_corpus.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

#include "blocks/block_codes.h"
#include "testing/glossary_builder.h"

namespace glossmill {
namespace fuzz {
namespace {

using testing::AttachmentPayload;
using testing::BglFile;
using testing::Block;
using testing::EntryPayload;
using testing::GzipHeader;
using testing::GzipMember;

// Option bytes (bit i: the i-th option of kFuzzOptions).
constexpr uint8_t kNoOption = 0x00;
constexpr uint8_t kStartOptions = 0x31;  // outside terms, "$" rule, files
// All six option bits set.
constexpr uint8_t kEveryOption = 0x3F;
constexpr uint8_t kInsideAndLogs = 0x3E;  // all but the outside terms

// The explicit size keeps embedded zero bytes, as in Bytes("\x01T\x00\x01\x18", 5).
std::string Bytes(const char* bytes, size_t size) {
  return std::string(bytes, size);
}

// A stored member (no compression) of "F" and `blocks`.
std::string StoredFile(std::string_view blocks) {
  // Level 0 keeps the member stored, so mutations reach the "F"-led block stream directly.
  return BglFile(GzipMember("F" + std::string(blocks), GzipHeader(), 0));
}

// The closing block every stream ends with: the walk never handles it.
std::string Last() { return Block(kCodeEntry01, EntryPayload("end", "end")); }

// An entry block and the blocks that let the walk handle it.
std::string Framed(uint8_t code, std::string_view payload) {
  // One handled entry comes before the block under test and one after it, followed by the closing
  // block the walk never handles. The tested block therefore always sits between handled entries.
  return Block(kCodeEntry01, EntryPayload("first", "d")) +
         Block(code, payload) + Block(kCodeEntry01, EntryPayload("z", "z")) +
         Last();
}

}  // namespace

std::vector<Seed> MakeSeeds() {
  SeedList seeds;

  // Generated glossaries of both code versions, stored and compressed.
  for (bool second_version : {false, true}) {
    // Twelve entries and one attachment, with seed 3 for the first code version and 7 for the
    // second. The stored copy runs with every option, the compressed one with the start options.
    testing::GeneratedGlossary glossary;
    glossary.entries = 12;
    glossary.attachments = 1;
    glossary.second_version = second_version;
    glossary.seed = second_version ? 7 : 3;
    const std::string data = testing::GenerateBlockStream(glossary);
    const std::string version = second_version ? "v2" : "v1";
    seeds.Add("generated-" + version + "-stored", kEveryOption,
              BglFile(GzipMember(data, GzipHeader(), 0)));
    seeds.Add("generated-" + version + "-compressed", kStartOptions,
              BglFile(GzipMember(data)));
  }

  // Every block kind in one stream.
  const std::string every_kind =
      Block(kCodeFile12, AttachmentPayload("pic.gif", "GIF89a")) +
      Block(kCodeEntry01, EntryPayload("apple$1$", "a fruit", {"apples"})) +
      Block(kCodeEntry0A, EntryPayload("b", "short")) +
      Block(kCodeEntry11, EntryPayload("pear", "another\x14\x02\x05")) +
      Block(kCodeEntry1A, EntryPayload("c", "d\x18\x02IT", {"o$2$"})) +
      Block(kCodeEntry1B, EntryPayload("", "empty term")) +
      Block(kCodeFile02, AttachmentPayload("a/b:c*.png", "png")) +
      Block(kCodeFile22, AttachmentPayload("[1].jpg", "jpg")) + Last();
  // The names carry the option byte in decimal: every-kind-0, every-kind-49, every-kind-63 and
  // every-kind-62.
  for (uint8_t options :
       {kNoOption, kStartOptions, kEveryOption, kInsideAndLogs}) {
    seeds.Add("every-kind-" + std::to_string(options), options,
              StoredFile(every_kind));
  }
  seeds.Add("every-kind-compressed", kEveryOption,
            BglFile(GzipMember("F" + every_kind)));

  // Definition fields and extra terms.
  seeds.Add(
      "definition-fields", kEveryOption,
      StoredFile(
          Block(kCodeEntry01, EntryPayload("T", "text\x14\x02\x05", {"x"})) +
          Block(kCodeEntry01, EntryPayload("T", "ab\x18\x02xy\x01Q")) +
          Block(kCodeEntry01,
                EntryPayload("a$b$c$", "\x14t", {"$$", "", "b"})) +
          Block(kCodeEntry11, EntryPayload(Bytes("\x80\xFF\r\n\x00t", 6),
                                           Bytes("a\x00\r\nb\xE9", 6))) +
          Last()));

  // Fields cut short by the end of their payload, each between entries
  // that the walk handles.
  const struct {
    // Each row gives a cut name, a block code and a payload that ends inside the named field.
    const char* name;
    uint8_t code;
    std::string payload;
  } kCutShort[] = {
      {"term", kCodeEntry01,
       "\x0A"
       "abc"},
      {"definition-length", kCodeEntry01, "\x01T\x01"},
      {"definition", kCodeEntry01,
       Bytes("\x01T\x00\x0A"
             "abc",
             7)},
      {"inside-term-length", kCodeEntry01, Bytes("\x01T\x00\x01\x18", 5)},
      {"inside-term", kCodeEntry01,
       Bytes("\x01T\x00\x02\x18\x05"
             "ab",
             8)},
      {"outside-term", kCodeEntry01,
       Bytes("\x01T\x00\x01"
             "d\x05"
             "ap",
             8)},
      {"outside-term-no-bytes", kCodeEntry11,
       Bytes("\x01T\x00\x01"
             "d\xFF",
             6)},
      {"empty-entry", kCodeEntry0A, ""},
      {"attachment-name-length", kCodeFile12, ""},
      {"attachment-name", kCodeFile02,
       "\x0A"
       "ab"},
  };
  // Each cut is framed by handled entries and run with every option on.
  for (const auto& cut : kCutShort) {
    seeds.Add(std::string("cut-short-") + cut.name, kEveryOption,
              StoredFile(Framed(cut.code, cut.payload)));
  }

  // Attachment names that try to leave the input directory or to replace
  // something that is not the glossary's.
  std::string escapes;
  // With every option on, attachments are saved, so the run's directory checks see where each of
  // these names lands. The "in.bgl" names match the input and its own output names.
  for (const char* name :
       {"../x", "/etc/x", "a\\b", ".profile", "..", ".", "in.bgl", "in.bgl.TXT",
        "in.bgl.LOG", "in.bgl.MEMO.LOG", "in.bgl.dat", "in.bgl/.TXT",
        "\x80\xFF"}) {
    escapes += Block(kCodeFile12, AttachmentPayload(name, "planted"));
  }
  seeds.Add("attachment-escapes", kEveryOption,
            StoredFile(Block(kCodeEntry01, EntryPayload("t", "d")) + escapes +
                       Last()));

  // Walker recovery: invalid codes, a possible end, look-ahead failures.
  seeds.Add("walker-recovery", kEveryOption,
            StoredFile(Block(kCodeFile12, "hd") + Block(kCodeEntry01, "abc") +
                       Block(kCodeEntry01, "def") + Block(kCodeEntry01, "ghi") +
                       Bytes("\x03\x00", 2)));
  // Four loose bytes sit between two entries, followed by an entry block of forty 0x01 bytes
  // before the closing block.
  seeds.Add("garbage-between-blocks", kStartOptions,
            StoredFile(Block(kCodeEntry01, EntryPayload("a", "b")) +
                       "\x03\x99\x46\x12" +
                       Block(kCodeEntry01, EntryPayload("c", "d")) +
                       Block(kCodeEntry11, std::string(40, '\x01')) + Last()));
  // The stored stream begins with six bytes before the "F", unlike StoredFile, and ends with a
  // code-0A entry instead of Last.
  seeds.Add(
      "start-rejected-then-found", kStartOptions,
      BglFile(GzipMember(Bytes("\x46\x01\x02\xAA\xBB\x0A", 6) + "F" +
                             Block(kCodeEntry0A, EntryPayload("v2", "d")) +
                             Block(kCodeEntry1B, EntryPayload("w", "e")) +
                             Block(kCodeEntry0A, EntryPayload("end", "end")),
                         GzipHeader(), 0)));

  // Gzip header variants and damaged members.
  const std::string small = "F" + Block(kCodeEntry01, EntryPayload("a", "b")) +
                            Block(kCodeEntry01, EntryPayload("c", "d")) +
                            Last();
  // Gzip header flag bits: 0x01 text, 0x02 header CRC, 0x04 extra field, 0x08 name, 0x10 comment.
  // 0x1F sets all five, and 0x20 is a reserved bit.
  const struct {
    const char* name;
    uint8_t flags;
  } kFlags[] = {{"ftext", 0x01},   {"fhcrc", 0x02},    {"fextra", 0x04},
                {"fname", 0x08},   {"fcomment", 0x10}, {"every-flag", 0x1F},
                {"reserved", 0x20}};
  for (const auto& flag : kFlags) {
    // The mtime and all three optional fields are set the same for every row; only the flags
    // change between these seeds.
    GzipHeader header;
    header.flags = flag.flags;
    header.mtime = 86400;
    header.extra = "xx";
    header.name = "name";
    header.comment = "comment";
    seeds.Add(std::string("gzip-") + flag.name, kStartOptions,
              BglFile(GzipMember(small, header, 0)));
  }
  // Compressed at the default level, unlike the stored flag seeds.
  const std::string member = GzipMember(small);
  // Without its 8-byte trailer of CRC-32 and length.
  seeds.Add("trailer-cut", kStartOptions,
            BglFile(member.substr(0, member.size() - 8)));
  seeds.Add("deflate-cut", kStartOptions,
            BglFile(member.substr(0, member.size() / 2)));
  std::string flipped = member;
  // The XOR with 0x55 flips four bits of byte 12.
  flipped[12] = static_cast<char>(flipped[12] ^ 0x55);
  seeds.Add("deflate-flipped", kStartOptions, BglFile(flipped));
  seeds.Add("member-offset-6", kStartOptions, BglFile(member, 6));
  seeds.Add("member-offset-255", kStartOptions, BglFile(member, 255));
  // The bare gzip member, with no BGL wrapper around it.
  seeds.Add("member-offset-0", kStartOptions, member);
  // A second member follows the first in the same file.
  seeds.Add("member-after-member", kStartOptions,
            BglFile(member + GzipMember("second")));
  seeds.Add("empty-member", kEveryOption, BglFile(GzipMember("")));
  // Five bytes, within the six-byte-or-shorter files the loader is expected to fail on.
  seeds.Add("five-bytes", kStartOptions, Bytes("\x12\x34\x00\x01\x00", 5));
  seeds.Add("empty", kNoOption, "");
  return seeds.Take();
}

// Scans the arguments after the program name; without a "--make-seeds=" argument it returns and
// fuzzing goes on. The first such argument makes the directory, accepting one that exists, then
// writes each seed to DIR/name, replacing any file of that name, and exits with 0. A failure exits
// with 1.
void MakeSeedsWhenAsked(int argc, char** argv, std::vector<Seed> (*make)()) {
  constexpr char kMakeSeeds[] = "--make-seeds=";
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strncmp(arg, kMakeSeeds, sizeof kMakeSeeds - 1) != 0) continue;
    // The text after "=" is the directory; an empty one makes mkdir fail and the process exit with
    // 1.
    const std::string dir = arg + sizeof kMakeSeeds - 1;
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
      std::perror(dir.c_str());
      std::exit(1);
    }
    for (const Seed& seed : make()) {
      std::ofstream out(dir + "/" + seed.name,
                        std::ios::binary | std::ios::trunc);
      out.write(seed.bytes.data(),
                static_cast<std::streamsize>(seed.bytes.size()));
      // out is false when either the open or the write failed, and either stops the whole process.
      if (!out) {
        std::fprintf(stderr, "cannot write the seeds to %s\n", dir.c_str());
        std::exit(1);
      }
    }
    // Exits after the first matching argument, so later ones are ignored.
    std::exit(0);
  }
}

}  // namespace fuzz
}  // namespace glossmill
