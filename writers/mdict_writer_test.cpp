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

}  // namespace
}  // namespace glossmill
