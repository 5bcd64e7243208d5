#include "writers/stardict_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/glossary_builder.h"
#include "testing/program_runner.h"
#include "writers/stardict_order.h"
#include "writers/stardict_test_util.h"
#include "writers/writer_test_util.h"

namespace glossmill {
namespace {

using testing::FileExists;
using testing::ListDir;
using testing::ReadFile;
using testing::ReadStardict;
using testing::StardictDictionary;
using testing::TempDir;

using testing::MakeEntry;

// 250 x's, a space and three two-byte letters make 257 bytes; cutting to 255 keeps 250+1+4 bytes,
// the first two letters, as expected_keys[8] shows.
const std::string kLongHeadword =
    std::string(250, 'x') + " \xD8\xA7\xD8\xA8\xD8\xAA";  // 257 bytes

glossary::GlossaryInfo SampleInfo() {
  glossary::GlossaryInfo info;
  // The line break checks that bookname comes out as "Sample Glossary".
  info.title = "Sample\nGlossary";
  info.author = "A. Writer";
  info.email = "a@example.org";
  info.description = "First line\r\nsecond line";
  info.copyright = "(c) 2009";
  info.last_update_time = "2009-05-01T12:30:00Z";
  // Built with an explicit length because the bytes contain NULs; words.ico is read back and
  // compared byte for byte.
  info.icons = {std::string("\0\0\1\0icon", 8)};
  return info;
}

// Writes a small glossary whose entries exercise every key rule.
// `folder` is where the writer puts its output.
StardictDictionary WriteSample(const std::string& folder,
                               StardictWriter& writer) {
  writer.Begin(SampleInfo());
  // Of these alternates only "Banane" and "plantain" survive: "banana" equals the key, and "
  // Banane " cleans to a repeat.
  writer.Add(MakeEntry("banana", "yellow\nfruit",
                       {"Banane", "banana", " Banane ", "plantain"}));
  writer.Add(MakeEntry("apple", "red fruit"));
  // Apple and the two apple entries fold to one key, so they test the raw-byte tiebreak and the
  // stable order of duplicates.
  writer.Add(MakeEntry("Apple", "a company"));
  writer.Add(MakeEntry("apple", "second sense of apple", {"pomme"}));
  writer.Add(MakeEntry("\xC3\xA9t\xC3\xA9", "summer"));
  writer.Add(MakeEntry("  ", "only alternates", {"", "stand-in", "other"}));
  // Nothing here makes a key, so this is the one skipped entry.
  writer.Add(MakeEntry("\r\n", "no key at all", {" "}));
  writer.Add(MakeEntry(kLongHeadword, "long"));
  writer.Add(MakeEntry("two\r\nlines", "key without line breaks"));
  writer.Add(MakeEntry("empty", ""));
  glossary::Entry fields = MakeEntry("lead", "a metal");
  fields.part_of_speech = "noun";
  fields.transcription =
      "l\xC9\x9B"
      "d";
  writer.Add(fields);
  writer.AddResource(glossary::Resource{"pic.png", "PNG"});
  // A name reaching outside the folder; the listing below expects only pic.png in res.
  writer.AddResource(glossary::Resource{"../evil.png", "no"});
  EXPECT_EQ(writer.Finish(), folder + "/words");
  return ReadStardict(folder + "/words", "words");
}

// Appends each matching record's data with a trailing "|", so the result also shows how many
// records share the key and in what order.
std::string DataOf(const StardictDictionary& dict, const std::string& key) {
  std::string found;
  for (const auto& word : dict.words) {
    if (word.key == key) found += word.data + "|";
  }
  return found;
}

TEST(StardictWriter, WritesSortedIndexSynonymsAndIfo) {
  TempDir dir;
  StardictWriter writer({dir.path(), "words"});
  const StardictDictionary dict = WriteSample(dir.path(), writer);

  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"words"});
  EXPECT_EQ(ListDir(dir.File("words")),
            (std::vector<std::string>{"res", "words.dict.dz", "words.ico",
                                      "words.idx", "words.ifo", "words.syn"}));
  EXPECT_EQ(ReadFile(dir.File("words/words.ico")),
            std::string("\0\0\1\0icon", 8));
  EXPECT_EQ(ListDir(dir.File("words/res")),
            std::vector<std::string>{"pic.png"});

  ASSERT_GE(dict.ifo_lines.size(), 2u);
  EXPECT_EQ(dict.ifo_lines[0], "StarDict's dict ifo file");
  EXPECT_EQ(dict.ifo_lines[1], "version=3.0.0");
  // wordcount is 10, eleven entries less the skipped one; the map holds no idxoffsetbits line
  // because the data is small.
  const std::map<std::string, std::string> expected_ifo = {
      {"version", "3.0.0"},
      {"bookname", "Sample Glossary"},
      {"wordcount", "10"},
      {"synwordcount", "4"},
      {"idxfilesize", std::to_string(dict.idx_size)},
      {"author", "A. Writer"},
      {"email", "a@example.org"},
      {"description", "First line<br>second line<br>(c) 2009"},
      {"date", "2009.05.01"},
      {"sametypesequence", "h"},
  };
  EXPECT_EQ(dict.ifo, expected_ifo);

  std::vector<std::string> keys;
  for (const auto& word : dict.words) keys.push_back(word.key);
  // Apple precedes apple on the raw-byte tie; "two lines" precedes the x's since 't' < 'x'; été
  // comes last because its first byte 0xC3 is above every ASCII letter.
  const std::vector<std::string> expected_keys = {
      "Apple",
      "apple",
      "apple",
      "banana",
      "empty",
      "lead",
      "stand-in",
      "two lines",
      std::string(250, 'x') + " \xD8\xA7\xD8\xA8",
      "\xC3\xA9t\xC3\xA9"};
  EXPECT_EQ(keys, expected_keys);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end(), StardictLess));

  // Duplicate headwords stay separate, in the glossary's order.
  EXPECT_EQ(DataOf(dict, "apple"), "red fruit|second sense of apple|");
  EXPECT_EQ(DataOf(dict, "banana"), "yellow<br>fruit|");
  EXPECT_EQ(DataOf(dict, "empty"), "<b>empty</b>|");
  EXPECT_EQ(DataOf(dict, "lead"),
            "<span class=\"transcription\">[l\xC9\x9B"
            "d]</span> "
            "<i>noun</i><br>a metal|");
  // The cut key's definition opens with the whole 257-byte headword in bold.
  EXPECT_EQ(DataOf(dict, expected_keys[8]),
            "<b>" + kLongHeadword + "</b><br>long|");

  std::vector<std::pair<std::string, std::string>> synonyms;
  for (const auto& synonym : dict.synonyms) {
    // synonym.word is an .idx position, checked to be in range before it is used as an index.
    ASSERT_LT(synonym.word, dict.words.size());
    synonyms.emplace_back(synonym.key, dict.words[synonym.word].key + "=" +
                                           dict.words[synonym.word].data);
  }
  // "banana" equals its headword and " Banane " repeats "Banane": left
  // out. "stand-in" stands in for the empty headword: no synonym of itself.
  const std::vector<std::pair<std::string, std::string>> expected_synonyms = {
      {"Banane", "banana=yellow<br>fruit"},
      {"other", "stand-in=only alternates"},
      {"plantain", "banana=yellow<br>fruit"},
      {"pomme", "apple=second sense of apple"},
  };
  EXPECT_EQ(synonyms, expected_synonyms);

  const StardictCounts& counts = writer.Counts();
  EXPECT_EQ(counts.words, 10u);
  EXPECT_EQ(counts.synonyms, 4u);
  EXPECT_EQ(counts.cut_keys, 1u);
  EXPECT_EQ(counts.skipped_entries, 1u);
  EXPECT_TRUE(counts.compressed);
  const std::vector<std::string> warnings = writer.Warnings();
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0],
            "1 entry without a headword left out of the StarDict index");
}

// Keys of many lengths up to the longest, each beside keys that differ
// from it in one byte only (the same letter in upper case, or the next
// letter) at every place, some met twice: every record keeps its own key
// whole, its own definition, the glossary's order among records of one key,
// and its synonym points at it.
TEST(StardictWriter, EveryByteOfEveryKeyCounts) {
  std::vector<std::string> keys;
  // The lengths lie on either side of 8 and 16 and reach 255, the longest key kept whole.
  for (const size_t length : {1, 2, 7, 8, 9, 15, 16, 17, 100, 254, 255}) {
    std::string base;
    // Letters cycle 'a' to 'y' (i % 25), so adding one to any of them still gives a lower-case
    // letter.
    for (size_t i = 0; i < length; ++i) base += static_cast<char>('a' + i % 25);
    keys.push_back(base);
    // One upper-case variant and one next-letter variant per position; with the base and its
    // second sense that is 2L+2 keys per length, 1390 in all.
    for (size_t at = 0; at < length; ++at) {
      std::string upper = base;
      upper[at] = static_cast<char>(upper[at] - 'a' + 'A');
      std::string next = base;
      next[at] = static_cast<char>(next[at] + 1);
      keys.push_back(upper);
      keys.push_back(next);
    }
    keys.push_back(base);  // a second sense
  }
  TempDir dir;
  StardictWriter writer({dir.path(), "keys"});
  writer.Begin({});
  std::vector<std::string> definitions;
  std::vector<std::pair<std::string, std::string>> expected;
  for (size_t i = 0; i < keys.size(); ++i) {
    // The number before ':' names the entry, and i % 37 varies the definition from 0 to 36 x's.
    definitions.push_back(std::to_string(i) + ":" + std::string(i % 37, 'x'));
    // Each entry gets a distinct synonym "syn<i>", so each .syn record can be traced back to entry
    // i.
    writer.Add(MakeEntry(keys[i], definitions[i], {"syn" + std::to_string(i)}));
    expected.emplace_back(keys[i], definitions[i]);
  }
  writer.Finish();
  // StarDict's order told another way: the keys with ASCII letters folded
  // compared as strings (unsigned bytes, a prefix first), then the keys.
  const auto folded = [](std::string key) {
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
  };
  // Pairs order by folded key and then by raw key, and the stable sort keeps the two base copies
  // in arrival order, which the writer's records must match.
  std::stable_sort(expected.begin(), expected.end(),
                   [&](const auto& a, const auto& b) {
                     return std::make_pair(folded(a.first), a.first) <
                            std::make_pair(folded(b.first), b.first);
                   });

  const StardictDictionary dict = ReadStardict(dir.File("keys"), "keys");
  std::vector<std::pair<std::string, std::string>> written;
  for (const auto& word : dict.words) written.emplace_back(word.key, word.data);
  EXPECT_EQ(written, expected);
  ASSERT_EQ(dict.synonyms.size(), keys.size());
  for (const auto& synonym : dict.synonyms) {
    ASSERT_LT(synonym.word, dict.words.size());
    // The digits after "syn" give the entry this synonym must point back to.
    const size_t entry = std::stoul(synonym.key.substr(3));
    ASSERT_LT(entry, keys.size());
    EXPECT_EQ(dict.words[synonym.word].key, keys[entry]) << synonym.key;
    EXPECT_EQ(dict.words[synonym.word].data, definitions[entry]) << synonym.key;
  }
}

TEST(StardictWriter, ReplacesAnEarlierOutputButNoOtherFolder) {
  TempDir dir;
  // The second run writes over the first run's folder, and the data read back must be that run's.
  for (int run = 0; run < 2; ++run) {
    StardictWriter writer({dir.path(), "words"});
    writer.Begin({});
    writer.Add(MakeEntry("run", std::to_string(run)));
    writer.Finish();
    EXPECT_EQ(DataOf(ReadStardict(dir.File("words"), "words"), "run"),
              std::to_string(run) + "|");
  }
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"words"});

  // Refused as the writer is made (output_place_test.cpp has more).
  testing::WriteFile(dir.File("words/notes.txt"), "mine");
  EXPECT_THROW(
      {
        StardictWriter writer({dir.path(), "words"});
        writer.Begin({});
        writer.Add(MakeEntry("run", "2"));
        writer.Finish();
      },
      std::runtime_error);
  // The foreign file is still there with its content.
  EXPECT_EQ(ReadFile(dir.File("words/notes.txt")), "mine");
}

// The programs that read StarDict accept the sample and find its words.
TEST(StardictWriter, StardictProgramsReadIt) {
  TempDir dir;
  const std::string dic = dir.File("data/dic");
  // sdcv is given data as its data directory and reads dictionaries from its dic folder; home
  // gives it a HOME of its own.
  ASSERT_EQ(testing::RunProgram({"mkdir", "-p", dic, dir.File("home")}).status,
            0);
  StardictWriter writer({dic, "words"});
  // The sample is written and checked before any skip, so its expectations run even without the
  // programs.
  WriteSample(dic, writer);
  const std::string verify = testing::StardictVerifyPath();
  if (verify.empty()) {
    GTEST_SKIP() << "stardict-verify (stardict-tools) not installed";
  }
  // stderr is kept, so a failed verification shows its messages.
  const testing::ProgramResult verified = testing::RunProgram(
      {verify, dic + "/words/words.ifo"}, {}, /*keep_stderr=*/true);
  EXPECT_EQ(verified.status, 0) << verified.output;
  if (!testing::HasProgram("sdcv")) GTEST_SKIP() << "sdcv not installed";
  const struct {
    const char* word;
    const char* definition;
  } lookups[] = {
      {"apple", "second sense of apple"}, {"Apple", "a company"},
      {"plantain", "yellow<br>fruit"},    {"pomme", "second sense of apple"},
      {"\xC3\xA9t\xC3\xA9", "summer"},    {"stand-in", "only alternates"},
  };
  for (const auto& lookup : lookups) {
    const testing::ProgramResult found =
        testing::SdcvLookUp(dir.File("data"), dir.File("home"), lookup.word);
    EXPECT_EQ(found.status, 0) << lookup.word;
    // Looks for the definition anywhere in sdcv's output rather than matching it exactly.
    EXPECT_NE(found.output.find(lookup.definition), std::string::npos)
        << lookup.word << ":\n"
        << found.output;
  }
}

}  // namespace
}  // namespace glossmill
