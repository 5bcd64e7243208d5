/*
 * Checks MdxWriter by reading its output back through ReadMdx, a parser of the compiled layout
 * that stands apart from the writer. ReadMdx checks every sum, size, offset and block boundary,
 * and returns the header's attributes and the keys with their records in file order. Unit tests
 * pin the helpers the writer sorts and rewrites with: MdxLower, MdxCompare, MdxSortPrefix,
 * MakeEntryLinks and XmlAttribute. Whole-dictionary tests write into a TempDir and compare the
 * items, counts, warnings and files left in the folder. The corpus test works out each glossary's
 * expected records and links on its own, then has pyglossary read the .mdx back as a tab file; it
 * is skipped when there is no corpus or no pyglossary.
 */
#include "writers/mdx_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "glossary/glossary_reader.h"
#include "testing/glossary_builder.h"
#include "testing/program_runner.h"
#include "writers/html_definition.h"
#include "writers/mdx_file.h"
#include "writers/output_rule.h"
#include "writers/writer_test_util.h"

namespace glossmill {
namespace {

using testing::EntryPayload;
using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;
using testing::TypedBlock;

// ---- A plain reader of the compiled layout -------------------------------

// What a file holds: its header's attributes and its keys with their
// records, in the order they stand; `error` names the first thing wrong
// (a sum, a size, an offset, a record across two blocks), "" when none.
struct MdxRead {
  // Attribute names mapped to their values as they stand in the header text, with XML escapes such
  // as &amp; left in place; a name met twice keeps its last value.
  std::map<std::string, std::string> header;
  std::string element;  // "Dictionary" or "Library_Data"
  // Each key with its record bytes. .mdd keys are turned from UTF-16LE into UTF-8, and a record
  // runs to the next key's offset, so .mdx records keep their closing NUL.
  std::vector<std::pair<std::string, std::string>> items;
  std::vector<uint64_t> key_blocks;     // plain sizes
  std::vector<uint64_t> record_blocks;  // plain sizes
  std::string error;
};

// Reads `width` bytes at `at` as one big-endian number: bytes 01 02 with width 2 give 258.
// bytes.at throws std::out_of_range past the end, which ReadMdx reports as a file cut short.
uint64_t BE(const std::string& bytes, size_t at, int width) {
  uint64_t value = 0;
  for (int i = 0; i < width; ++i) {
    value = (value << 8) | static_cast<uint8_t>(bytes.at(at + i));
  }
  return value;
}

// zlib's adler32 seeded with 1, its defined starting value, so the result is comparable with the
// sums stored in the file.
uint32_t Adler(std::string_view bytes) {
  return static_cast<uint32_t>(
      adler32(1, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// A stored block: type 2 (LE), adler32 (BE), zlib stream of `plain_size`
// bytes. "" and `error` set when it is not.
std::string Unblock(const std::string& stored, uint64_t plain_size,
                    std::string& error) {
  // The first four bytes must be the type 2 in little-endian order, and at least eight bytes (type
  // and sum) must come before the zlib stream.
  if (stored.size() < 8 || stored.substr(0, 4) != std::string("\2\0\0\0", 4)) {
    error = "block type is not zlib";
    return "";
  }
  // The buffer is sized from the plain size the index gives; uncompress fails when the stream
  // needs more room, and a shorter result is caught by comparing `size`.
  std::string plain(plain_size, '\0');
  uLongf size = plain_size;
  if (uncompress(reinterpret_cast<Bytef*>(plain.data()), &size,
                 reinterpret_cast<const Bytef*>(stored.data() + 8),
                 stored.size() - 8) != Z_OK ||
      size != plain_size) {
    error = "block does not inflate to its size";
    return "";
  }
  // The sum, big-endian unlike the type, covers the inflated bytes, not the stored ones; the bytes
  // are returned even when it is wrong, so reading goes on.
  if (BE(stored, 4, 4) != Adler(plain)) error = "block sum wrong";
  return plain;
}

MdxRead ReadMdx(const std::string& file, bool utf16) {
  MdxRead read;
  std::string& error = read.error;
  // Keys in an .mdd are UTF-16LE, so key lengths in the index count two-byte units and each key
  // ends in a two-byte NUL; in an .mdx both are single bytes.
  const size_t unit = utf16 ? 2 : 1;
  const auto text = [&](const std::string& key) {
    return utf16 ? testing::FromUtf16Le(key) : key;
  };
  try {
    // Header.
    const uint64_t length = BE(file, 0, 4);
    // The header is preceded by its byte length, big-endian, and followed by its adler32 in
    // little-endian order.
    const std::string header = file.substr(4, length);
    const uint32_t sum =
        static_cast<uint8_t>(file.at(4 + length)) |
        static_cast<uint8_t>(file.at(5 + length)) << 8 |
        static_cast<uint8_t>(file.at(6 + length)) << 16 |
        static_cast<uint32_t>(static_cast<uint8_t>(file.at(7 + length))) << 24;
    if (sum != Adler(header)) error = "header sum wrong";
    // The header is UTF-16LE XML; once converted, its first character is '<', so the element name
    // runs from index 1 up to the first space.
    const std::string element = testing::FromUtf16Le(header);
    if (element.size() < 3 ||
        element.substr(element.size() - 3) != std::string("\r\n\0", 3)) {
      error = "header does not end with CR LF NUL";
    }
    read.element = element.substr(1, element.find(' ') - 1);
    const std::regex attribute("(\\w+)=\"([^\"]*)\"");
    for (auto it =
             std::sregex_iterator(element.begin(), element.end(), attribute);
         it != std::sregex_iterator(); ++it) {
      read.header[(*it)[1]] = (*it)[2];
    }
    // 8 is the 4-byte length before the header plus the 4-byte sum after it.
    size_t at = 8 + length;

    // Keys.
    const std::string section = file.substr(at, 40);
    // The five 8-byte fields (block count, entry count, index plain and stored sizes, total stored
    // size of the key blocks) are summed together, and their adler32 follows big-endian: 44 bytes
    // in all.
    if (BE(file, at + 40, 4) != Adler(section)) error = "key section sum wrong";
    const uint64_t key_block_count = BE(section, 0, 8);
    const uint64_t entries = BE(section, 8, 8);
    const uint64_t index_size = BE(section, 16, 8);
    const uint64_t index_stored = BE(section, 24, 8);
    const uint64_t key_blocks_size = BE(section, 32, 8);
    at += 44;
    const std::string index =
        Unblock(file.substr(at, index_stored), index_size, error);
    at += index_stored;
    std::vector<std::pair<uint64_t, std::string>> keys;  // offset, key
    size_t in_index = 0;
    uint64_t key_blocks_seen = 0;
    // Each index row holds an 8-byte key count, a 2-byte first-key length in units, the key and
    // its terminator, the same for the last key, then the block's stored and plain sizes.
    for (uint64_t block = 0; block < key_block_count; ++block) {
      const uint64_t count = BE(index, in_index, 8);
      const uint64_t first_size = BE(index, in_index + 8, 2) * unit;
      const std::string first = index.substr(in_index + 10, first_size);
      // 10 is the 8-byte count plus the 2-byte length; `unit` skips the key's terminator, which
      // the length leaves out.
      in_index += 10 + first_size + unit;
      const uint64_t last_size = BE(index, in_index, 2) * unit;
      const std::string last = index.substr(in_index + 2, last_size);
      in_index += 2 + last_size + unit;
      const uint64_t stored = BE(index, in_index, 8);
      const uint64_t plain_size = BE(index, in_index + 8, 8);
      in_index += 16;
      const std::string plain =
          Unblock(file.substr(at, stored), plain_size, error);
      at += stored;
      key_blocks_seen += stored;
      read.key_blocks.push_back(plain_size);
      size_t in_block = 0;
      const size_t block_start = keys.size();
      // A key block holds each key's 8-byte record offset, then the key up to a NUL of `unit`
      // bytes. Stepping by `unit` keeps UTF-16 keys aligned, so a zero byte inside a character is
      // not taken for the end.
      while (in_block < plain.size()) {
        const uint64_t offset = BE(plain, in_block, 8);
        size_t end = in_block + 8;
        while (plain.substr(end, unit) != std::string(unit, '\0')) end += unit;
        keys.emplace_back(offset,
                          plain.substr(in_block + 8, end - in_block - 8));
        in_block = end + unit;
      }
      // The index's count and its first and last keys must agree with what the block itself holds.
      if (keys.size() - block_start != count) error = "key count wrong";
      if (count > 0 &&
          (keys[block_start].second != first || keys.back().second != last)) {
        error = "first or last key wrong";
      }
    }
    if (in_index != index.size()) error = "key index size wrong";
    if (key_blocks_seen != key_blocks_size) error = "key blocks size wrong";
    if (keys.size() != entries) error = "entry count wrong";

    // Records.
    const uint64_t record_block_count = BE(file, at, 8);
    if (BE(file, at + 8, 8) != entries) error = "record entries wrong";
    if (BE(file, at + 16, 8) != 16 * record_block_count) {
      error = "record index size wrong";
    }
    const uint64_t record_blocks_size = BE(file, at + 24, 8);
    at += 32;
    size_t index_at = at;
    at += 16 * record_block_count;
    std::string records;
    // Offsets count in the blocks' plain bytes laid end to end, so the records are joined and each
    // block's end is kept to test the crossing rule below.
    std::vector<uint64_t> block_ends;
    uint64_t stored_seen = 0;
    for (uint64_t block = 0; block < record_block_count; ++block) {
      const uint64_t stored = BE(file, index_at, 8);
      const uint64_t plain_size = BE(file, index_at + 8, 8);
      index_at += 16;
      records += Unblock(file.substr(at, stored), plain_size, error);
      at += stored;
      stored_seen += stored;
      block_ends.push_back(records.size());
      read.record_blocks.push_back(plain_size);
    }
    // The last record block must end the file exactly.
    if (stored_seen != record_blocks_size || at != file.size()) {
      error = "record blocks size wrong";
    }
    // A key's record ends where the next key's begins, and the last one at the end of all records.
    // Offsets must strictly increase, so two keys sharing one record fail here.
    for (size_t i = 0; i < keys.size(); ++i) {
      const uint64_t begin = keys[i].first;
      const uint64_t end =
          i + 1 < keys.size() ? keys[i + 1].first : records.size();
      if (end <= begin || end > records.size()) {
        error = "offsets out of order";
        break;
      }
      // Both ends in one block.
      for (const uint64_t block_end : block_ends) {
        if (begin < block_end && end > block_end) {
          error = "a record spans two blocks";
        }
      }
      read.items.emplace_back(text(keys[i].second),
                              records.substr(begin, end - begin));
    }
  } catch (const std::out_of_range&) {
    // substr past the end and every .at read throw out_of_range, so any length or offset that
    // points outside the file ends the reading here.
    error = "file cut short";
  }
  return read;
}

// Reads a whole file from disk; pass `utf16` for an .mdd.
MdxRead ReadMdxFile(const std::string& path, bool utf16 = false) {
  return ReadMdx(ReadFile(path), utf16);
}

using Items = std::vector<std::pair<std::string, std::string>>;

using testing::MakeEntry;

// ---- The order, the links, the header's texts ----------------------------

TEST(MdxOrder, LowerCaseLetters) {
  // Each row is a code point and what MdxLower must give for it. Several rows must come back
  // unchanged (0xD7, 0x3A2, 0x4E00, 0x627), and 0x130 and 0x1E9E map to letters outside their own
  // range.
  const struct {
    char32_t in;
    char32_t out;
  } rows[] = {
      {'A', 'a'},     {'z', 'z'},     {'@', '@'},       {0xC0, 0xE0},
      {0xD7, 0xD7},   {0xDE, 0xFE},   {0x100, 0x101},   {0x101, 0x101},
      {0x130, 'i'},   {0x139, 0x13A}, {0x178, 0xFF},    {0x17D, 0x17E},
      {0x386, 0x3AC}, {0x391, 0x3B1}, {0x3A2, 0x3A2},   {0x3A3, 0x3C3},
      {0x401, 0x451}, {0x410, 0x430}, {0x42F, 0x44F},   {0x4C0, 0x4CF},
      {0x531, 0x561}, {0x1E9E, 0xDF}, {0x1EA0, 0x1EA1}, {0x4E00, 0x4E00},
      {0x627, 0x627},
  };
  for (const auto& row : rows) {
    // Printed in hex so a failing row shows its code point.
    EXPECT_EQ(MdxLower(row.in), row.out) << std::hex << row.in;
  }
}

TEST(MdxOrder, ComparesWithoutCaseThenByBytes) {
  const struct {
    const char* a;
    const char* b;
    int sign;
  } rows[] = {
      {"apple", "Banana", -1},
      {"Apple", "apple", -1},  // equal without case: bytes decide
      {"apple", "apple", 0},
      {"a", "ab", -1},
      {"ab", "a", 1},
      {"Zebra", "\xC3\xA9mile", -1},          // z before é
      {"\xC3\x89mile", "emile", 1},           // É is é
      {"\xC3\x89mile", "\xC3\xA9mile", -1},   // then bytes
      {"\xC3\x84rger", "\xC3\xA4rgern", -1},  // Ärger, ärgern
      {"\xD0\x94\xD0\xBE\xD0\xBC", "\xD0\xB4\xD0\xBE\xD0\xB1", 1},  // Дом дoб
      {"\xCE\x91", "\xCE\xB2", -1},                                 // Α β
  };
  for (const auto& row : rows) {
    const int order = MdxCompare(row.a, row.b);
    // Only the sign counts: MdxCompare may return any magnitude, so it is folded to -1, 0 or 1
    // before comparing.
    EXPECT_EQ((order > 0) - (order < 0), row.sign) << row.a << " " << row.b;
  }
  // Where two keys' prefixes differ, they order them as the comparison.
  const char* keys[] = {"a",
                        "A",
                        "ab",
                        "abcdefghij",
                        "abcdefghik",
                        "B",
                        "\xC3\x89mile",
                        "emile",
                        "\xC3\xA9",
                        "zz",
                        ""};
  // Every pair of keys, the empty key and two long keys differing only in their last byte among
  // them. Where the MdxSortPrefix values differ, their order must match MdxCompare's, so a sort
  // can decide on prefixes alone; equal prefixes prove nothing and are skipped.
  for (const char* a : keys) {
    for (const char* b : keys) {
      const uint64_t pa = MdxSortPrefix(a);
      const uint64_t pb = MdxSortPrefix(b);
      if (pa != pb) {
        EXPECT_EQ(pa < pb, MdxCompare(a, b) < 0) << a << " " << b;
      }
    }
  }
}

TEST(MdxLinks, BwordLinksBecomeEntryLinks) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"<a href=\"bword://house\">h</a>", "<a href=\"entry://house\">h</a>"},
      {"<a href='bword://a b'>x</a>", "<a href='entry://a b'>x</a>"},
      {"<A HREF=bword://x>x</A>", "<A HREF=entry://x>x</A>"},
      {"<a href = \"bword://x\">", "<a href = \"entry://x\">"},
      {"see bword://x in text", "see bword://x in text"},
      {"bword://x", "bword://x"},
  };
  for (const auto& row : rows) {
    std::string html = row.in;
    MakeEntryLinks(html);
    EXPECT_EQ(html, row.out);
  }
}

TEST(MdxHeaderText, EscapedAndEncoded) {
  // & < > and " become entities, CR and LF are dropped (so "\r\nd" gives "d"), and the tab is
  // kept.
  EXPECT_EQ(XmlAttribute("a & <b> \"c\"\r\nd\te"),
            "a &amp; &lt;b&gt; &quot;c&quot;d\te");
}

// ---- Whole dictionaries --------------------------------------------------

TEST(MdxWriter, WritesKeysAndRecordsInOrder) {
  // One glossary covering each rule on keys: merged senses, dropped alternates, falling back to an
  // alternate, a skipped entry, a cut key and rewritten links.
  TempDir dir;
  MdxWriter writer({dir.path(), "words"});
  glossary::GlossaryInfo info;
  info.title = "Words & <more> \"here\"";
  info.description = "line one\nline two";
  info.copyright = "(c) me";
  info.creation_time = "2009-05-01T12:30:00Z";
  writer.Begin(info);
  const std::string long_term(300, 'x');
  // The alternate 'house' equals the key, and ' houses' trims to the 'houses' already listed, so
  // only 'houses' and 'Home' become links.
  writer.Add(MakeEntry("house", "a building\nwhere one lives",
                       {"houses", "house", " houses", "Home"}));
  // 'House' differs from 'house' in its bytes, so it keeps its own record even though the
  // comparison ignores case first.
  writer.Add(MakeEntry("House", "a family"));
  // Merged into the first 'house' record after <hr>; its 'Home' is the same link met again and is
  // not written twice.
  writer.Add(MakeEntry("house", "second sense", {"Home"}));
  writer.Add(MakeEntry("", "", {"\r\n", "stand-in", "other"}));
  // A newline alone leaves no key, and there is no alternate to fall back on, so the entry is
  // skipped.
  writer.Add(MakeEntry("\n", "lost"));
  writer.Add(MakeEntry(
      "see", "<a href=\"bword://house\">house</a> <img src=\"p?.png\">"));
  // 300 bytes are cut to 255, and the whole headword is shown in bold before the definition.
  writer.Add(MakeEntry(long_term, "long"));
  writer.Add(MakeEntry("Zebra", "z"));
  writer.Add(MakeEntry("apple", "a"));
  writer.Add(MakeEntry("\xC3\x89mile", "e"));
  EXPECT_EQ(writer.Finish(), dir.File("words.mdx"));

  const MdxRead read = ReadMdxFile(dir.File("words.mdx"));
  EXPECT_EQ(read.error, "");
  EXPECT_EQ(read.element, "Dictionary");
  const std::string nul(1, '\0');
  // Sorted without case first: 'Home' before 'House' ('m' before 'u'), 'House' before 'house' by
  // bytes, and É after Zebra as é, whose code point follows 'z'.
  const Items expected = {
      {"apple", "a" + nul},
      {"Home", "@@@LINK=house" + nul},  // twice in the glossary, once here
      {"House", "a family" + nul},
      {"house", "a building<br>where one lives<hr>second sense" + nul},
      {"houses", "@@@LINK=house" + nul},
      {"other", "@@@LINK=stand-in" + nul},
      {"see", "<a href=\"entry://house\">house</a> <img src=\"p.png\">" + nul},
      {"stand-in", "<b>stand-in</b>" + nul},
      {std::string(255, 'x'), "<b>" + long_term + "</b><br>long" + nul},
      {"Zebra", "z" + nul},
      {"\xC3\x89mile", "e" + nul},
  };
  EXPECT_EQ(read.items, expected);
  EXPECT_EQ(read.header.at("Title"),
            "Words &amp; &lt;more&gt; &quot;here&quot;");
  EXPECT_EQ(read.header.at("Description"),
            "line one&lt;br&gt;line two&lt;br&gt;(c) me");
  // Only the date part of the creation time is kept.
  EXPECT_EQ(read.header.at("CreationDate"), "2009-05-01");
  EXPECT_EQ(read.header.at("Encoding"), "UTF-8");
  EXPECT_EQ(read.header.at("Encrypted"), "0");
  EXPECT_EQ(read.header.at("GeneratedByEngineVersion"), "2.0");
  EXPECT_EQ(read.header.at("KeyCaseSensitive"), "No");
  const MdxCounts& counts = writer.Counts();
  EXPECT_EQ(counts.entries, 8u);
  EXPECT_EQ(counts.merged_senses, 1u);
  EXPECT_EQ(counts.links, 3u);
  EXPECT_EQ(counts.cut_keys, 1u);
  EXPECT_EQ(counts.skipped_entries, 1u);
  // No files: no .mdd, no icon.
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"words.mdx"});
}

TEST(MdxWriter, TitleFallsBackToTheName) {
  TempDir dir;
  MdxWriter writer({dir.path(), "words"});
  writer.Begin({});
  writer.Add(MakeEntry("one", "1"));
  writer.Finish();
  const MdxRead read = ReadMdxFile(dir.File("words.mdx"));
  EXPECT_EQ(read.error, "");
  // With no title the stem is used. With no description the attribute is still there, empty; with
  // no creation time it is absent.
  EXPECT_EQ(read.header.at("Title"), "words");
  EXPECT_EQ(read.header.at("Description"), "");
  EXPECT_EQ(read.header.count("CreationDate"), 0u);
}

// Blocks hold at most 64 KiB, cut between keys and records only, but for a
// record larger than that alone; every sum and size reads back.
TEST(MdxWriter, CutsBlocksBetweenRecords) {
  TempDir dir;
  MdxWriter writer({dir.path(), "words"});
  writer.Begin({});
  // 4000 definitions of 100 to 399 bytes, far over one block in total, with keys long enough to
  // need more than one key block.
  for (int i = 0; i < 4000; ++i) {
    writer.Add(MakeEntry("a fairly long headword number " + std::to_string(i),
                         std::string(100 + i % 300, 'd')));
  }
  // 100000 bytes plus the closing NUL exceed a block, so this record is written alone.
  writer.Add(MakeEntry("big", std::string(100000, 'b')));
  writer.Finish();
  const MdxRead read = ReadMdxFile(dir.File("words.mdx"));
  EXPECT_EQ(read.error, "");
  ASSERT_EQ(read.items.size(), 4001u);
  // Strictly increasing, because every numbered headword is distinct.
  for (size_t i = 1; i < read.items.size(); ++i) {
    EXPECT_LT(MdxCompare(read.items[i - 1].first, read.items[i].first), 0);
  }
  EXPECT_GT(read.key_blocks.size(), 1u);
  EXPECT_GT(read.record_blocks.size(), 10u);
  for (const uint64_t size : read.key_blocks)
    EXPECT_LE(size, MdxFile::kBlockSize);
  size_t large = 0;
  const std::vector<uint64_t>& blocks = read.record_blocks;
  // A block followed by a normal one was cut only because the next record did not fit. Records
  // here hold at most 399 bytes and a NUL, so that block must be filled to within 500 bytes of the
  // limit. The block before the big record and the last block are exempt.
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i] > MdxFile::kBlockSize) {
      EXPECT_EQ(blocks[i], 100001u);  // the big record, alone
      ++large;
    } else if (i + 1 < blocks.size() && blocks[i + 1] <= MdxFile::kBlockSize) {
      // Cut because the next record did not fit.
      EXPECT_GT(blocks[i], MdxFile::kBlockSize - 500);
    }
  }
  EXPECT_EQ(large, 1u);
}

// The files go into the .mdd under "\name", as the definitions name them;
// the first icon beside the .mdx, the others and the about file into the
// .mdd after the attached files.
TEST(MdxWriter, WritesTheFilesIntoTheMdd) {
  TempDir dir;
  MdxWriter writer({dir.path(), "words"});
  glossary::GlossaryInfo info;
  info.title = "Words";
  // The first icon goes beside the .mdx. The second icon and the about file go into the .mdd and
  // are not counted as attached files.
  info.icons = {"ICON1", "ICON2"};
  info.about_extension = ".txt";
  info.about = "ABOUT";
  writer.Begin(info);
  // 'a/b.png' is saved as 'ab.png', so the picture's src is rewritten to that name.
  writer.Add(MakeEntry("pic", "<img src=\"a/b.png\">"));
  writer.AddResource({"pic.png", "PNG"});
  writer.AddResource({"a/b.png", "AB"});
  // Collides with 'a/b.png', already saved as 'ab.png', so it is numbered 'ab-2.png' and a warning
  // is added.
  writer.AddResource({"ab.png", "AB2"});
  writer.AddResource({"???", "LOST"});
  writer.AddResource({"\xD0\xB4.png", "D"});
  writer.Finish();
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{"words.ico", "words.mdd", "words.mdx"}));
  EXPECT_EQ(ReadFile(dir.File("words.ico")), "ICON1");
  // 4 is pic.png, ab.png, ab-2.png and the last name; the second icon and the about file are not
  // counted.
  EXPECT_EQ(writer.AttachedFilesWritten(), 4u);
  const MdxRead mdd = ReadMdxFile(dir.File("words.mdd"), true);
  EXPECT_EQ(mdd.error, "");
  EXPECT_EQ(mdd.element, "Library_Data");
  // The .mdd header carries no Encoding attribute, though it keeps the title.
  EXPECT_EQ(mdd.header.count("Encoding"), 0u);
  EXPECT_EQ(mdd.header.at("Title"), "Words");
  // Keys in byte order after the backslash: '-' comes before '.', so 'ab-2.png' precedes 'ab.png'.
  const Items files = {
      {"\\ab-2.png", "AB2"},    {"\\ab.png", "AB"},   {"\\about.txt", "ABOUT"},
      {"\\icon2.ico", "ICON2"}, {"\\pic.png", "PNG"}, {"\\\xD0\xB4.png", "D"},
  };
  EXPECT_EQ(mdd.items, files);
  const MdxRead mdx = ReadMdxFile(dir.File("words.mdx"));
  ASSERT_EQ(mdx.items.size(), 1u);
  // 19 bytes: the 18 of the tag plus the closing NUL.
  EXPECT_EQ(mdx.items[0].second, std::string("<img src=\"ab.png\">\0", 19));
  const std::vector<std::string> warnings = writer.Warnings();
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "file \"ab.png\" saved into \"" +
                             dir.File("words.mdd") +
                             "\" as \"ab-2.png\": an earlier file has the name "
                             "\"ab.png\"");
  EXPECT_EQ(warnings[1], "file \"???\" not saved into \"" +
                             dir.File("words.mdd") +
                             "\": no character of its name may stand in a "
                             "file name");
}

// A file larger than a block is a block alone: compressed when it
// compresses, else stored as it is (a picture); both read back whole.
TEST(MdxWriter, WritesLargeFilesWhole) {
  // A fixed-seed linear congruential sequence, taking the top byte of each state, gives bytes that
  // zlib cannot shrink.
  std::string noise(200000, '\0');
  uint32_t state = 12345;
  for (char& c : noise) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>(state >> 24);
  }
  const struct {
    const char* name;
    std::string bytes;
    bool compresses;
  } cases[] = {
      {"noise", noise, false},
      {"text", std::string(200000, 't'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MdxWriter writer({dir.path(), "words"});
    writer.Begin({});
    writer.Add(MakeEntry("a", "b"));
    writer.AddResource({"big.bin", c.bytes});
    writer.Finish();
    const MdxRead mdd = ReadMdxFile(dir.File("words.mdd"), true);
    EXPECT_EQ(mdd.error, "");
    EXPECT_EQ(mdd.items, (Items{{"\\big.bin", c.bytes}}));
    const size_t size = ReadFile(dir.File("words.mdd")).size();
    // Text must at least halve; noise is stored with at most 1000 bytes of headers and indexes
    // over its own size.
    if (c.compresses) {
      EXPECT_LT(size, c.bytes.size() / 2);
    } else {
      EXPECT_LT(size, c.bytes.size() + 1000);
    }
  }
}

// Each output replaces a regular file and nothing else; what is refused
// is refused before anything is made, and an unfinished writer leaves
// nothing behind.
TEST(MdxWriter, ReplacesOnlyRegularFiles) {
  // A directory in place of any one output refuses the writer before anything is created, so only
  // that directory remains.
  for (const char* in_the_way : {"words.mdx", "words.mdd", "words.ico"}) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.File(in_the_way).c_str(), 0777), 0);
    EXPECT_THROW(MdxWriter({dir.path(), "words"}), EOutputRefused)
        << in_the_way;
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{in_the_way});
  }
  {
    TempDir dir;
    {
      // Destroyed without Finish: the folder must be left empty afterwards.
      MdxWriter writer({dir.path(), "words"});
      writer.Begin({});
      writer.Add(MakeEntry("one", "1"));
    }
    EXPECT_TRUE(ListDir(dir.path()).empty());
  }
  TempDir dir;
  // Regular files from an earlier run are each replaced by valid output.
  for (const char* name : {"words.mdx", "words.mdd", "words.ico"}) {
    testing::WriteFile(dir.File(name), "EARLIER");
  }
  MdxWriter writer({dir.path(), "words"});
  glossary::GlossaryInfo info;
  info.icons = {"ICON"};
  writer.Begin(info);
  writer.Add(MakeEntry("one", "1"));
  writer.AddResource({"f.png", "F"});
  writer.Finish();
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{"words.ico", "words.mdd", "words.mdx"}));
  EXPECT_EQ(ReadMdxFile(dir.File("words.mdx")).error, "");
  EXPECT_EQ(ReadMdxFile(dir.File("words.mdd"), true).error, "");
  EXPECT_EQ(ReadFile(dir.File("words.ico")), "ICON");
}

// ---- The real glossaries, read back by pyglossary ------------------------

// pyglossary's Tabfile line, "word|alternate|...\tdefinition" with
// backslash escapes for \n, \t, \\ and \|, as its words and definition.
struct TabLine {
  // Starts with one empty word, so text before the first '|' goes to the headword.
  std::vector<std::string> words{1};
  std::string definition;
  bool has_definition = false;
};
TabLine ParseTabLine(const std::string& line) {
  TabLine parsed;
  for (size_t i = 0; i < line.size(); ++i) {
    std::string& to =
        parsed.has_definition ? parsed.definition : parsed.words.back();
    const char c = line[i];
    // A backslash takes the next character: 'n' and 't' become newline and tab, and any other
    // stands as itself (\\, \|). A backslash at the end of the line is kept as it is.
    if (c == '\\' && i + 1 < line.size()) {
      const char next = line[++i];
      to += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    } else if (!parsed.has_definition && c == '\t') {
      parsed.has_definition = true;
    } else if (!parsed.has_definition && c == '|') {
      parsed.words.emplace_back();
    } else {
      to += c;
    }
  }
  return parsed;
}

// pyglossary shows MDict's entry links as bword:// again, and strips a
// definition of the blanks at either end (a no-break space, U+00A0, is
// one).
std::string Comparable(std::string html) {
  // The replacement has the same length, so searching on from `at` finds the next link.
  for (size_t at = html.find("entry://"); at != std::string::npos;
       at = html.find("entry://", at)) {
    html.replace(at, 8, "bword://");
  }
  // NUL, space, newline, tab or a two-byte no-break space at the end count as blank, so the
  // writer's closing NUL is stripped this way.
  const auto blank_at_end = [&html]() -> size_t {
    if (html.size() >= 2 && html.compare(html.size() - 2, 2, "\xC2\xA0") == 0) {
      return 2;
    }
    const char c = html.empty() ? 'x' : html.back();
    return c == '\0' || c == ' ' || c == '\n' || c == '\t' ? 1 : 0;
  };
  // At the start NUL is not blank; the other characters are the same as at the end.
  const auto blank_at_start = [&html]() -> size_t {
    if (html.compare(0, 2, "\xC2\xA0") == 0) return 2;
    const char c = html.empty() ? 'x' : html.front();
    return c == ' ' || c == '\n' || c == '\t' ? 1 : 0;
  };
  for (size_t n = blank_at_end(); n > 0; n = blank_at_end()) {
    html.resize(html.size() - n);
  }
  for (size_t n = blank_at_start(); n > 0; n = blank_at_start()) {
    html.erase(0, n);
  }
  return html;
}

class RealMdxTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RealMdxTest, PyglossaryReadsEveryKeyAndRecord) {
  const std::string corpus = testing::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus (GLOSSMILL_CORPUS_DIR)";
  if (testing::RunProgram({"pyglossary", "--version"}).status != 0) {
    GTEST_SKIP() << "pyglossary not installed (python3-pyglossary)";
  }
  const std::string path = corpus + "/" + GetParam() + ".bgl";

  // What the writer means to write: each headword's senses, merged, and
  // each alternate's link to its headword.
  std::map<std::string, std::string> records;
  std::set<std::pair<std::string, std::string>> links;
  {
    glossary::GlossaryReader reader(path, {});
    reader.ForEach(
        [&](const glossary::Entry& entry) {
          // The headword, then the alternates in order: the first whose StarDict key is not empty
          // becomes the key, and `from` ends one past it.
          std::vector<std::string> terms = {entry.term};
          terms.insert(terms.end(), entry.alternates.begin(),
                       entry.alternates.end());
          std::string head;
          size_t from = 0;
          for (; from < terms.size() && head.empty(); ++from) {
            head = MakeStardictKey(terms[from]).key;
          }
          if (head.empty()) return;
          // When the key was cut, the whole term is passed so the definition shows it.
          const StardictKey key = MakeStardictKey(terms[from - 1]);
          std::string html = HtmlDefinition(
              entry, key.cut ? std::string_view(terms[from - 1]) : "");
          // An empty rendering becomes the headword in bold, escaped.
          if (html.empty()) html = "<b>" + EscapeHtml(head) + "</b>";
          html = ValidUtf8(html, Utf8Repair::kReplaceByte);
          MakeEntryLinks(html);
          std::string& record = records[head];
          record += (record.empty() ? "" : "<hr>") + html;
          // Alternates start after the chosen term and never at index 0, since the terms before it
          // gave no key. The set keeps each link once across entries.
          for (size_t i = std::max<size_t>(from, 1); i < terms.size(); ++i) {
            const std::string alternate = MakeStardictKey(terms[i]).key;
            if (!alternate.empty() && alternate != head) {
              links.emplace(alternate, head);
            }
          }
        },
        nullptr);
  }

  TempDir dir;
  {
    glossary::GlossaryReader reader(path, {});
    MdxWriter writer({dir.path(), "words"});
    writer.Begin(reader.Info());
    reader.ForEach([&](const glossary::Entry& entry) { writer.Add(entry); },
                   [&](const glossary::Resource& r) { writer.AddResource(r); });
    // As a conversion does: the writer keeps what it needs.
    reader.ReleaseData();
    writer.Finish();
  }
  const MdxRead own = ReadMdxFile(dir.File("words.mdx"));
  EXPECT_EQ(own.error, "");
  // One item for each merged headword and one for each distinct link.
  EXPECT_EQ(own.items.size(), records.size() + links.size());

  const testing::ProgramResult run = testing::RunProgram(
      {"pyglossary", dir.File("words.mdx"), dir.File("out.txt"),
       "--read-format=OctopusMdict", "--write-format=Tabfile"},
      {}, true);
  ASSERT_EQ(run.status, 0) << run.output;
  std::map<std::string, std::string> read_records;
  std::set<std::pair<std::string, std::string>> read_links;
  const std::string text = ReadFile(dir.File("out.txt"));
  size_t line_start = 0;
  while (line_start < text.size()) {
    size_t line_end = text.find('\n', line_start);
    if (line_end == std::string::npos) line_end = text.size();
    const std::string line = text.substr(line_start, line_end - line_start);
    line_start = line_end + 1;
    // Lines opening with ## hold pyglossary's metadata, not entries.
    if (line.rfind("##", 0) == 0) continue;
    const TabLine parsed = ParseTabLine(line);
    ASSERT_TRUE(parsed.has_definition) << line;
    const std::vector<std::string>& words = parsed.words;
    // Each headword must come back once, with all its senses in one record.
    EXPECT_TRUE(read_records.emplace(words[0], parsed.definition).second)
        << "twice: " << words[0];
    for (size_t i = 1; i < words.size(); ++i) {
      read_links.emplace(words[i], words[0]);
    }
  }
  EXPECT_EQ(read_records.size(), records.size());
  size_t differing = 0;
  // Every difference is counted, but only the first three are printed, because ++differing runs
  // only when the texts differ.
  for (const auto& [key, html] : records) {
    const auto found = read_records.find(key);
    if (found == read_records.end()) {
      ADD_FAILURE() << "key not read back: " << key;
    } else if (Comparable(found->second) != Comparable(html) &&
               ++differing <= 3) {
      ADD_FAILURE() << key << ":\n" << found->second << "\n" << html;
    }
  }
  EXPECT_EQ(differing, 0u);
  // The alternates pyglossary lists beside each headword must be exactly the links written.
  EXPECT_TRUE(read_links == links)
      << read_links.size() << " links read, " << links.size() << " meant";
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, RealMdxTest,
    ::testing::Values("ar-en-large", "en-ar-concise", "en-ar-glossary",
                      "en-ar-glossary2-smallcodes", "en-ar-medicine-crc0",
                      "en-currency-tiny", "en-fa-aviation",
                      "en-political-economy", "en-solar-physics", "fr-ar-v2",
                      "ms-en-flavours-icon"),
    [](const ::testing::TestParamInfo<const char*>& info) {
      // gtest test names may hold only letters, digits and underscores, so '-' becomes '_'.
      std::string name = info.param;
      for (char& c : name) {
        if (c == '-') c = '_';
      }
      return name;
    });

}  // namespace
}  // namespace glossmill
