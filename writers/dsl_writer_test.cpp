#include "writers/dsl_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "glossary/glossary_reader.h"
#include "testing/glossary_builder.h"
#include "writers/output_rule.h"
#include "writers/writer_test_util.h"

namespace glossmill {
namespace {

using testing::FileExists;
using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;

using testing::MakeEntry;

// UTF-16LE (after the BOM, which must be there) back to UTF-8.
std::string FromUtf16(const std::string& bytes) {
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  return testing::FromUtf16Le(std::string_view(bytes).substr(2));
}

TEST(DslWriter, WritesOneCardPerHeadwordWithMergedSenses) {
  TempDir dir;
  DslWriter writer({dir.path(), "words"});
  glossary::GlossaryInfo info;
  info.title = "Sample \"Glossary\"";
  info.source_language = "French";
  info.target_language = "Arabic";
  info.icons = {"ICON"};
  writer.Begin(info);
  writer.Add(
      MakeEntry("maison", "<b>house</b><br>home", {"maisons", "maison"}));
  writer.Add(MakeEntry("chat", "cat", {"chats", "maisons"}));
  writer.Add(MakeEntry("maison", "firm, see <a href=\"bword://chat\">chat</a>",
                       {"maisons", "Maison"}));
  writer.Add(MakeEntry("AFIS(O)", "x^2 [sic] ~ @"));
  writer.Add(MakeEntry("", "", {"", " stand[in] "}));
  writer.Add(MakeEntry(" ", "nothing"));
  glossary::Entry fields = MakeEntry("lead", "a metal <img src=\"pb.png\">");
  fields.title = "Lead";
  fields.transcription = "led";
  fields.part_of_speech = "noun";
  writer.Add(fields);
  writer.Add(MakeEntry("\xD8\xA8\xD9\x8A\xD8\xAA",
                       "\xD9\x85\xD9\x86\xD8\xB2\xD9\x84"));
  writer.AddResource(glossary::Resource{"pb.png", "PNG"});
  EXPECT_EQ(writer.Finish(), dir.File("words.dsl"));

  const std::string expected =
      "#NAME \"Sample 'Glossary'\"\r\n"
      "#INDEX_LANGUAGE \"French\"\r\n"
      "#CONTENTS_LANGUAGE \"Arabic\"\r\n"
      "\r\n"
      "maison\r\n"
      "maisons\r\n"
      "Maison\r\n"
      "\t[b]1.[/b] [b]house[/b]\r\n"
      "\thome\r\n"
      "\t[b]2.[/b] firm, see <<chat>>\r\n"
      "\r\n"
      "chat\r\n"
      "chats\r\n"  // "maisons" is a line of the card before
      "\tcat\r\n"
      "\r\n"
      "AFIS\\(O\\)\r\n"
      "\tx\\^2 \\[sic\\] \\~ \\@\r\n"
      "\r\n"
      "stand\\[in\\]\r\n"
      "\tstand\\[in\\]\r\n"  // no definition: the headword as body
      "\r\n"
      "lead\r\n"
      "\t[b]Lead[/b] [t]led[/t] [p]noun[/p]\r\n"
      "\ta metal [s]pb.png[/s]\r\n"
      "\r\n"
      "\xD8\xA8\xD9\x8A\xD8\xAA\r\n"
      "\t\xD9\x85\xD9\x86\xD8\xB2\xD9\x84\r\n"
      "\r\n";
  EXPECT_EQ(FromUtf16(ReadFile(dir.File("words.dsl"))), expected);
  EXPECT_EQ(writer.Cards(), 6u);
  EXPECT_EQ(writer.MergedEntries(), 1u);
  EXPECT_EQ(writer.SkippedEntries(), 1u);
  EXPECT_EQ(writer.AlternatesLeftOut(), 1u);
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{"words.ann", "words.dsl",
                                      "words.dsl.files", "words.ico"}));
  EXPECT_EQ(ReadFile(dir.File("words.dsl.files/pb.png")), "PNG");
  EXPECT_EQ(writer.Warnings(),
            std::vector<std::string>{
                "1 entry without a headword left out of words.dsl"});
}

// Cards of entries as the reader hands them out: the writer does not take
// the reader (so the entries come with their definitions). Numbered
// senses, fields, HTML, text in a code page, a wide entry, and bodies left
// empty, where the headword stands in: the entry's own, an alternate's
// where the headword is blank, a numbered sense's.
TEST(DslWriter, WritesTheCardsOfTheEntriesTheReaderHandsOut) {
  using testing::EntryPayload;
  using testing::TypedBlock;
  // "\xE4" is U+0434 in CP1251 (charset 0x44).
  std::string blocks = testing::InfoBlock(0x01, "Title") +
                       testing::InfoBlock(0x1A, "\x44") +
                       testing::InfoBlock(0x1B, "\x44");
  const std::string rows[][3] = {
      {"\xE4om", "first \xE4", ""},
      {"cat", "<b>cat</b><br>line two", "cats"},
      {"\xE4om", "second<br>sense", ""},
      {"lead", "a metal\x14\x18\x04Lead", ""},
      {"empty", "", ""},
      {"", "<br>", "stand in"},
      {"cat", "", ""},
  };
  // Cards of many senses.
  for (int i = 0; i < 3000; ++i) {
    for (const auto& row : rows) {
      const std::string suffix = i < 2 ? "" : std::to_string(i % 1000);
      blocks += TypedBlock(
          1, EntryPayload(row[0].empty() ? "" : row[0] + suffix, row[1],
                          row[2].empty()
                              ? std::vector<std::string>{}
                              : std::vector<std::string>{row[2] + suffix}));
    }
  }
  blocks += TypedBlock(11, testing::WideEntryPayload("wide", "<i>w</i>"));
  const std::string file =
      testing::BglFileWithBlocks(blocks + TypedBlock(4, ""));
  glossary::GlossaryReader reader(file, "words.bgl", {});

  TempDir dir;
  DslWriter writer({dir.path(), "words"});
  writer.Begin(reader.Info());
  reader.ForEach([&](const glossary::Entry& entry) { writer.Add(entry); },
                 nullptr);
  writer.Finish();
  const std::string cards = ReadFile(dir.File("words.dsl"));
  const std::string text = FromUtf16(cards);
  for (const char* expected :
       {"\r\n\xD0\xB4om\r\n\t[b]1.[/b] first \xD0\xB4\r\n"
        "\t[b]2.[/b] second\r\n\tsense\r\n\t[b]3.[/b] first",
        "\r\ncat\r\ncats\r\n\t[b]1.[/b] [b]cat[/b]\r\n\tline two\r\n"
        "\t[b]2.[/b] cat\r\n",
        "\r\nlead\r\n\t[b]1.[/b] [b]Lead[/b]\r\n\ta metal\r\n\t[b]2.[/b] ",
        "\r\nempty\r\n\t[b]1.[/b] empty\r\n\t[b]2.[/b] empty\r\n\r\n",
        "\r\nstand in\r\n\t[b]1.[/b] stand in\r\n\t[b]2.[/b] stand "
        "in\r\n\r\n",
        "\r\ncat2\r\ncats2\r\n\t[b]1.[/b] [b]cat[/b]\r\n\tline two\r\n"
        "\t[b]2.[/b] cat2\r\n",
        "\r\nstand in999\r\n\t[b]1.[/b] stand in999\r\n",
        "\r\nwide\r\n\t[i]w[/i]\r\n\r\n"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  }
  // Five headwords with no suffix and each of 1000, and "wide".
  EXPECT_EQ(writer.Cards(), 1001u * 5 + 1);
  EXPECT_EQ(writer.MergedEntries(), 3000u * 7 + 1 - writer.Cards());
  EXPECT_EQ(writer.SkippedEntries(), 0u);
}

// The metadata go into STEM.ann, in the .dsl's encoding, as GoldenDict
// shows it for the dictionary's description.
TEST(DslWriter, WritesTheMetadataIntoTheAnnotation) {
  struct Row {
    const char* what;
    glossary::GlossaryInfo info;
    std::string annotation;
  };
  glossary::GlossaryInfo full;
  full.title = "Political Economy";
  full.author = "A. Author";
  full.email = "a@example.org";
  full.copyright = "<a href=http://example.org/terms.html></a>";
  full.description = "The online edition\r\nof <b>the</b> glossary &amp; more.";
  glossary::GlossaryInfo some;
  some.title = " Two\nlines ";
  some.copyright = "\xC2\xA9 2004 <i>x</i>";
  some.description = "\xD9\x82\xD8\xA7\xD9\x85\xD9\x88\xD8\xB3";  // Arabic
  glossary::GlossaryInfo text;
  text.title = "Q&amp;A <b>";  // title, author and e-mail are text
  text.author = "<Name>\t&amp;";
  text.email = "\r\n";
  const Row rows[] = {
      {"every field", full,
       "Political Economy\r\nAuthor: A. Author\r\nE-mail: a@example.org\r\n"
       "Copyright: http://example.org/terms.html\r\n\r\n"
       "The online edition\r\nof the glossary & more.\r\n"},
      {"some fields", some,
       "Two lines\r\nCopyright: \xC2\xA9 2004 x\r\n\r\n"
       "\xD9\x82\xD8\xA7\xD9\x85\xD9\x88\xD8\xB3\r\n"},
      {"text fields", text, "Q&amp;A <b>\r\nAuthor: <Name> &amp;\r\n"},
      {"none: the name", glossary::GlossaryInfo(), "words\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(DslAnnotation(row.info, "words"), row.annotation);
    TempDir dir;
    DslWriter writer({dir.path(), "words"});
    writer.Begin(row.info);
    writer.Add(MakeEntry("word", "text"));
    writer.Finish();
    // FromUtf16 checks the byte-order mark.
    EXPECT_EQ(FromUtf16(ReadFile(dir.File("words.ann"))), row.annotation);
  }
}

// The annotation is an output as the .dsl is: it replaces an earlier one,
// and where anything else stands the conversion is refused before
// anything is made.
TEST(DslWriter, TheAnnotationReplacesOnlyAnEarlierOne) {
  TempDir dir;
  testing::WriteFile(dir.File("words.ann"), "earlier");
  {
    DslWriter writer({dir.path(), "words"});
    writer.Begin(glossary::GlossaryInfo());
    writer.Finish();
  }
  EXPECT_EQ(FromUtf16(ReadFile(dir.File("words.ann"))), "words\r\n");

  TempDir other;
  std::filesystem::create_directory(other.File("words.ann"));
  testing::WriteFile(other.File("precious"), "mine");
  std::filesystem::create_symlink(other.File("precious"), other.File("w.ann"));
  for (const char* stem : {"words", "w"}) {
    SCOPED_TRACE(stem);
    const std::vector<std::string> before = ListDir(other.path());
    EXPECT_THROW(DslWriter({other.path(), stem}), EOutputRefused);
    EXPECT_EQ(ListDir(other.path()), before);
  }
  EXPECT_EQ(ReadFile(other.File("precious")), "mine");
}

TEST(DslWriter, AnAlternateNamingAnotherCardIsLeftOut) {
  TempDir dir;
  DslWriter writer({dir.path(), "w"});
  writer.Begin({});
  writer.Add(MakeEntry("a", "1", {"b", "c"}));
  writer.Add(MakeEntry("b", "2", {"c", "a"}));
  writer.Finish();
  EXPECT_EQ(FromUtf16(ReadFile(dir.File("w.dsl"))),
            "#NAME \"w\"\r\n#INDEX_LANGUAGE \"English\"\r\n"
            "#CONTENTS_LANGUAGE \"English\"\r\n\r\n"
            "a\r\nc\r\n\t1\r\n\r\n"
            "b\r\n\t2\r\n\r\n");
}

// Every byte of a headword line counts: lines differing in one byte
// anywhere (a letter's case, a byte of a letter of two) head cards of
// their own, and only the same line again joins a card, as a sense or as
// an alternate left out.
TEST(DslWriter, EveryByteOfAHeadwordCounts) {
  TempDir dir;
  DslWriter writer({dir.path(), "bytes"});
  writer.Begin({});
  const std::string base = "headword \xC3\xA9 of twenty";
  std::vector<std::string> headwords = {base};
  for (size_t at = 0; at < base.size(); ++at) {
    std::string other = base;
    other[at] = static_cast<char>(other[at] ^ (at == 9 ? 0x01 : 0x20));
    if (other[at] == ' ' || other[at] == '\0') continue;
    headwords.push_back(other);
  }
  for (const std::string& headword : headwords) {
    writer.Add(MakeEntry(headword, "first", {base}));
  }
  writer.Add(MakeEntry(base, "again"));
  writer.Finish();
  std::string expected =
      "#NAME \"bytes\"\r\n#INDEX_LANGUAGE \"English\"\r\n"
      "#CONTENTS_LANGUAGE \"English\"\r\n\r\n" +
      base + "\r\n\t[b]1.[/b] first\r\n\t[b]2.[/b] again\r\n\r\n";
  for (size_t i = 1; i < headwords.size(); ++i) {
    expected += headwords[i] + "\r\n\tfirst\r\n\r\n";
  }
  EXPECT_EQ(FromUtf16(ReadFile(dir.File("bytes.dsl"))), expected);
  EXPECT_EQ(writer.Cards(), headwords.size());
  EXPECT_EQ(writer.MergedEntries(), 1u);
  EXPECT_EQ(writer.AlternatesLeftOut(), headwords.size() - 1);
}

// Many entries, with headwords repeated far apart: every card holds its
// senses in the order they came, numbered, and its alternates. Some 10 MB
// of bodies, so that the cards are put together in many batches and waves
// of them, and the card of headword 0 is larger than a batch.
TEST(DslWriter, GroupsTheSensesOfManyEntriesInOrder) {
  const std::string filler(500, 'f');
  TempDir dir;
  DslWriter writer({dir.path(), "many"});
  glossary::GlossaryInfo info;
  info.title = "Many";
  writer.Begin(info);
  constexpr int kEntries = 20000;
  constexpr int kHeadwords = 2500;
  std::vector<int> first_seen;  // headword numbers in the order they came
  std::vector<std::vector<int>> senses(kHeadwords);
  for (int i = 0; i < kEntries; ++i) {
    // Headword 0 holds half the entries: a card of 10,000 senses.
    const int headword = i % 2 == 0 ? 0 : (i * 7919) % kHeadwords;
    if (senses[headword].empty()) first_seen.push_back(headword);
    senses[headword].push_back(i);
    writer.Add(MakeEntry("h" + std::to_string(headword),
                         "d" + std::to_string(i) + " <b>x</b>" + filler,
                         {"a" + std::to_string(i)}));
  }
  writer.Finish();

  std::string expected =
      "#NAME \"Many\"\r\n#INDEX_LANGUAGE \"English\"\r\n"
      "#CONTENTS_LANGUAGE \"English\"\r\n\r\n";
  for (const int headword : first_seen) {
    expected += "h" + std::to_string(headword) + "\r\n";
    for (const int i : senses[headword]) {
      expected += "a" + std::to_string(i) + "\r\n";
    }
    const std::vector<int>& list = senses[headword];
    for (size_t n = 0; n < list.size(); ++n) {
      expected += '\t';
      if (list.size() > 1) expected += "[b]" + std::to_string(n + 1) + ".[/b] ";
      expected += "d" + std::to_string(list[n]) + " [b]x[/b]" + filler + "\r\n";
    }
    expected += "\r\n";
  }
  // 10 MB: where they differ, not the whole texts.
  const std::string text = FromUtf16(ReadFile(dir.File("many.dsl")));
  const size_t at = static_cast<size_t>(
      std::mismatch(text.begin(), text.end(), expected.begin(), expected.end())
          .first -
      text.begin());
  EXPECT_TRUE(text == expected)
      << "sizes " << text.size() << " and " << expected.size()
      << "; first difference at byte " << at << ": \"" << text.substr(at, 60)
      << "\" where \"" << expected.substr(at, 60) << "\" was meant";
  EXPECT_EQ(writer.Cards(), first_seen.size());
  EXPECT_EQ(writer.MergedEntries(), kEntries - first_seen.size());
}

// Text of every length with letters of one to four bytes anywhere comes
// out in UTF-16 as it went in, those of four bytes as surrogate pairs.
TEST(DslWriter, ConvertsEveryMixOfLettersToUtf16) {
  TempDir dir;
  DslWriter writer({dir.path(), "mix"});
  writer.Begin({});
  const char* const letters[] = {
      "a", "bc", "d e", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  std::string expected =
      "#NAME \"mix\"\r\n#INDEX_LANGUAGE \"English\"\r\n"
      "#CONTENTS_LANGUAGE \"English\"\r\n\r\n";
  uint32_t random = 99;
  for (int i = 0; i < 3000; ++i) {
    std::string text = "t";
    random = random * 1103515245u + 12345u;
    const size_t length = (random >> 16) % 70;
    while (text.size() < length) {
      random = random * 1103515245u + 12345u;
      text += letters[(random >> 16) % 6];
    }
    const std::string headword = std::to_string(i) + text;
    writer.Add(MakeEntry(headword, text));
    expected += headword + "\r\n\t" + text + "\r\n\r\n";
  }
  writer.Finish();
  EXPECT_EQ(FromUtf16(ReadFile(dir.File("mix.dsl"))), expected);
}

// A card larger than the output's buffer, of letters of one to four bytes,
// is converted in pieces without splitting a letter.
TEST(DslWriter, WritesACardLargerThanTheBuffer) {
  TempDir dir;
  DslWriter writer({dir.path(), "large"});
  writer.Begin({});
  std::string expected =
      "#NAME \"large\"\r\n#INDEX_LANGUAGE \"English\"\r\n"
      "#CONTENTS_LANGUAGE \"English\"\r\n\r\nword\r\n";
  const std::string text = "\xF0\x9F\x98\x80 a\xC3\xA9\xE2\x82\xAC";
  constexpr int kSenses = 40000;  // some 1.5 MiB of UTF-16
  for (int i = 0; i < kSenses; ++i) {
    const std::string definition = text + std::string(i % 7, 'x');
    writer.Add(MakeEntry("word", definition));
    expected +=
        "\t[b]" + std::to_string(i + 1) + ".[/b] " + definition + "\r\n";
  }
  expected += "\r\n";
  writer.Finish();
  const std::string bytes = ReadFile(dir.File("large.dsl"));
  EXPECT_GT(bytes.size(), size_t{1} << 20);
  EXPECT_EQ(FromUtf16(bytes), expected);
}

}  // namespace
}  // namespace glossmill
