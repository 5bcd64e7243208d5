#include "writers/mdict_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/glossary_builder.h"

namespace glossmill {
namespace {

using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;

glossary::Entry MakeEntry(std::string term, std::string definition,
                          std::vector<std::string> alternates = {}) {
  glossary::Entry entry;
  entry.term = std::move(term);
  entry.definition = std::move(definition);
  entry.alternates = std::move(alternates);
  return entry;
}

TEST(MdictHeadword, CleansLikeAnIndexKey) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"word", "word"},
      {"  two\r\nlines ", "two lines"},
      {"a\tb", "a b"},
      {"\r\n", ""},
      {"bad\xFF", "bad\xEF\xBF\xBD"},
      {"AFIS(O)", "AFIS(O)"},
  };
  for (const auto& row : rows) EXPECT_EQ(MdictHeadword(row.in), row.out);
}

TEST(MdictWriter, WritesEntriesAndLinks) {
  TempDir dir;
  MdictWriter writer({dir.path(), "words"});
  glossary::GlossaryInfo info;
  info.icons = {"ICON"};
  writer.Begin(info);
  writer.Add(MakeEntry("house", "a building\nwhere one lives",
                       {"houses", "house", " houses", "home"}));
  writer.Add(MakeEntry("house", "second sense"));
  writer.Add(MakeEntry("", "", {"\r\n", "stand-in", "other"}));
  writer.Add(MakeEntry("\n", "lost"));
  writer.Add(MakeEntry("end", "</>"));
  writer.AddResource(glossary::Resource{"pic.png", "PNG"});
  EXPECT_EQ(writer.Finish(), dir.File("words.mdict.txt"));
  EXPECT_EQ(ReadFile(dir.File("words.mdict.txt")),
            "house\r\na building<br>where one lives\r\n</>\r\n"
            "houses\r\n@@@LINK=house\r\n</>\r\n"
            "home\r\n@@@LINK=house\r\n</>\r\n"
            "house\r\nsecond sense\r\n</>\r\n"
            "stand-in\r\n<b>stand-in</b>\r\n</>\r\n"
            "other\r\n@@@LINK=stand-in\r\n</>\r\n"
            "end\r\n&lt;/&gt;\r\n</>\r\n");
  EXPECT_EQ(writer.EntriesWritten(), 4u);
  EXPECT_EQ(writer.LinksWritten(), 3u);
  EXPECT_EQ(writer.SkippedEntries(), 1u);
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{"words.files", "words.ico",
                                      "words.mdict.txt"}));
  EXPECT_EQ(ReadFile(dir.File("words.files/pic.png")), "PNG");
}

// Lines MdxBuilder would read as the format's own: a key line "</>" (the
// separator) and a definition starting "@@@LINK=" (a link). Each is
// written so that it reads as the text it was.
TEST(MdictWriter, EscapesTheFormatsOwnLines) {
  struct Row {
    const char* what;
    glossary::Entry entry;
    std::string written;
  };
  const Row rows[] = {
      {"headword that is the separator", MakeEntry("</>", "closing tag"),
       "</ >\r\nclosing tag\r\n</>\r\n"},
      {"the separator once cleaned", MakeEntry(" </>\r\n", "closing tag"),
       "</ >\r\nclosing tag\r\n</>\r\n"},
      {"the separator with an empty definition", MakeEntry("</>", ""),
       "</ >\r\n<b>&lt;/ &gt;</b>\r\n</>\r\n"},
      {"alternates link to the key as written",
       MakeEntry("</>", "closing tag", {"close"}),
       "</ >\r\nclosing tag\r\n</>\r\nclose\r\n@@@LINK=</ >\r\n</>\r\n"},
      {"alternate that is the separator",
       MakeEntry("slash", "a stroke", {"</>"}),
       "slash\r\na stroke\r\n</>\r\n</ >\r\n@@@LINK=slash\r\n</>\r\n"},
      {"the separator inside a headword stays", MakeEntry("a </> b", "x"),
       "a </> b\r\nx\r\n</>\r\n"},
      {"definition that is a link", MakeEntry("word", "@@@LINK=other"),
       "word\r\n&#64;@@LINK=other\r\n</>\r\n"},
      {"definition that is a link to nothing", MakeEntry("word", "@@@LINK="),
       "word\r\n&#64;@@LINK=\r\n</>\r\n"},
      {"a link not at the start stays", MakeEntry("word", "see @@@LINK=x"),
       "word\r\nsee @@@LINK=x\r\n</>\r\n"},
      {"a link with bytes not UTF-8", MakeEntry("word", "@@@LINK=x\xFF"),
       "word\r\n&#64;@@LINK=x\xEF\xBF\xBD\r\n</>\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    MdictWriter writer({dir.path(), "words"});
    writer.Begin(glossary::GlossaryInfo());
    writer.Add(row.entry);
    writer.Finish();
    EXPECT_EQ(ReadFile(dir.File("words.mdict.txt")), row.written);
  }
}

}  // namespace
}  // namespace glossmill
