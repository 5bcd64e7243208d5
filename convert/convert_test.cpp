// ConvertGlossary itself: status, counts, warnings and outputs for clean,
// damaged, empty and missing glossaries in every format; its progress
// calls; a stop request.
#include "convert/convert.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "convert/conversion_status.h"
#include "testing/glossary_builder.h"
#include "writers/writer_factory.h"

namespace glossmill {
namespace {

using testing::BglFile;
using testing::Block;
using testing::EntryPayload;
using testing::FileExists;
using testing::GzipMember;
using testing::InfoBlock;
using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The main output of a conversion to one format, "" when none was
// written, and the attached files it wrote.
std::string OutputOf(const ConversionResult& result) {
  return result.outputs.empty() ? "" : result.outputs[0].path;
}
uint64_t FilesOf(const ConversionResult& result) {
  return result.outputs.empty() ? 0 : result.outputs[0].files;
}

// Three entries (one with two alternates), one attached file.
std::string Entries() {
  return Block(0x01, EntryPayload("apple", "a fruit", {"apples", "pomme"})) +
         Block(0x01, EntryPayload("pear", "another fruit")) +
         Block(0x12, testing::AttachmentPayload("pic.bmp", "BMDATA")) +
         Block(0x01, EntryPayload("plum", "a stone fruit"));
}

// The charsets (CP1252) that let the entries be read while the glossary
// is still decoded (GlossaryReader::ReadsEarly).
std::string Charsets() { return InfoBlock(0x1A, "\x41") + InfoBlock(0x1B, "\x41"); }

// Title and author, then the entries: read once decoded.
std::string GoodStream() {
  return "F" + InfoBlock(0x01, "Test Words") + InfoBlock(0x02, "Ann") + Entries() +
         Block(0x44, "");
}

// The same with its CRC-32 wrong: everything reads, the damage is told.
std::string CrcDamaged() {
  std::string member = GzipMember(GoodStream());
  member[member.size() - 8] ^= 0x55;
  return BglFile(member);
}

// A glossary of `entries` entries "wN", each with one alternate, between
// `head` and `tail`.
std::string LargeGlossary(int entries, const std::string& head,
                          const std::string& tail) {
  std::string stream = "F" + head;
  for (int i = 0; i < entries; ++i) {
    const std::string word = "w" + std::to_string(i);
    stream += Block(
        0x01,
        EntryPayload(word, "definition of " + word + std::string(200, '.'),
                     {word + "s"}));
  }
  return BglFile(GzipMember(stream + tail));
}

// The ways through a conversion: read once decoded; read while decoded;
// read while decoded, then again for a metadata block after the entries.
struct Way {
  const char* name;
  std::string head;
  std::string tail;
};
std::vector<Way> Ways() {
  return {{"decoded first", InfoBlock(0x01, "Large"), ""},
          {"early", Charsets() + InfoBlock(0x01, "Large"), ""},
          {"early, then again", Charsets(), InfoBlock(0x01, "Large")}};
}

struct Case {
  const char* name;
  std::string bytes;  // written as <name>.bgl; none when empty
  int status;
  uint64_t entries, alternates, files;
  const char* warning;  // a warning's start, or nullptr for none
  const char* failure;  // a part of the failure, or nullptr for none
};

std::vector<Case> Cases() {
  return {
      {"clean", BglFile(GzipMember(GoodStream())), kExitOk, 3, 2, 1, nullptr,
       nullptr},
      {"early",
       BglFile(GzipMember("F" + Charsets() + InfoBlock(0x01, "T") + Entries() +
                          Block(0x44, ""))),
       kExitOk, 3, 2, 1, nullptr, nullptr},
      {"late title",
       BglFile(GzipMember("F" + Charsets() + Entries() + InfoBlock(0x01, "T") +
                          Block(0x44, ""))),
       kExitOk, 3, 2, 1, nullptr, nullptr},
      {"damaged", CrcDamaged(), kExitDamaged, 3, 2, 1,
       "the checksum of the decompressed data is ", nullptr},
      {"empty", BglFile(GzipMember("F" + InfoBlock(0x01, "Nothing"))), kExitFailure,
       0, 0, 0, nullptr, "holds no entries; nothing written"},
      {"missing", "", kExitFailure, 0, 0, 0, nullptr,
       "missing.bgl\". No such file or directory"},
  };
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

TEST(ConvertGlossary, StatusCountsWarningsAndOutputsOfEveryFormat) {
  for (const std::string& format : KnownFormatNames()) {
    for (const Case& c : Cases()) {
      SCOPED_TRACE(format + ", " + c.name);
      TempDir in, out;
      const std::string file = in.File(std::string(c.name) + ".bgl");
      if (!c.bytes.empty()) WriteFile(file, c.bytes);
      std::vector<std::pair<uint64_t, uint64_t>> calls;
      const ConversionResult result = ConvertGlossary(
          {file, {format}, out.path(), {}},
          [&](uint64_t done, uint64_t total) {
            calls.push_back({done, total});
          },
          nullptr);
      EXPECT_EQ(result.status, c.status);
      EXPECT_FALSE(result.interrupted);
      EXPECT_EQ(result.entries, c.entries);
      EXPECT_EQ(result.alternates, c.alternates);
      EXPECT_EQ(FilesOf(result), c.files);
      if (c.warning) {
        ASSERT_EQ(result.warnings.size(), 1u);
        EXPECT_TRUE(StartsWith(result.warnings[0], c.warning))
            << result.warnings[0];
      } else {
        EXPECT_TRUE(result.warnings.empty()) << result.warnings[0];
      }
      const std::vector<std::string> written = ListDir(out.path());
      if (c.failure) {
        EXPECT_NE(result.failure.find(c.failure), std::string::npos)
            << result.failure;
        EXPECT_TRUE(OutputOf(result).empty());
        EXPECT_TRUE(written.empty()) << written[0];
        EXPECT_TRUE(calls.empty());
      } else {
        EXPECT_EQ(result.failure, "");
        EXPECT_TRUE(StartsWith(OutputOf(result), out.path() + "/" + c.name))
            << OutputOf(result);
        EXPECT_TRUE(FileExists(OutputOf(result))) << OutputOf(result);
        ASSERT_FALSE(written.empty());
        // Nothing left under a temporary name: every output is the
        // glossary's.
        for (const std::string& name : written) {
          EXPECT_TRUE(StartsWith(name, c.name)) << name;
        }
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().first, calls.back().second);
      }
    }
  }
}

// Every file below `dir`, by its path under it, with its bytes.
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    tree[std::filesystem::relative(entry.path(), dir).string()] =
        ReadFile(entry.path().string());
  }
  return tree;
}

// Several formats from one read write what each writes alone, beside each
// other (the ones that share the icon and the folder of files too), and
// each is reported; on both ways of reading.
TEST(ConvertGlossary, SeveralFormatsInOneRead) {
  const std::vector<std::string> formats = KnownFormatNames();
  const struct {
    const char* name;
    std::string file;
  } ways[] = {
      {"read once decoded", BglFile(GzipMember(GoodStream()))},
      {"read early",
       BglFile(GzipMember("F" + Charsets() + Entries() + Block(0x44, "")))},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    TempDir all;
    WriteFile(all.File("words.bgl"), way.file);
    const ConversionResult together =
        ConvertGlossary({all.File("words.bgl"), formats, "", {}}, nullptr,
                        nullptr);
    EXPECT_EQ(together.status, kExitOk) << together.failure;
    ASSERT_EQ(together.outputs.size(), formats.size());
    std::map<std::string, std::string> alone;
    for (size_t i = 0; i < formats.size(); ++i) {
      SCOPED_TRACE(formats[i]);
      TempDir one;
      WriteFile(one.File("words.bgl"), way.file);
      const ConversionResult result = ConvertGlossary(
          {one.File("words.bgl"), {formats[i]}, "", {}}, nullptr, nullptr);
      EXPECT_EQ(result.status, kExitOk) << result.failure;
      EXPECT_EQ(together.outputs[i].format, formats[i]);
      EXPECT_EQ(together.outputs[i].files, FilesOf(result));
      EXPECT_EQ(together.outputs[i].path.substr(all.path().size()),
                OutputOf(result).substr(one.path().size()));
      const std::map<std::string, std::string> tree = Tree(one.path());
      alone.insert(tree.begin(), tree.end());
    }
    EXPECT_EQ(Tree(all.path()), alone);
  }
}

TEST(PlaceFor, FolderAndStem) {
  struct Case {
    const char* file;
    const char* output_dir;
    const char* dir;
    const char* stem;
  };
  const Case cases[] = {
      {"words.bgl", "", "", "words"},
      {"data/words.BGL", "", "data", "words"},
      {"/words.bgl", "", "/", "words"},
      {"data/words.bgl", "out", "out", "words"},
      {"words.txt", "", "", "words.txt"},  // only .bgl is taken off
      {".bgl", "", "", ".bgl"},
  };
  for (const Case& c : cases) {
    const OutputPlace place = PlaceFor(c.file, c.output_dir);
    EXPECT_EQ(place.dir, c.dir) << c.file;
    EXPECT_EQ(place.stem, c.stem) << c.file;
  }
}

// The charsets (and the title, the icon) come after the entries: every
// format holds the entry read with the encoding they choose, once, the
// metadata that came last, and nothing else.
TEST(ConvertGlossary, FormatsFollowMetadataAfterTheEntries) {
  // "\xE4" is U+0434 in CP1251 (charset 0x44), U+00E4 in the default.
  const std::string stream =
      "F" + Block(0x01, EntryPayload("\xE4", "\xE4 def")) +
      Block(0x12, testing::AttachmentPayload("pic.bmp", "BMDATA")) +
      InfoBlock(0x01, "Late Title") + InfoBlock(0x1A, "\x44") + InfoBlock(0x1B, "\x44") +
      InfoBlock(0x0B, std::string("\x00\x00\x01\x00ICON", 8)) + Block(0x44, "");
  struct Case {
    const char* format;
    const char* output;    // in the glossary's folder
    std::string expected;  // somewhere in it
    std::vector<std::string> listing;
  };
  // U+0434 in UTF-8 and in UTF-16LE.
  const std::string de = "\xD0\xB4";
  const std::string de16("\x34\x04", 2);
  std::string title16;
  for (const char c : std::string("#NAME \"Late Title\"")) {
    title16 += c;
    title16 += '\0';
  }
  const std::string annotation16 =
      std::string("\xFF\xFEL\0a\0t\0e\0 \0T\0i\0t\0l\0e\0\r\0\n\0", 26);
  // What each format leaves in the glossary's folder.
  const std::vector<std::string> tab_files = {"words.bgl", "words.files",
                                              "words.ico", "words.tab"};
  const std::vector<std::string> jsonl_files = {"words.bgl", "words.files",
                                                "words.ico", "words.jsonl"};
  const std::vector<std::string> mdict_files = {
      "words.bgl", "words.description.html", "words.files",
      "words.ico", "words.mdict.txt",        "words.title.html"};
  const std::vector<std::string> stardict_files = {"words", "words.bgl"};
  const std::vector<std::string> dsl_files = {
      "words.ann", "words.bgl", "words.dsl", "words.dsl.files", "words.ico"};
  const Case cases[] = {
      {"tab", "words.tab", "##name\tLate Title\n", tab_files},
      {"tab", "words.tab", de + "\t" + de + " def\n", tab_files},
      {"jsonl", "words.jsonl", "{\"info\": {\"title\": \"Late Title\"",
       jsonl_files},
      {"jsonl", "words.jsonl", "{\"term\": \"" + de + "\"", jsonl_files},
      {"mdict", "words.mdict.txt", de + "\r\n" + de + " def\r\n</>\r\n",
       mdict_files},
      {"mdict", "words.title.html", "Late Title", mdict_files},
      {"stardict", "words/words.idx", de + std::string(1, '\0'),
       stardict_files},
      {"stardict", "words/words.ifo", "bookname=Late Title\n", stardict_files},
      {"dsl", "words.dsl", de16 + std::string("\r\0\n\0\t\0", 6) + de16,
       dsl_files},
      {"dsl", "words.dsl", title16, dsl_files},
      {"dsl", "words.ann", annotation16, dsl_files},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.output);
    TempDir dir;
    const std::string file = dir.File("words.bgl");
    WriteFile(file, BglFile(GzipMember(stream)));
    const ConversionResult result =
        ConvertGlossary({file, {c.format}, "", {}}, nullptr, nullptr);
    EXPECT_EQ(result.status, kExitOk) << result.failure;
    const std::string text = ReadFile(dir.File(c.output));
    EXPECT_NE(text.find(c.expected), std::string::npos);
    EXPECT_EQ(text.find("\xC3\xA4"), std::string::npos);  // U+00E4
    EXPECT_EQ(ListDir(dir.path()), c.listing);
  }
}

TEST(ConvertGlossary, ProgressGrowsAndEndsAtTheTotal) {
  for (const Way& way : Ways()) {
    SCOPED_TRACE(way.name);
    TempDir dir;
    const std::string file = dir.File("large.bgl");
    WriteFile(file, LargeGlossary(100000, way.head, way.tail));
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    const ConversionResult result = ConvertGlossary(
        {file, {"tab"}, "", {}},
        [&](uint64_t done, uint64_t total) {
          calls.push_back({done, total});
        },
        nullptr);
    ASSERT_EQ(result.status, kExitOk) << result.failure;
    EXPECT_EQ(result.entries, 100000u);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_LE(calls.size(), 101u);
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].second, calls[0].second);
      EXPECT_LE(calls[i].first, calls[i].second);
      if (i > 0) {
        EXPECT_GT(calls[i].first, calls[i - 1].first);
      }
    }
    EXPECT_EQ(calls.back().first, calls.back().second);
  }
}

// A stop asked for halfway (from the progress callback): the conversion
// says it was interrupted, writes nothing, and what stood under the
// outputs' names from an earlier conversion stays as it was.
TEST(ConvertGlossary, StopLeavesNoOutputAndKeepsTheEarlierOne) {
  for (const Way& way : Ways()) {
    for (const std::string& format : KnownFormatNames()) {
      SCOPED_TRACE(format + ", " + way.name);
      TempDir dir;
      const std::string file = dir.File("large.bgl");
      WriteFile(file, LargeGlossary(100000, way.head, way.tail));
      const ConversionResult first =
          ConvertGlossary({file, {format}, "", {}}, nullptr, nullptr);
      ASSERT_EQ(first.status, kExitOk) << first.failure;
      const std::vector<std::string> before = ListDir(dir.path());
      const std::string output_before = ReadFile(
          format == "stardict" ? OutputOf(first) + "/large.ifo" : OutputOf(first));

      // A glossary of the same name, other words: were it written, the
      // outputs would differ.
      WriteFile(file, LargeGlossary(100001, way.head, way.tail));
      bool stop = false;
      uint64_t calls_after_stop = 0;
      const ConversionResult stopped = ConvertGlossary(
          {file, {format}, "", {}},
          [&](uint64_t done, uint64_t total) {
            if (stop) ++calls_after_stop;
            if (done * 2 >= total) stop = true;
          },
          [&] { return stop; });
      EXPECT_TRUE(stop);
      EXPECT_TRUE(stopped.interrupted);
      EXPECT_EQ(stopped.status, kExitInterrupted);
      EXPECT_EQ(calls_after_stop, 0u);
      EXPECT_TRUE(OutputOf(stopped).empty());
      EXPECT_EQ(ListDir(dir.path()), before);
      EXPECT_EQ(ReadFile(format == "stardict" ? OutputOf(first) + "/large.ifo"
                                              : OutputOf(first)),
                output_before);
    }
  }
}

// A stop asked for once Finish has begun (the last progress call comes
// after it) changes nothing: the outputs stand, the status is the
// conversion's own.
TEST(ConvertGlossary, StopAfterFinishLetsTheOutputsStand) {
  for (const std::string& format : KnownFormatNames()) {
    SCOPED_TRACE(format);
    TempDir dir;
    const std::string file = dir.File("words.bgl");
    WriteFile(file, CrcDamaged());
    bool stop = false;
    const ConversionResult result = ConvertGlossary(
        {file, {format}, "", {}},
        [&](uint64_t done, uint64_t total) { stop = done == total; },
        [&] { return stop; });
    EXPECT_TRUE(stop);
    EXPECT_FALSE(result.interrupted);
    EXPECT_EQ(result.status, kExitDamaged);
    EXPECT_EQ(result.entries, 3u);
    EXPECT_TRUE(FileExists(OutputOf(result))) << OutputOf(result);
  }
}

// A stop asked for before anything is read: nothing is written.
TEST(ConvertGlossary, StopBeforeTheStartWritesNothing) {
  TempDir dir;
  const std::string file = dir.File("words.bgl");
  WriteFile(file, BglFile(GzipMember(GoodStream())));
  const ConversionResult result =
      ConvertGlossary({file, {"tab"}, "", {}}, nullptr, [] { return true; });
  EXPECT_TRUE(result.interrupted);
  EXPECT_EQ(result.status, kExitInterrupted);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"words.bgl"});
}

}  // namespace
}  // namespace glossmill
