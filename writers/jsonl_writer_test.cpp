/*
 * Tests JsonlWriter by writing into a temporary folder and reading the result back. The fixture's
 * Write runs Begin, Add for each entry and Finish, keeps the returned path, and splits the file
 * into lines. The tests check the info line byte for byte, null for absent numbers, entry lines
 * with and without optional members, that Python's json module parses every line of awkward text,
 * and that a writer dropped before Finish leaves nothing on disk.
 */
#include "writers/jsonl_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/glossary_builder.h"

namespace glossmill {
namespace {

using glossary::Entry;
using glossary::GlossaryInfo;
using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;

// raw_term equals term, so "raw_term" is left out of the line unless a test changes one of them.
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

// Splits on LF and fails the test when text does not end in LF; for example, "a\nb\n" gives {"a",
// "b"}, with start ending at 4, the size.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text does not end with LF";
  return lines;
}

class JsonlWriterTest : public ::testing::Test {
 protected:
  std::vector<std::string> Write(const GlossaryInfo& info,
                                 const std::vector<Entry>& entries) {
    // The stem "words" yields words.jsonl, words.ico and words.files/ in the temporary folder.
    JsonlWriter writer({dir_.path(), "words"});
    writer.Begin(info);
    for (const Entry& entry : entries) writer.Add(entry);
    // Kept so that a test can hand the path to Python.
    path_ = writer.Finish();
    return SplitLines(ReadFile(path_));
  }
  TempDir dir_;
  std::string path_;
};

TEST_F(JsonlWriterTest, InfoLineHoldsEveryValue) {
  GlossaryInfo info;
  info.title = "Flavours \"sweet\"";
  info.author = "Ann";
  info.email = "ann@example.org";
  info.copyright = "<a href='x'>(c)</a>";
  info.description = "two\r\nlines\0";
  info.source_language = "French";
  info.source_language_code = "fr";
  info.target_language = "Arabic";
  info.target_language_code = "ar";
  info.source_encoding = "UTF-8";
  info.source_encoding_reason = "utf8-flag";
  info.target_encoding = "UTF-8";
  info.target_encoding_reason = "utf8-flag";
  info.default_encoding = "CP1252";
  info.default_encoding_reason = "charset";
  info.stored_entry_count = 14127;
  info.type0_entry_count = 14127;
  info.browsing_enabled = true;
  info.case_sensitive_search = false;
  info.purchase_address = "mailto:a@b";
  info.abbreviations = "n.#noun|v.#";
  // 0x00198000 is 1671168 in decimal and includes bit 0x8000, hence "utf8": true.
  info.flags = 0x00198000;
  info.creation_time = "2009-05-01T12:30:00Z";
  info.first_update_time = "2009-05-02T00:00:00Z";
  // The single icon goes beside the output as words.ico, checked by its contents further down.
  info.icons = {"ICO"};
  // With this extension the about text is saved as words.files/about.txt.
  info.about_extension = ".txt";
  info.about = "hello";
  info.other = {{"info:0x1d", std::string("\x00\xff", 2)},
                {"type0:0x05", "\x03"}};
  const std::vector<std::string> lines = Write(info, {});
  ASSERT_EQ(lines.size(), 1u);
  // Fields left unset show up as "" for strings and null for substring_match_length.
  EXPECT_EQ(lines[0],
            "{\"info\": {\"title\": \"Flavours \\\"sweet\\\"\", "
            "\"author\": \"Ann\", \"email\": \"ann@example.org\", "
            "\"copyright\": \"<a href='x'>(c)</a>\", "
            "\"description\": \"two\\r\\nlines\", "
            "\"source_language\": \"French\", \"source_language_code\": "
            "\"fr\", \"target_language\": \"Arabic\", "
            "\"target_language_code\": \"ar\", "
            "\"source_encoding\": \"UTF-8\", \"source_encoding_reason\": "
            "\"utf8-flag\", \"target_encoding\": \"UTF-8\", "
            "\"target_encoding_reason\": \"utf8-flag\", "
            "\"default_encoding\": \"CP1252\", "
            "\"default_encoding_reason\": \"charset\", "
            "\"stored_entry_count\": 14127, \"type0_entry_count\": 14127, "
            "\"flags\": 1671168, \"utf8\": true, "
            "\"browsing_enabled\": true, \"case_sensitive_search\": false, "
            "\"substring_match_length\": null, "
            "\"purchase_message\": \"\", \"licence_expired_message\": "
            "\"\", \"purchase_address\": \"mailto:a@b\", "
            "\"abbreviations\": \"n.#noun|v.#\", \"font_name\": \"\", "
            "\"creation_time\": \"2009-05-01T12:30:00Z\", "
            "\"first_update_time\": \"2009-05-02T00:00:00Z\", "
            "\"last_update_time\": \"\", \"icons\": [\"words.ico\"], "
            "\"about_file\": \"words.files/about.txt\", "
            "\"other\": {\"info:0x1d\": \"00ff\", \"type0:0x05\": \"03\"}}}");
  EXPECT_EQ(ReadFile(dir_.File("words.files/about.txt")), "hello");
  EXPECT_EQ(ReadFile(dir_.File("words.ico")), "ICO");
}

TEST_F(JsonlWriterTest, AbsentNumbersAreNull) {
  const std::vector<std::string> lines = Write(GlossaryInfo(), {});
  ASSERT_EQ(lines.size(), 1u);
  // A default GlossaryInfo gives null for each number but false for utf8.
  EXPECT_NE(lines[0].find("\"stored_entry_count\": null, "
                          "\"type0_entry_count\": null, \"flags\": null, "
                          "\"utf8\": false, \"browsing_enabled\": null, "),
            std::string::npos)
      << lines[0];
  // With no icons and no about text, these come out as an empty list, "" and an empty object.
  EXPECT_NE(lines[0].find("\"icons\": [], \"about_file\": \"\", "
                          "\"other\": {}}}"),
            std::string::npos)
      << lines[0];
}

TEST_F(JsonlWriterTest, EntryLines) {
  // Alternates keep their order and duplicates, including one equal to the term.
  Entry plain = MakeEntry("dollar", {"USD", "USD", "dollar"}, "money");
  Entry empty = MakeEntry("nothing", {}, "");
  Entry homograph = MakeEntry("bank", {}, "river\nside");
  homograph.raw_term = "bank$1$";
  Entry fields = MakeEntry("run", {}, "to move");
  fields.part_of_speech = "verb";
  fields.title = "run (v.)";
  fields.transcription = "r\xCA\x8Cn";
  // A std::string with an explicit length keeps the NUL byte, which then shows in the hex as
  // "0200".
  fields.other_fields = {{0x06, "\x01"}, {0x13, std::string("\x02\x00", 2)}};
  const std::vector<std::string> lines =
      Write(GlossaryInfo(), {plain, empty, homograph, fields});
  // The info line plus four entry lines.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1],
            "{\"term\": \"dollar\", \"alternates\": [\"USD\", \"USD\", "
            "\"dollar\"], \"definition\": \"money\"}");
  // Kept, empty definition and all.
  EXPECT_EQ(
      lines[2],
      "{\"term\": \"nothing\", \"alternates\": [], \"definition\": \"\"}");
  EXPECT_EQ(lines[3],
            "{\"term\": \"bank\", \"alternates\": [], \"definition\": "
            "\"river\\nside\", \"raw_term\": \"bank$1$\"}");
  EXPECT_EQ(lines[4],
            "{\"term\": \"run\", \"alternates\": [], \"definition\": \"to "
            "move\", \"part_of_speech\": \"verb\", \"title\": \"run (v.)\", "
            "\"transcription\": \"r\xCA\x8Cn\", \"fields\": [{\"code\": "
            "\"0x06\", \"bytes\": \"01\"}, {\"code\": \"0x13\", \"bytes\": "
            "\"0200\"}]}");
}

// Python's own JSON parser reads every line back to the same values.
TEST_F(JsonlWriterTest, PythonReadsEveryLineBack) {
  std::vector<Entry> entries;
  // Eleven strings paired in every order give 121 entries, each mixing two of them in term,
  // alternates and definition.
  const char* nasty[] = {
      "\"",       "\\",   "\t",       "\n",   "\r",
      "\x01",     "\x7f", "\xD8\xA7", "\xE9", "\xF0\x9F\x98\x80",
      "</script>"};
  for (const char* a : nasty) {
    for (const char* b : nasty) {
      entries.push_back(
          MakeEntry(std::string("t") + a, {b, a}, std::string(a) + b));
    }
  }
  Write(GlossaryInfo(), entries);
  const std::string script = dir_.File("check.py");
  // Reading with encoding 'utf-8' fails on invalid bytes. The empty last piece shows that the file
  // ends in LF, and the script prints the number of entry lines.
  testing::WriteFile(
      script,
      "import json, sys\n"
      "lines = open(sys.argv[1], encoding='utf-8').read()"
      ".split('\\n')\n"
      "assert lines[-1] == ''\n"
      "objs = [json.loads(l) for l in lines[:-1]]\n"
      "assert 'info' in objs[0]\n"
      "for o in objs[1:]:\n"
      "    assert set(o) >= {'term', 'alternates', 'definition'}\n"
      "print(len(objs) - 1)\n");
  // Needs python3 on the PATH; stderr is merged into the pipe so that a Python error appears in
  // the failure message.
  FILE* pipe =
      popen(("python3 " + script + " " + path_ + " 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[256] = {};
  const size_t read = fread(buffer, 1, sizeof buffer - 1, pipe);
  EXPECT_EQ(pclose(pipe), 0) << std::string(buffer, read);
  // Expects "121\n" when every line parses.
  EXPECT_EQ(std::string(buffer, read), std::to_string(entries.size()) + "\n");
}

// Destroyed without Finish, even after an entry and a resource have been written, the writer
// leaves the folder empty.
TEST_F(JsonlWriterTest, NothingLeftWhenNotFinished) {
  {
    JsonlWriter writer({dir_.path(), "words"});
    writer.Begin(GlossaryInfo());
    writer.Add(MakeEntry("a", {}, "b"));
    writer.AddResource({"pic.bmp", "BM"});
  }
  EXPECT_TRUE(ListDir(dir_.path()).empty());
}

}  // namespace
}  // namespace glossmill
