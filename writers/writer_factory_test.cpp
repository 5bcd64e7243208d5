/*
 * Tests the format table and MakeWriter. It checks the first two names, a description for every
 * format, the output each writer's Finish names, and the first bytes of what each writer wrote. It
 * also checks that any writer dropped before Finish leaves its folder empty, and that unknown
 * names give null without making a file.
 */
#include "writers/writer_factory.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/glossary_builder.h"

namespace glossmill {
namespace {

using testing::ReadFile;
using testing::TempDir;

TEST(WriterFactory, KnowsTabAndJsonl) {
  const std::vector<std::string> names = KnownFormatNames();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "tab");
  EXPECT_EQ(names[1], "jsonl");
  for (const WriterFormat& format : WriterFormats()) {
    EXPECT_FALSE(format.description.empty()) << format.name;
  }
}

TEST(WriterFactory, MakesTheWriterNamed) {
  struct Case {
    const char* format;
    const char* output;
    const char* first_bytes;
  };
  const Case cases[] = {
      {"tab", "words.tab", "##name\tT\n"},
      {"jsonl", "words.jsonl", "{\"info\": {\"title\": \"T\""}};
  for (const Case& c : cases) {
    TempDir dir;
    std::unique_ptr<DictionaryWriter> writer =
        MakeWriter(c.format, {dir.path(), "words"});
    ASSERT_NE(writer, nullptr) << c.format;
    glossary::GlossaryInfo info;
    info.title = "T";
    writer->Begin(info);
    EXPECT_EQ(writer->Finish(), dir.File(c.output));
    // rfind with start 0 can only match at the front, so this checks that the file starts with the
    // expected bytes.
    EXPECT_EQ(ReadFile(dir.File(c.output)).rfind(c.first_bytes, 0), 0u)
        << c.format;
  }
}

TEST(WriterFactory, MakesTheDictionaryFormats) {
  struct Case {
    const char* format;
    const char* output;  // what Finish names
    // For stardict Finish names the folder, so the checked file lies inside it.
    const char* file;    // a file the output holds
    std::string first_bytes;
  };
  const Case cases[] = {
      {"stardict", "words", "words/words.ifo",
       "StarDict's dict ifo file\nversion=3.0.0\nbookname=T\nwordcount=1\n"},
      {"dsl", "words.dsl", "words.dsl",
       std::string("\xFF\xFE#\0N\0A\0M\0E\0", 12)},  // UTF-16LE, BOM
      {"mdict", "words.mdict.txt", "words.mdict.txt", "w\r\nd\r\n</>\r\n"}};
  for (const Case& c : cases) {
    TempDir dir;
    std::unique_ptr<DictionaryWriter> writer =
        MakeWriter(c.format, {dir.path(), "words"});
    ASSERT_NE(writer, nullptr) << c.format;
    glossary::GlossaryInfo info;
    info.title = "T";
    writer->Begin(info);
    glossary::Entry entry;
    entry.term = "w";
    entry.definition = "d";
    writer->Add(entry);
    EXPECT_EQ(writer->Finish(), dir.File(c.output));
    EXPECT_EQ(ReadFile(dir.File(c.file)).rfind(c.first_bytes, 0), 0u)
        << c.format;
  }
}

// Every format: a writer destroyed before Finish (a failure, an
// interruption) leaves nothing behind.
TEST(WriterFactory, AnUnfinishedWriterLeavesNothing) {
  for (const WriterFormat& format : WriterFormats()) {
    SCOPED_TRACE(format.name);
    TempDir dir;
    {
      std::unique_ptr<DictionaryWriter> writer =
          MakeWriter(format.name, {dir.path(), "words"});
      ASSERT_NE(writer, nullptr);
      glossary::GlossaryInfo info;
      info.title = "T";
      // The length 8 is given for the same reason: the icon bytes start with NULs.
      info.icons.push_back(std::string("\x00\x00\x01\x00ICON", 8));
      writer->Begin(info);
      glossary::Entry entry;
      entry.term = "word";
      entry.definition = "definition";
      writer->Add(entry);
      writer->AddResource(glossary::Resource{"pic.png", "PNG"});
    }
    EXPECT_TRUE(testing::ListDir(dir.path()).empty());
  }
}

TEST(WriterFactory, UnknownFormat) {
  TempDir dir;
  // An unknown or empty name makes no writer, so no constructor runs and the folder stays empty.
  EXPECT_EQ(MakeWriter("docx", {dir.path(), "words"}), nullptr);
  EXPECT_EQ(MakeWriter("", {dir.path(), "words"}), nullptr);
  EXPECT_TRUE(testing::ListDir(dir.path()).empty());
}

}  // namespace
}  // namespace glossmill
