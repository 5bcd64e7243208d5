/*
 * Tests the tab writer's escaping and the lines it writes. Two escaping tests compare
 * AppendTabText and AppendTabTerm against a fixed table and against a byte-by-byte reference at
 * every position. The fixture writes entries through a real TabWriter into a temporary folder and
 * reads the file back. It checks the info lines, the field prefixes, the left-out entries with
 * their warnings, the one-unescaped-tab rule, the side files, and that an unfinished writer leaves
 * nothing.
 */
#include "writers/tab_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/glossary_builder.h"

namespace glossmill {
namespace {

using glossary::Entry;
using glossary::GlossaryInfo;
using testing::FileExists;
using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;

struct EscapeCase {
  std::string text;
  std::string as_text;  // AppendTabText
  std::string as_term;  // AppendTabTerm
};

TEST(TabEscaping, Table) {
  // Each text is escaped both ways, and only the bar and backslash-bar cases differ; in the latter
  // the term form adds `\|` after the escaped backslash. Bytes above 0x7F pass through unchanged.
  const EscapeCase cases[] = {
      {"plain", "plain", "plain"},
      {"A\\D", "A\\\\D", "A\\\\D"},
      {"a\tb", "a\\tb", "a\\tb"},
      {"line1\nline2", "line1\\nline2", "line1\\nline2"},
      {"crlf\r\nend", "crlf\\nend", "crlf\\nend"},  // CR dropped
      {"\r", "", ""},
      {"x|y", "x|y", "x\\|y"},  // a bar is special in terms only
      {"\\n literally", "\\\\n literally", "\\\\n literally"},
      {"\\|", "\\\\|", "\\\\\\|"},
      {"\xD9\x83\xD8\xA7\xD9\x81", "\xD9\x83\xD8\xA7\xD9\x81",
       "\xD9\x83\xD8\xA7\xD9\x81"},
      {"", "", ""},
  };
  for (const EscapeCase& c : cases) {
    std::string text;
    AppendTabText(text, c.text);
    EXPECT_EQ(text, c.as_text) << c.text;
    std::string term;
    AppendTabTerm(term, c.text);
    EXPECT_EQ(term, c.as_term) << c.text;
  }
}

// Every byte that matters at every place of texts of 0 to 40 bytes, next
// to a bar: the same as a byte-by-byte reference escape.
TEST(TabEscaping, SameAsByteByByteAtEveryPlace) {
  // The reference escapes with an if-chain rather than the writer's switch, so a slip in either
  // one shows up as a mismatch.
  const auto reference = [](std::string_view text, bool bar) {
    std::string out;
    for (const char c : text) {
      if (c == '\\') {
        out += "\\\\";
      } else if (c == '\t') {
        out += "\\t";
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '|' && bar) {
        out += "\\|";
      } else if (c != '\r') {
        out += c;
      }
    }
    return out;
  };
  const char specials[] = {'\\',   '\t', '\n', '\r', '|', '\x01', '\x7f',
                           '\xd9', ' ',  '{',  '}',  '[', '\x1f', '\x20'};
  for (size_t length = 0; length <= 40; ++length) {
    for (size_t at = 0; at < length; ++at) {
      for (const char special : specials) {
        // Each text is all 'a' with one special byte at `at`, so every special is tried at the
        // start, middle and end.
        std::string text(length, 'a');
        text[at] = special;
        // A bar is placed three bytes on when it fits, so the term form's `\|` is checked next to
        // the other escapes.
        if (at + 3 < length) text[at + 3] = '|';
        std::string as_text;
        AppendTabText(as_text, text);
        EXPECT_EQ(as_text, reference(text, false));
        std::string as_term;
        AppendTabTerm(as_term, text);
        EXPECT_EQ(as_term, reference(text, true));
      }
    }
  }
}

// Takes alternates before the definition, unlike testing::MakeEntry in writer_test_util.h;
// raw_term is set to the term as well.
Entry MakeEntry(std::string term, std::vector<std::string> alternates,
                std::string definition) {
  Entry entry;
  entry.term = term;
  entry.raw_term = term;
  entry.alternates = std::move(alternates);
  entry.definition = std::move(definition);
  entry.block_type = 1;
  return entry;
}

// Writes `entries` with `info` as words.tab in a temporary folder; returns
// the file's content.
class TabWriterTest : public ::testing::Test {
 protected:
  std::string Write(const GlossaryInfo& info,
                    const std::vector<Entry>& entries) {
    // The outputs go to words.tab, words.ico and words.files in the temporary folder.
    TabWriter writer({dir_.path(), "words"});
    writer.Begin(info);
    for (const Entry& entry : entries) writer.Add(entry);
    path_ = writer.Finish();
    // Warnings is read after Finish so that it also covers what Finish saved into the folders.
    warnings_ = writer.Warnings();
    return ReadFile(path_);
  }
  TempDir dir_;
  std::string path_;
  std::vector<std::string> warnings_;
};

TEST_F(TabWriterTest, InfoLinesThenEntries) {
  GlossaryInfo info;
  info.title = "Currency";
  info.author = "A. Author";
  info.description = "Line one\r\nLine two\tend";
  info.source_language = "English";
  info.source_language_code = "en";
  info.target_language = "Arabic";
  info.target_language_code = "ar";
  info.source_encoding = "CP1252";
  info.target_encoding = "CP1256";
  info.creation_time = "2009-05-01T12:30:00Z";
  const std::string text =
      Write(info, {MakeEntry("dollar", {"USD", "$", "dollar"}, "money"),
                   MakeEntry("a|b", {"c\\d"}, "x\ty\nz")});
  EXPECT_EQ(text,
            "##name\tCurrency\n"
            "##author\tA. Author\n"
            "##description\tLine one\\nLine two\\tend\n"
            "##sourceLang\ten\n"
            "##targetLang\tar\n"
            // The glossary's encodings under keys no reader takes for the
            // file's: the text is UTF-8.
            "##bgl_sourceCharset\tCP1252\n"
            "##bgl_targetCharset\tCP1256\n"
            "##creationTime\t2009-05-01T12:30:00Z\n"
            // The headword is not listed again as an alternate.
            "dollar|USD|$\tmoney\n"
            "a\\|b|c\\\\d\tx\\ty\\nz\n");
  EXPECT_EQ(path_, dir_.File("words.tab"));
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(TabWriterTest, DuplicateHeadwordsStaySeparateLines) {
  // Entries are written in the order given and never merged, even when they share a headword.
  const std::string text =
      Write(GlossaryInfo(), {MakeEntry("bank", {}, "river side"),
                             MakeEntry("bank", {}, "money house")});
  EXPECT_EQ(text, "bank\triver side\nbank\tmoney house\n");
}

TEST_F(TabWriterTest, EmptyDefinitionsAndHeadwordsAreLeftOutAndCounted) {
  // Of five entries, `empty` and `blank` lack a definition (whitespace only counts as empty) and
  // the unnamed one lacks a headword, so two lines remain. The headword warning is listed before
  // the definition one.
  const std::string text =
      Write(GlossaryInfo(),
            {MakeEntry("kept", {}, "yes"), MakeEntry("empty", {"alt"}, ""),
             MakeEntry("blank", {}, " \r\n\t"),
             MakeEntry("", {"alt"}, "orphan"), MakeEntry("last", {}, "yes")});
  EXPECT_EQ(text, "kept\tyes\nlast\tyes\n");
  EXPECT_EQ(warnings_,
            (std::vector<std::string>{
                "1 entry without a headword left out of words.tab",
                "2 entries with an empty definition left out of words.tab"}));
}

TEST_F(TabWriterTest, FieldsGoBeforeTheDefinition) {
  Entry full = MakeEntry("run", {}, "to move fast");
  full.title = "run (v.)";
  full.transcription = "r\xCA\x8Cn";
  full.part_of_speech = "verb";
  Entry only_pos = MakeEntry("go", {}, "");
  only_pos.part_of_speech = "verb";
  // `run` gets every field before `<br>` and its definition. `go` has only a part of speech and an
  // empty definition, so its line holds just `<i>verb</i>`.
  const std::string text = Write(GlossaryInfo(), {full, only_pos});
  EXPECT_EQ(text,
            "run\t<b>run (v.)</b> [r\xCA\x8Cn] <i>verb</i><br>to move fast\n"
            "go\t<i>verb</i>\n");
}

TEST_F(TabWriterTest, EveryEntryLineHasExactlyOneUnescapedTab) {
  std::vector<Entry> entries;
  const char* nasty[] = {"\t", "\\", "\\\t", "|", "\n", "\r", "\\\\\t\\"};
  // Every pair of the seven awkward strings gives 49 entries, with the strings in headword,
  // alternate and definition. The leading t and d keep every headword and definition from being
  // empty.
  for (const char* a : nasty) {
    for (const char* b : nasty) {
      entries.push_back(
          MakeEntry(std::string("t") + a, {b}, std::string("d") + b + a));
    }
  }
  const std::string text = Write(GlossaryInfo(), entries);
  size_t lines = 0;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = text.substr(start, end - start);
    int tabs = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      // A backslash and the byte after it form one escape, so an escaped `\t` or `\\` is never
      // mistaken for a real tab.
      if (line[i] == '\\') {
        ++i;  // the escaped byte
      } else if (line[i] == '\t') {
        ++tabs;
      }
      EXPECT_NE(line[i], '\r');
    }
    EXPECT_EQ(tabs, 1) << line;
    ++lines;
  }
  // The text ends right after the last LF, and each entry made exactly one line: no raw LF split a
  // line and none was left out.
  EXPECT_EQ(start, text.size());
  EXPECT_EQ(lines, entries.size());
}

TEST_F(TabWriterTest, FilesIconAndAboutFile) {
  GlossaryInfo info;
  info.icons = {"ICO1"};
  info.about_extension = ".txt";
  info.about = "about text";
  TabWriter writer({dir_.path(), "words"});
  writer.Begin(info);
  writer.Add(MakeEntry("a", {}, "b"));
  writer.AddResource({"8EAF66FD.bmp", "BMDATA"});
  writer.AddResource({"../evil", "X"});
  writer.Finish();
  // The first icon goes to words.ico beside the tab file and the about text into words.files as
  // about.txt. `../evil` is refused with a warning instead of being saved.
  EXPECT_EQ(
      ListDir(dir_.path()),
      (std::vector<std::string>{"words.files", "words.ico", "words.tab"}));
  EXPECT_EQ(ReadFile(dir_.File("words.ico")), "ICO1");
  EXPECT_EQ(ListDir(dir_.File("words.files")),
            (std::vector<std::string>{"8EAF66FD.bmp", "about.txt"}));
  EXPECT_EQ(ReadFile(dir_.File("words.files/8EAF66FD.bmp")), "BMDATA");
  EXPECT_EQ(writer.Warnings(),
            (std::vector<std::string>{"file \"../evil\" not saved into \"" +
                                      dir_.File("words.files") +
                                      "\": its name starts with a dot"}));
}

TEST_F(TabWriterTest, NothingLeftWhenNotFinished) {
  {
    GlossaryInfo info;
    info.icons = {"ICO1"};
    TabWriter writer({dir_.path(), "words"});
    writer.Begin(info);
    writer.Add(MakeEntry("a", {}, "b"));
    writer.AddResource({"pic.bmp", "BM"});
  }
  // The writer was destroyed at the end of the block above without Finish, so neither the tab
  // file, the icon nor the files folder may remain.
  EXPECT_TRUE(ListDir(dir_.path()).empty());
  EXPECT_FALSE(FileExists(dir_.File("words.tab")));
}

}  // namespace
}  // namespace glossmill
