#include "glossary/glossary_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "testing/damaged_glossaries.h"
#include "testing/glossary_builder.h"
#include "testing/test_util.h"

namespace glossmill {
namespace glossary {
namespace {

using testing::BglFileOfVersion;
using testing::EntryPayload;
using testing::GzipMember;
using testing::InfoBlock;
using testing::MetadataBlock;
using testing::TypedBlock;

// What a whole read yields, copied out of the callbacks.
struct ReadResult {
  GlossaryInfo info;
  std::vector<Entry> entries;
  std::vector<std::pair<std::string, std::string>> resources;
  ReadReport report;
};

ReadResult ReadAll(GlossaryReader& reader) {
  ReadResult result;
  reader.ForEach([&](const Entry& entry) { result.entries.push_back(entry); },
                 [&](const Resource& resource) {
                   result.resources.emplace_back(resource.name,
                                                 std::string(resource.bytes));
                 });
  result.info = reader.Info();
  result.report = reader.Report();
  return result;
}

// Two reads of the same glossary yield the same.
void ExpectSameRead(const ReadResult& a, const ReadResult& b) {
  ASSERT_EQ(a.entries.size(), b.entries.size());
  for (size_t i = 0; i < a.entries.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(a.entries[i].term, b.entries[i].term);
    EXPECT_EQ(a.entries[i].raw_term, b.entries[i].raw_term);
    EXPECT_EQ(a.entries[i].alternates, b.entries[i].alternates);
    EXPECT_EQ(a.entries[i].definition, b.entries[i].definition);
    EXPECT_EQ(a.entries[i].offset, b.entries[i].offset);
  }
  EXPECT_EQ(a.resources, b.resources);
  EXPECT_EQ(a.info.title, b.info.title);
  EXPECT_EQ(a.info.source_encoding, b.info.source_encoding);
  const ReadReport& x = a.report;
  const ReadReport& y = b.report;
  EXPECT_EQ(x.entries, y.entries);
  EXPECT_EQ(x.alternates, y.alternates);
  EXPECT_EQ(x.headwords_with_markup, y.headwords_with_markup);
  EXPECT_EQ(x.skipped_blocks, y.skipped_blocks);
  EXPECT_EQ(x.undecodable_texts, y.undecodable_texts);
  EXPECT_EQ(x.crc_zero, y.crc_zero);
  EXPECT_EQ(x.crc_mismatch, y.crc_mismatch);
  EXPECT_EQ(x.length_mismatch, y.length_mismatch);
  EXPECT_EQ(x.truncated, y.truncated);
  EXPECT_EQ(x.crossed_end, y.crossed_end);
  EXPECT_EQ(x.crossing_offset, y.crossing_offset);
  EXPECT_EQ(x.end_block, y.end_block);
  EXPECT_EQ(x.decompressed_bytes, y.decompressed_bytes);
  EXPECT_EQ(x.stored_size, y.stored_size);
  EXPECT_EQ(x.member_offset, y.member_offset);
  EXPECT_EQ(x.version, y.version);
  EXPECT_EQ(x.warnings, y.warnings);
}

// As ReadAll, by ForEachEarly where the reader reads early (`early`);
// what it hands out before saying a metadata block followed is dropped,
// and ForEach reads again. `held` tells what ForEachEarly returned.
ReadResult ReadAllEarly(GlossaryReader& reader, bool& early, bool& held) {
  early = reader.ReadsEarly();
  held = false;
  if (!early) return ReadAll(reader);
  const GlossaryInfo head = reader.EarlyInfo();
  ReadResult result;
  held = reader.ForEachEarly(
      [&](const Entry& entry) { result.entries.push_back(entry); },
      [&](const Resource& resource) {
        result.resources.emplace_back(resource.name,
                                      std::string(resource.bytes));
      });
  if (!held) return ReadAll(reader);
  // Held: the metadata were all before the first entry.
  EXPECT_EQ(head.title, reader.Info().title);
  EXPECT_EQ(head.source_encoding, reader.Info().source_encoding);
  EXPECT_EQ(head.target_encoding, reader.Info().target_encoding);
  result.info = reader.Info();
  result.report = reader.Report();
  return result;
}

// Reads `file` from memory, and from a file, where the member is decoded
// on a thread of its own while the metadata are read behind it, with
// ForEach and, where the reader reads early, with ForEachEarly: all must
// yield the same, which is returned.
ReadResult ReadBytes(const std::string& file, const ReadOptions& options = {}) {
  GlossaryReader reader(file, "words.bgl", options);
  ReadResult result = ReadAll(reader);
  testing::TempDir dir;
  testing::WriteFile(dir.File("words.bgl"), file);
  GlossaryReader from_file(dir.File("words.bgl"), options);
  ExpectSameRead(result, ReadAll(from_file));
  bool early = false;
  bool held = false;
  GlossaryReader early_from_file(dir.File("words.bgl"), options);
  ExpectSameRead(result, ReadAllEarly(early_from_file, early, held));
  GlossaryReader early_in_memory(file, "words.bgl", options);
  ExpectSameRead(result, ReadAllEarly(early_in_memory, early, held));
  return result;
}

// A small glossary: info blocks, three entries, a file, the end block.
std::string SmallBlocks() {
  return TypedBlock(6, "") + MetadataBlock(0x02, "\x03") +
         InfoBlock(0x01, "Small") +
         TypedBlock(1, EntryPayload("one", "first", {"uno"})) +
         TypedBlock(1, EntryPayload("two", "second")) +
         TypedBlock(2, testing::AttachmentPayload("a.png", "PNG")) +
         TypedBlock(10, EntryPayload("three", "third", {"tres", "drei"})) +
         TypedBlock(4, "");
}

std::string SmallFile() {
  return BglFileOfVersion(GzipMember(SmallBlocks()), 1, 0x40);
}

TEST(GlossaryReader, ReadsEntriesFilesAndInfo) {
  const ReadResult result = ReadBytes(SmallFile());
  ASSERT_EQ(result.entries.size(), 3u);
  EXPECT_EQ(result.entries[0].term, "one");
  EXPECT_EQ(result.entries[0].alternates, std::vector<std::string>{"uno"});
  EXPECT_EQ(result.entries[0].definition, "first");
  EXPECT_EQ(result.entries[2].term, "three");
  EXPECT_EQ(result.entries[2].block_type, 10);
  EXPECT_EQ(result.entries[2].alternates,
            (std::vector<std::string>{"tres", "drei"}));
  ASSERT_EQ(result.resources.size(), 1u);
  EXPECT_EQ(result.resources[0].first, "a.png");
  EXPECT_EQ(result.resources[0].second, "PNG");
  EXPECT_EQ(result.info.title, "Small");
  EXPECT_EQ(result.info.stored_entry_count, 3u);
  EXPECT_EQ(result.report.entries, 3u);
  EXPECT_EQ(result.report.alternates, 3u);
  EXPECT_EQ(result.report.resources, 1u);
  EXPECT_EQ(result.report.entries_by_type.at(1), 2u);
  EXPECT_EQ(result.report.entries_by_type.at(10), 1u);
  EXPECT_TRUE(result.report.end_block);
  EXPECT_TRUE(result.report.warnings.empty());
}

// Character references become their characters in every text the
// writers index or show (in HTML where they stand for no markup), tags
// leave headwords and are counted; raw_term keeps the stored form.
TEST(GlossaryReader, ResolvesReferencesAndRemovesHeadwordTags) {
  const std::string blocks =
      TypedBlock(1, EntryPayload("Tom &amp; Jerry", "cartoon",
                                 {"caf&eacute;", "caf&#233;"})) +
      TypedBlock(1, EntryPayload("cloven <Br><B> P </B><BR> x",
                                 "see &#1588;&#1606; &lt;b&gt; &quotq&quot"
                                 "\x14\x18\x07&#1044;"
                                 "\x50\x1B\x08&eacute;")) +
      TypedBlock(1, EntryPayload("Co<Br><B>tic", "Abbreviated &aring.")) +
      TypedBlock(4, "");
  const ReadResult result =
      ReadBytes(BglFileOfVersion(GzipMember(blocks), 1, 0x40));
  ASSERT_EQ(result.entries.size(), 3u);
  const Entry& tom = result.entries[0];
  EXPECT_EQ(tom.term, "Tom & Jerry");
  EXPECT_EQ(tom.raw_term, "Tom &amp; Jerry");
  EXPECT_EQ(tom.alternates,
            (std::vector<std::string>{"caf\xC3\xA9", "caf\xC3\xA9"}));
  const Entry& cloven = result.entries[1];
  EXPECT_EQ(cloven.term, "cloven P x");
  EXPECT_EQ(cloven.raw_term, "cloven <Br><B> P </B><BR> x");
  EXPECT_EQ(cloven.definition,
            "see \xD8\xB4\xD9\x86 &lt;b&gt; \"q\"");
  EXPECT_EQ(cloven.title, "\xD0\x94");
  EXPECT_EQ(cloven.transcription, "\xC3\xA9");
  EXPECT_EQ(result.entries[2].term, "Co tic");
  EXPECT_EQ(result.entries[2].definition, "Abbreviated \xC3\xA5.");
  EXPECT_EQ(result.report.headwords_with_markup, 2u);
  EXPECT_TRUE(result.report.warnings.empty());  // no damage
}

TEST(GlossaryReader, SecondForEachYieldsTheSameAndCountsAfresh) {
  GlossaryReader reader(SmallFile(), "words.bgl", {});
  const ReadResult first = ReadAll(reader);
  const ReadResult second = ReadAll(reader);
  ASSERT_EQ(second.entries.size(), first.entries.size());
  for (size_t i = 0; i < first.entries.size(); ++i) {
    EXPECT_EQ(second.entries[i].term, first.entries[i].term);
    EXPECT_EQ(second.entries[i].alternates, first.entries[i].alternates);
  }
  EXPECT_EQ(second.report.entries, 3u);
  EXPECT_EQ(second.report.alternates, 3u);
}

// Once the entries are read, the data can go; what was found stays.
TEST(GlossaryReader, ReleasedDataKeepInfoAndReport) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("words.bgl"), SmallFile());
  GlossaryReader reader(dir.File("words.bgl"), ReadOptions{});
  const ReadResult read = ReadAll(reader);
  reader.ReleaseData();
  EXPECT_EQ(reader.Info().title, "Small");
  EXPECT_EQ(reader.Report().entries, 3u);
  EXPECT_EQ(reader.Report().resources, 1u);
  EXPECT_EQ(reader.Report().warnings, read.report.warnings);
}

// While the member is decoded, the reader asks whether to stop every few
// thousand blocks; told to, it stops there and says so. Not told to, it
// reads everything, and asks no more once done.
TEST(GlossaryReader, WaitForMetadataAsksWhetherToStop) {
  std::string blocks = InfoBlock(0x01, "Many");
  for (int i = 0; i < 50000; ++i) {
    blocks += TypedBlock(1, EntryPayload("w" + std::to_string(i), "d"));
  }
  const std::string file =
      BglFileOfVersion(GzipMember(blocks + TypedBlock(4, "")), 1, 0x40);
  testing::TempDir dir;
  testing::WriteFile(dir.File("words.bgl"), file);
  {
    GlossaryReader reader(dir.File("words.bgl"), ReadOptions{});
    int questions = 0;
    EXPECT_FALSE(reader.WaitForMetadata([&] { return ++questions == 3; }));
    EXPECT_EQ(questions, 3);
  }
  GlossaryReader reader(dir.File("words.bgl"), ReadOptions{});
  int questions = 0;
  EXPECT_TRUE(reader.WaitForMetadata([&] {
    ++questions;
    return false;
  }));
  EXPECT_GE(questions, 50000 / 4096);
  EXPECT_TRUE(reader.WaitForMetadata([] { return true; }));
  EXPECT_EQ(reader.Info().title, "Many");
  EXPECT_EQ(ReadAll(reader).entries.size(), 50000u);
}

TEST(GlossaryReader, ReadsFromAFile) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("words.bgl"), SmallFile());
  GlossaryReader reader(dir.File("words.bgl"), ReadOptions{});
  EXPECT_EQ(ReadAll(reader).entries.size(), 3u);
}

TEST(GlossaryReader, MissingFileThrowsTheFileError) {
  testing::TempDir dir;
  const std::string path = dir.File("absent.bgl");
  EXPECT_THROW_MSG(
      GlossaryReader(path, ReadOptions{}), EFileError,
      "Cannot open file \"" + path + "\". No such file or directory");
}

TEST(GlossaryReader, UnknownOverrideThrowsNamingTheFile) {
  ReadOptions options;
  options.target_encoding = "NO-SUCH-CODE-PAGE";
  EXPECT_THROW_MSG(GlossaryReader(SmallFile(), "words.bgl", options),
                   std::runtime_error,
                   "words.bgl: unknown encoding NO-SUCH-CODE-PAGE");
}

// An override in which the texts cannot be read is refused before reading,
// naming the file, the encoding and why; the glossary's own choices never
// are such.
TEST(GlossaryReader, UnusableOverrideThrowsNamingTheFile) {
  const struct {
    const char* source;
    const char* target;
    const char* message;
  } kRows[] = {
      {"ISO-2022-JP", "",
       "words.bgl: cannot read texts in ISO-2022-JP (a stateful encoding)"},
      {"", "UTF-7",
       "words.bgl: cannot read texts in UTF-7 (a stateful encoding)"},
      {"CP1252", "UTF-16LE",
       "words.bgl: cannot read texts in UTF-16LE (it does not keep ASCII as "
       "it is)"},
  };
  testing::TempDir dir;
  testing::WriteFile(dir.File("words.bgl"), SmallFile());
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.message);
    ReadOptions options;
    options.source_encoding = row.source;
    options.target_encoding = row.target;
    EXPECT_THROW_MSG(GlossaryReader(SmallFile(), "words.bgl", options),
                     std::runtime_error, row.message);
    EXPECT_THROW_MSG(
        GlossaryReader(dir.File("words.bgl"), options), std::runtime_error,
        dir.File("words.bgl") + std::string(row.message).substr(9));
  }
}

// Files that are no glossary at all.
TEST(GlossaryReader, RejectsWhatIsNoGlossary) {
  const std::string member = GzipMember(SmallBlocks());
  const struct {
    const char* why;
    std::string file;
    std::string message;
  } kRows[] = {
      {"empty", "", "words.bgl: not a BGL glossary (no BGL signature)"},
      {"five bytes", std::string("\x12\x34\x00\x01\x00", 5),
       "words.bgl: not a BGL glossary (no BGL signature)"},
      {"version 3", BglFileOfVersion(member, 3, 0x40),
       "words.bgl: not a BGL glossary (no BGL signature)"},
      {"offset 5", BglFileOfVersion(member, 1, 5),
       "words.bgl: not a BGL glossary (the compressed data would start at "
       "byte 5, inside the header)"},
      {"offset past the end",
       BglFileOfVersion("", 1, 0x40).substr(0, 6) + "xyz",
       "words.bgl: not a BGL glossary (the compressed data would start at "
       "byte 64, past the end of the file)"},
      {"no gzip member at the offset", testing::SignatureWithoutMember(),
       "words.bgl: not a BGL glossary (no gzip member at byte 64)"},
      {"a reserved gzip flag at the offset",
       BglFileOfVersion(std::string("\x1f\x8b\x08\x80", 4), 1, 0x40),
       "words.bgl: not a BGL glossary (no gzip member at byte 64)"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.why);
    EXPECT_THROW_MSG(GlossaryReader(row.file, "words.bgl", {}),
                     std::runtime_error, row.message);
  }
}

void SetLE32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The CRC-32 in the trailer of `member`, as the warnings write it.
std::string StoredCrc(const std::string& member) {
  uint32_t crc = 0;
  for (size_t i = member.size() - 5; i >= member.size() - 8; --i) {
    crc = crc << 8 | static_cast<uint8_t>(member[i]);
  }
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", crc);
  return text;
}

// Damaged members: what is read, the flags and the warnings.
TEST(GlossaryReader, DamagedMembers) {
  const std::string blocks = SmallBlocks();
  const std::string member = GzipMember(blocks);
  const size_t trailer = member.size() - 8;
  std::string crc_zero = member;
  SetLE32(crc_zero, trailer, 0);
  std::string crc_wrong = member;
  crc_wrong[trailer] = static_cast<char>(crc_wrong[trailer] ^ 0x01);
  std::string size_wrong = member;
  SetLE32(size_wrong, trailer + 4, 7);
  // A stored member: its bytes are the data, so a cut falls where chosen.
  const std::string stored = GzipMember(blocks, {}, 0);
  const size_t second_entry = blocks.find("two") - 3;  // its code byte
  // Header 10, stored-block header 5: cut 2 bytes into the second entry.
  const std::string cut_mid_block = stored.substr(0, 10 + 5 + second_entry + 2);
  const std::string no_trailer = member.substr(0, trailer);

  const struct {
    const char* why;
    std::string member;
    size_t entries;
    bool crc_zero, crc_mismatch, length_mismatch, truncated, crossed_end;
    std::vector<std::string> warnings;
  } kRows[] = {
      {"intact", member, 3, false, false, false, false, false, {}},
      {"CRC stored as 0", crc_zero, 3, true, false, false, false, false, {}},
      {"CRC wrong",
       crc_wrong,
       3,
       false,
       true,
       false,
       false,
       false,
       {"the checksum of the decompressed data is " + StoredCrc(member) +
        ", not " + StoredCrc(crc_wrong) + " as stored"}},
      {"ISIZE wrong",
       size_wrong,
       3,
       false,
       false,
       true,
       false,
       false,
       {"the decompressed data hold " + std::to_string(blocks.size()) +
        " bytes, not 7 as stored"}},
      {"trailer missing",
       no_trailer,
       3,
       false,
       false,
       false,
       false,
       false,
       {"the compressed data lack their checksum; the data were not "
        "checked"}},
      {"cut in the second entry",
       cut_mid_block,
       1,
       false,
       false,
       false,
       true,
       true,
       {"the compressed data end early; read the first " +
            std::to_string(second_entry + 2) + " bytes",
        "the block at byte " + std::to_string(second_entry) +
            " of the decompressed data runs past their end; nothing after "
            "it was read",
        "1 entry was found where the glossary states 3; the rest could not "
        "be read"}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.why);
    const ReadResult result = ReadBytes(BglFileOfVersion(row.member, 2, 0x69));
    EXPECT_EQ(result.entries.size(), row.entries);
    EXPECT_EQ(result.report.crc_zero, row.crc_zero);
    EXPECT_EQ(result.report.crc_mismatch, row.crc_mismatch);
    EXPECT_EQ(result.report.length_mismatch, row.length_mismatch);
    EXPECT_EQ(result.report.truncated, row.truncated);
    EXPECT_EQ(result.report.crossed_end, row.crossed_end);
    EXPECT_EQ(result.report.warnings, row.warnings);
    EXPECT_EQ(result.report.version, 2);
    EXPECT_EQ(result.report.member_offset, 0x69u);
  }
}

// Damaged glossaries (testing/damaged_glossaries.h): what is kept, the
// warnings, and that the read counts as damaged exactly when it warns.
TEST(GlossaryReader, DamagedGlossariesKeepWhatCanBeRead) {
  for (const testing::DamagedGlossary& row : testing::DamagedGlossaries()) {
    SCOPED_TRACE(row.name);
    const ReadResult result = ReadBytes(row.file);
    std::vector<std::string> terms;
    for (const Entry& entry : result.entries) terms.push_back(entry.term);
    EXPECT_EQ(terms, row.terms);
    EXPECT_EQ(result.report.entries, row.terms.size());
    EXPECT_EQ(result.report.warnings, row.warnings);
    EXPECT_EQ(result.report.Damaged(), !row.warnings.empty());
    EXPECT_EQ(result.report.truncated, row.truncated);
    for (const Entry& entry : result.entries) {
      for (const std::string& alternate : entry.alternates) {
        EXPECT_FALSE(alternate.empty());
      }
    }
  }
}

// A gzip member (trailer left out) whose data are a block of type 2 that
// claims 2 GiB, then zero bytes to `mebibytes` MiB in all: small, quick to
// walk (one block, crossing the end), and as large decompressed as asked.
std::string ZerosMember(int mebibytes) {
  return std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) +
         testing::ZeroDeflate(std::string("\x32\x7F\xFF\xFF\xF0", 5),
                              mebibytes);
}

// The address space this process holds, in bytes (VmSize).
uint64_t AddressSpace() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) {
      return std::stoull(line.substr(7)) * 1024;  // given in kB
    }
  }
  return 0;
}

// Memory running out while the member is decoded ends the read with what
// was decoded and a warning that says so: damage (status 4), never a
// silent end. The read runs in a child process under a limit of address
// space some 400 MiB above what it holds, with 1 GiB of data to decode.
TEST(GlossaryReaderDeathTest, MemoryRunningOutWhileDecodingIsDamage) {
#ifdef GLOSSMILL_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer reserves more than any limit";
#endif
  const std::string file = BglFileOfVersion(ZerosMember(1024), 1, 6);
  ASSERT_LT(file.size(), size_t{4} << 20);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max =
            AddressSpace() + (uint64_t{400} << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        GlossaryReader reader(file, "words.bgl", {});
        reader.ForEach(nullptr, nullptr);
        const ReadReport& report = reader.Report();
        for (const std::string& warning : report.warnings) {
          std::fprintf(stderr, "warning: %s\n", warning.c_str());
        }
        std::fprintf(stderr, "%s\n",
                     report.decompressed_bytes < (uint64_t{1} << 30)
                         ? "some read"
                         : "all read");
        _exit(report.Damaged() && report.truncated ? 4 : 0);
      },
      ::testing::ExitedWithCode(4),
      "warning: memory ran out while decompressing the data; read the first "
      "[0-9]+ bytes\n(.*\n)*some read");
}

// Data of many checksum stretches, read from a file while they arrive:
// the checksum covers every byte decoded, also those after the end block
// that the walk never reaches (it stops at a block there that claims more
// than is left), whatever the trailer says.
TEST(GlossaryReader, ChecksumCoversAllTheDataAtAnySize) {
  std::string entries;
  for (int i = 0; i < 20000; ++i) {
    entries += TypedBlock(
        1, EntryPayload("term" + std::to_string(i),
                        "definition number " + std::to_string(i * 7919)));
  }
  entries += TypedBlock(4, "");
  // After the end block: a block header claiming 2 GiB, then bytes the
  // walk never reaches.
  std::string tail(700000, '\0');
  for (size_t i = 0; i < tail.size(); ++i) {
    tail[i] = static_cast<char>(0x80 | (i * 13 % 97));
  }
  tail = std::string("\x30\x7F\xFF\xFF\xFF", 5) + tail;
  for (const std::string& blocks : {entries, entries + tail}) {
    const std::string member = GzipMember(blocks);
    const size_t trailer = member.size() - 8;
    std::string crc_wrong = member;
    crc_wrong[trailer + 3] = static_cast<char>(crc_wrong[trailer + 3] ^ 0x40);
    std::string crc_zero = member;
    SetLE32(crc_zero, trailer, 0);
    // The stored CRC of the data without their last byte.
    std::string last_byte_changed = blocks;
    last_byte_changed.back() = static_cast<char>(blocks.back() ^ 0x01);
    std::string crc_of_other = member;
    SetLE32(crc_of_other, trailer, testing::Crc32Of(last_byte_changed));
    const struct {
      const char* why;
      const std::string& member;
      bool crc_zero, crc_mismatch;
      std::vector<std::string> warnings;
    } kRows[] = {
        {"intact", member, false, false, {}},
        {"CRC stored as 0", crc_zero, true, false, {}},
        {"CRC wrong in its high byte",
         crc_wrong,
         false,
         true,
         {"the checksum of the decompressed data is " + StoredCrc(member) +
          ", not " + StoredCrc(crc_wrong) + " as stored"}},
        {"CRC of data differing in their last byte",
         crc_of_other,
         false,
         true,
         {"the checksum of the decompressed data is " + StoredCrc(member) +
          ", not " + StoredCrc(crc_of_other) + " as stored"}},
    };
    for (const auto& row : kRows) {
      SCOPED_TRACE(std::string(row.why) + ", " + std::to_string(blocks.size()) +
                   " bytes");
      const ReadResult result = ReadBytes(BglFileOfVersion(row.member, 2, 6));
      EXPECT_EQ(result.entries.size(), 20000u);
      EXPECT_TRUE(result.report.end_block);
      EXPECT_EQ(result.report.decompressed_bytes, blocks.size());
      EXPECT_EQ(result.report.crc_zero, row.crc_zero);
      EXPECT_EQ(result.report.crc_mismatch, row.crc_mismatch);
      EXPECT_FALSE(result.report.length_mismatch);
      EXPECT_FALSE(result.report.truncated);
      EXPECT_EQ(result.report.warnings, row.warnings);
    }
  }
}

TEST(GlossaryReader, DeflateDataCutShortKeepWhatInflated) {
  // Large enough to inflate in several chunks before the cut.
  std::string blocks;
  for (int i = 0; i < 3000; ++i) {
    blocks += TypedBlock(
        1, EntryPayload("term" + std::to_string(i),
                        "definition number " + std::to_string(i * 7919)));
  }
  const std::string member = GzipMember(blocks, {}, 1);
  const ReadResult result =
      ReadBytes(BglFileOfVersion(member.substr(0, member.size() / 2), 1, 6));
  EXPECT_TRUE(result.report.truncated);
  EXPECT_GT(result.entries.size(), 0u);
  EXPECT_LT(result.entries.size(), 3000u);
  EXPECT_LT(result.report.decompressed_bytes, blocks.size());
  ASSERT_FALSE(result.report.warnings.empty());
  EXPECT_EQ(result.report.warnings[0],
            "the compressed data end early; read the first " +
                std::to_string(result.report.decompressed_bytes) + " bytes");
  // Every entry read is one of those stored, in order.
  for (size_t i = 0; i < result.entries.size(); ++i) {
    EXPECT_EQ(result.entries[i].term, "term" + std::to_string(i));
  }
}

TEST(GlossaryReader, CountsMalformedAndUnknownBlocks) {
  const std::string blocks =
      TypedBlock(1, EntryPayload("good", "d")) +
      TypedBlock(1, std::string("\x05"
                                "ab",
                                3)) +  // headword overruns
      TypedBlock(2, "") +              // no name length
      TypedBlock(3, "\x01") +          // no whole info code
      TypedBlock(9, "what") +
      TypedBlock(15, "") + TypedBlock(1, EntryPayload("after", "d")) +
      TypedBlock(4, "");
  const ReadResult result =
      ReadBytes(BglFileOfVersion(GzipMember(blocks), 1, 6));
  ASSERT_EQ(result.entries.size(), 2u);
  EXPECT_EQ(result.entries[1].term, "after");
  EXPECT_EQ(result.report.malformed_entries, 1u);
  EXPECT_EQ(result.report.malformed_blocks, 2u);
  EXPECT_EQ(result.report.unknown_blocks, 2u);
  EXPECT_EQ(result.report.skipped_blocks, 5u);
  EXPECT_EQ(result.report.warnings,
            (std::vector<std::string>{
                "1 entry has a field running past the end of its block; "
                "skipped",
                "2 file or metadata blocks are too short to read; skipped",
                "2 blocks of unknown types were skipped"}));
}

TEST(GlossaryReader, UndecodableBytesAreLeftOutAndCounted) {
  // 0x81 has no character in CP1252.
  const std::string blocks = InfoBlock(0x1A, "\x41") + InfoBlock(0x1B, "\x41") +
                             TypedBlock(1, EntryPayload("ab\x81"
                                                        "c",
                                                        "d\xE9\x81")) +
                             TypedBlock(4, "");
  const ReadResult result =
      ReadBytes(BglFileOfVersion(GzipMember(blocks), 1, 6));
  ASSERT_EQ(result.entries.size(), 1u);
  EXPECT_EQ(result.entries[0].term, "abc");
  EXPECT_EQ(result.entries[0].definition, "d\xC3\xA9");
  EXPECT_EQ(result.report.undecodable_texts, 1u);
  EXPECT_EQ(result.report.warnings,
            std::vector<std::string>{
                "1 text holds bytes not valid in their encoding; those bytes "
                "were left out"});
}

// The entries are decoded with the encodings all the metadata choose,
// those after the entries too. Files before the first entry are handed
// out as well. Read early (a head with metadata that choose encodings, or
// none), the entries are handed out right when no metadata block follows
// them, and ForEachEarly says when one does.
TEST(GlossaryReader, MetadataAfterTheEntriesChooseTheirEncodings) {
  // "\xE4" is U+00E4 in CP1252, U+0434 in CP1251 (charset 0x44).
  const std::string entry = TypedBlock(1, EntryPayload("\xE4", "\xE4"));
  const std::string cyrillic = "\xD0\xB4";
  const std::string latin = "\xC3\xA4";
  struct Case {
    const char* name;
    std::string blocks;
    std::string term;
    std::string definition;
    size_t files = 0;
    bool early = true;  // ReadsEarly
    bool held = false;  // what ForEachEarly returns
  };
  const std::string file =
      TypedBlock(2, testing::AttachmentPayload("a.png", "PNG"));
  const Case cases[] = {
      {"charsets before the entries",
       InfoBlock(0x1A, "\x44") + InfoBlock(0x1B, "\x44") + entry, cyrillic,
       cyrillic, 0, true, true},
      {"no charset anywhere", InfoBlock(0x01, "T") + entry, latin, latin, 0,
       false},
      {"source charset after the entries", entry + InfoBlock(0x1A, "\x44"),
       cyrillic, latin},
      {"target charset after the entries", entry + InfoBlock(0x1B, "\x44"),
       latin, cyrillic},
      {"the same charset again after them",
       InfoBlock(0x1A, "\x44") + entry + InfoBlock(0x1A, "\x44"), cyrillic,
       latin},
      {"UTF-8 flag after the entries",
       TypedBlock(1, EntryPayload("\xC3\xA4", "x")) +
           InfoBlock(0x11, std::string("\x00\x00\x80\x00", 4)),
       latin, "x"},
      {"only title and files after the entries",
       entry + InfoBlock(0x01, "T") + file, latin, latin, 1},
      {"files before the entries", file + file + entry, latin, latin, 2, true,
       true},
      {"a header before the entries, the charsets after them",
       MetadataBlock(0x02, "\x01") + InfoBlock(0x0C, "\x01") + file + entry +
           InfoBlock(0x1A, "\x44"),
       cyrillic, latin, 1, false},
      {"the user's encodings, charsets after the entries",
       entry + InfoBlock(0x1A, "\x44"), latin, latin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::WriteFile(
        dir.File("words.bgl"),
        BglFileOfVersion(GzipMember(c.blocks + TypedBlock(4, "")), 1, 6));
    ReadOptions options;
    if (std::string(c.name).rfind("the user's", 0) == 0) {
      options.source_encoding = "CP1252";
      options.target_encoding = "CP1252";
    }
    GlossaryReader reader(dir.File("words.bgl"), options);
    const ReadResult result = ReadAll(reader);
    GlossaryReader early_reader(dir.File("words.bgl"), options);
    bool early = false;
    bool held = false;
    ExpectSameRead(result, ReadAllEarly(early_reader, early, held));
    EXPECT_EQ(early, c.early);
    EXPECT_EQ(held, c.held);
    EXPECT_EQ(result.resources.size(), c.files);
    ASSERT_EQ(result.entries.size(), 1u);
    EXPECT_EQ(result.entries[0].term, c.term);
    EXPECT_EQ(result.entries[0].definition, c.definition);
    EXPECT_EQ(result.report.entries, 1u);
    EXPECT_TRUE(result.report.warnings.empty());
  }
}

// Code points of `text` (valid UTF-8) in U+0600-U+06FF, the Arabic block.
uint64_t ArabicCodePoints(const std::string& text) {
  uint64_t count = 0;
  // U+0600-U+06FF are D8 80 .. DB BF in UTF-8.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    if (lead >= 0xD8 && lead <= 0xDB &&
        (static_cast<uint8_t>(text[i + 1]) & 0xC0) == 0x80) {
      ++count;
    }
  }
  return count;
}

// Whether `text` holds a letter of U+00C0-U+00FF (C3 80 .. C3 BF).
bool HasLatin1Letter(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (static_cast<uint8_t>(text[i]) == 0xC3 &&
        (static_cast<uint8_t>(text[i + 1]) & 0xC0) == 0x80) {
      return true;
    }
  }
  return false;
}

// Whole reads of the real glossaries. The expected figures come from a
// separate walk of their blocks (and decoding with the code pages chosen).
TEST(GlossaryReaderCorpus, ReadsEveryRealGlossaryWhole) {
  const std::string corpus = testing::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus of real glossaries";
  const struct {
    const char* file;
    uint64_t entries;
    int entry_type;
    uint64_t alternates;
    uint64_t resources;
    uint64_t icons;
    const char* title;
    const char* source;
    const char* source_reason;
    const char* target;
    const char* target_reason;
    const char* source_language;
    const char* target_language;
    bool crc_zero;
    uint64_t arabic_in_terms;
    uint64_t arabic_in_definitions;
    uint64_t entries_with_arabic;  // on the Arabic side
    uint64_t accented_terms;       // holding a letter of U+00C0-U+00FF
  } kRows[] = {
      {"en-currency-tiny.bgl", 237, 1, 2, 2, 2, "Currency In Each Country",
       "CP1252", "charset", "CP1252", "charset", "English", "English", false, 0,
       0, 0, 0},
      {"ms-en-flavours-icon.bgl", 39, 1, 1, 0, 1,
       "Flavours of Malaysia/ Malaysian delights", "CP1252", "language",
       "CP1252", "language", "English", "English", false, 0, 0, 0, 0},
      {"en-solar-physics.bgl", 74, 1, 2, 0, 1, "Solar Physics Glossary",
       "CP1252", "language", "CP1252", "language", "English", "English", false,
       0, 0, 0, 0},
      {"en-fa-aviation.bgl", 1440, 1, 12, 2, 2, "Farsi Aviation Dictionary",
       "CP1252", "charset", "CP1256", "charset", "English", "Persian (Farsi)",
       // Most definitions are in Persian written as numeric references.
       false, 6, 13976, 928, 0},
      {"en-political-economy.bgl", 209, 1, 70, 2, 1,
       "A Glossary of Political Economy Terms", "CP1252", "charset", "CP1252",
       "charset", "English", "English", false, 0, 0, 0, 0},
      {"fr-ar-v2.bgl", 14127, 10, 0, 0, 1, "French-Arabic dictionary", "UTF-8",
       "utf8-flag", "UTF-8", "utf8-flag", "French", "Arabic", false, 0, 205316,
       14127, 4069},
      {"en-ar-concise.bgl", 23650, 1, 26575, 2, 2,
       "A Concise English-Arabic Dictionary", "CP1252", "charset", "CP1256",
       "charset", "English", "Arabic", false, 0, 686359, 23650, 6},
      {"en-ar-medicine-crc0.bgl", 65645, 1, 79993, 2, 2,
       "Medicine English-Arabic", "CP1252", "charset", "CP1256", "charset",
       "English", "Arabic", true, 0, 1361176, 65643, 37},
      {"en-ar-glossary.bgl", 65110, 1, 0, 2, 2, "English 2 Arabic", "CP1252",
       "charset", "CP1256", "charset", "English", "Arabic", false, 0, 3736203,
       65110, 5},
      {"en-ar-glossary2-smallcodes.bgl", 66899, 1, 172, 2, 1,
       "English 2 Arabic Glossary", "CP1252", "charset", "CP1256", "charset",
       "English", "Arabic", false, 0, 1558167, 66640, 43},
      {"ar-en-large.bgl", 102643, 1, 307926, 2, 2, "Arab2English", "CP1256",
       "charset", "CP1252", "charset", "Arabic", "English", false, 1368920, 0,
       102643, 1},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.file);
    GlossaryReader reader(corpus + "/" + row.file, ReadOptions{});
    uint64_t entries = 0;
    uint64_t arabic_in_terms = 0;
    uint64_t arabic_in_definitions = 0;
    uint64_t entries_with_arabic = 0;
    uint64_t accented_terms = 0;
    const bool arabic_source =
        row.arabic_in_terms > 0 && std::string(row.source) == "CP1256";
    std::vector<std::string> resource_names;
    reader.ForEach(
        [&](const Entry& entry) {
          ++entries;
          const uint64_t in_term = ArabicCodePoints(entry.term);
          const uint64_t in_definition = ArabicCodePoints(entry.definition);
          arabic_in_terms += in_term;
          arabic_in_definitions += in_definition;
          if ((arabic_source ? in_term : in_definition) > 0) {
            ++entries_with_arabic;
          }
          if (HasLatin1Letter(entry.term)) ++accented_terms;
        },
        [&](const Resource& resource) {
          resource_names.push_back(resource.name);
        });
    const ReadReport& report = reader.Report();
    const GlossaryInfo& info = reader.Info();
    EXPECT_EQ(entries, row.entries);
    EXPECT_EQ(report.entries, row.entries);
    EXPECT_EQ(report.entries_by_type,
              (std::map<int, uint64_t>{{row.entry_type, row.entries}}));
    EXPECT_EQ(info.stored_entry_count, row.entries);
    EXPECT_EQ(report.alternates, row.alternates);
    EXPECT_EQ(report.resources, row.resources);
    EXPECT_EQ(report.icons, row.icons);
    EXPECT_EQ(info.icons.size(), row.icons);
    for (const std::string& icon : info.icons) {
      EXPECT_EQ(icon.substr(0, 4), std::string("\0\0\1\0", 4));
    }
    if (row.resources > 0) {
      EXPECT_EQ(resource_names,
                (std::vector<std::string>{"8EAF66FD.bmp", "C2EEF3F6.html"}));
    }
    EXPECT_EQ(info.title, row.title);
    EXPECT_EQ(info.source_encoding, row.source);
    EXPECT_EQ(info.source_encoding_reason, row.source_reason);
    EXPECT_EQ(info.target_encoding, row.target);
    EXPECT_EQ(info.target_encoding_reason, row.target_reason);
    EXPECT_EQ(info.source_language, row.source_language);
    EXPECT_EQ(info.target_language, row.target_language);
    EXPECT_EQ(report.crc_zero, row.crc_zero);
    EXPECT_EQ(report.undecodable_texts, 0u);
    EXPECT_EQ(report.skipped_blocks, 0u);
    EXPECT_TRUE(report.end_block);
    EXPECT_EQ(report.warnings, std::vector<std::string>{});
    EXPECT_EQ(arabic_in_terms, row.arabic_in_terms);
    EXPECT_EQ(arabic_in_definitions, row.arabic_in_definitions);
    EXPECT_EQ(entries_with_arabic, row.entries_with_arabic);
    EXPECT_EQ(accented_terms, row.accented_terms);
  }
}

}  // namespace
}  // namespace glossary
}  // namespace glossmill
