// LookupIndex: prefix look-up of headwords and alternates in any case, an
// entry's preview HTML, attached files by their saved names, and a whole
// glossary read from a file.
#include "convert_window/lookup_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/glossary_builder.h"

namespace glossmill {
namespace {

using testing::BglFile;
using testing::Block;
using testing::EntryPayload;
using testing::GzipMember;
using testing::TempDir;
using testing::WriteFile;

// Only the term, the definition and the alternates are set. Every other field stays at its
// default.
glossary::Entry EntryOf(const char* term, const char* definition,
                        std::vector<std::string> alternates = {}) {
  glossary::Entry entry;
  entry.term = term;
  entry.definition = definition;
  entry.alternates = std::move(alternates);
  return entry;
}

// Renders each match as word, then "*" for an alternate, then "@" and the entry index. For example
// "apples*@0" is an alternate of entry 0. This lets the expected results be plain strings.
std::vector<std::string> Words(const std::vector<LookupIndex::Match>& found) {
  std::vector<std::string> words;
  for (const LookupIndex::Match& match : found) {
    words.push_back(match.word.toStdString() + (match.alternate ? "*" : "") +
                    "@" + std::to_string(match.entry));
  }
  return words;
}

// The "Ärger"/"ÄRGERLICH" cases show that case folding works beyond ASCII. With limit 2, "ap"
// drops apricot. The empty prefix gives the first two words in folded order.
TEST(LookupIndex, FindsByPrefixInAnyCase) {
  LookupIndex index;
  index.Add(EntryOf("Apple", "a fruit", {"apples", "Pomme"}));
  index.Add(EntryOf("apricot", "another"));
  index.Add(EntryOf("Ärger", "trouble", {"ÄRGERLICH"}));
  index.Add(EntryOf("banana", "yellow"));
  struct Case {
    const char* prefix;
    size_t limit;
    std::vector<std::string> words;
  };
  // The order follows the folded forms: "apple" < "apples" < "apricot". An alternate ranks among
  // headwords by its own text.
  const std::vector<Case> cases = {
      {"ap", 10, {"Apple@0", "apples*@0", "apricot@1"}},
      {"APP", 10, {"Apple@0", "apples*@0"}},
      {"pom", 10, {"Pomme*@0"}},
      {"är", 10, {"Ärger@2", "ÄRGERLICH*@2"}},
      {"ÄRGERL", 10, {"ÄRGERLICH*@2"}},
      {"ap", 2, {"Apple@0", "apples*@0"}},
      {"cherry", 10, {}},
      {"", 2, {"Apple@0", "apples*@0"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Words(index.Find(QString::fromUtf8(c.prefix), c.limit)), c.words)
        << c.prefix;
  }
}

// The picture name "c:at.png" in the definition comes out as "cat.png", the same saved name the
// resource test looks up.
TEST(LookupIndex, PreviewIsTheStardictHtml) {
  LookupIndex index;
  glossary::Entry entry = EntryOf("cat", "a pet\n<img src=\"c:at.png\">");
  entry.part_of_speech = "noun";
  index.Add(entry);
  const std::string html = index.PreviewHtml(0);
  EXPECT_NE(html.find("<i>noun</i>"), std::string::npos) << html;
  EXPECT_NE(html.find("a pet<br>"), std::string::npos) << html;
  // The picture's name as the writers save it.
  EXPECT_NE(html.find("src=\"cat.png\""), std::string::npos) << html;
}

// Both names become the saved name "cat.png", so the second resource is dropped. The name as given
// ("c:at.png") is never a key.
TEST(LookupIndex, AttachedFilesBySavedNameFirstKept) {
  LookupIndex index;
  index.AddResource({"c:at.png", "first"});
  index.AddResource({"cat.png", "second"});
  ASSERT_NE(index.ResourceBytes("cat.png"), nullptr);
  EXPECT_EQ(*index.ResourceBytes("cat.png"), "first");
  EXPECT_EQ(index.ResourceBytes("c:at.png"), nullptr);
  EXPECT_EQ(index.ResourceBytes("dog.png"), nullptr);
}

// The built file interleaves an attachment between two entries. The entry count of 2 shows the
// attachment is kept only as a resource and is not counted as an entry.
TEST(LookupIndex, ReadsAGlossary) {
  TempDir dir;
  const std::string path = dir.File("words.bgl");
  WriteFile(path,
            BglFile(GzipMember(
                "F" + Block(0x01, EntryPayload("pear", "fruit", {"pears"})) +
                Block(0x12, testing::AttachmentPayload("p.png", "PNG")) +
                Block(0x01, EntryPayload("plum", "stone fruit")))));
  const LookupIndex index = LookupIndex::Read(path);
  EXPECT_EQ(index.EntryCount(), 2u);
  EXPECT_EQ(Words(index.Find("p", 10)),
            (std::vector<std::string>{"pear@0", "pears*@0", "plum@1"}));
  ASSERT_NE(index.ResourceBytes("p.png"), nullptr);
  EXPECT_EQ(*index.ResourceBytes("p.png"), "PNG");
}

// With 5000 entries, `stop` is asked when 1023 and then 2047 entries are kept. Returning true the
// second time throws Stopped. The final count of 2 shows it is not asked per entry.
TEST(LookupIndex, ReadEndsWhenStopIsAsked) {
  TempDir dir;
  std::string stream = "F";
  for (int i = 0; i < 5000; ++i) {
    stream += Block(0x01, EntryPayload("w" + std::to_string(i), "d"));
  }
  const std::string path = dir.File("many.bgl");
  WriteFile(path, BglFile(GzipMember(stream)));
  int asked = 0;
  EXPECT_THROW(LookupIndex::Read(path,
                                 [&] {
                                   ++asked;
                                   return asked == 2;
                                 }),
               LookupIndex::Stopped);
  EXPECT_EQ(asked, 2);
  // Never asked to stop: all of it.
  EXPECT_EQ(LookupIndex::Read(path, [] { return false; }).EntryCount(), 5000u);
}

// The reader's std::runtime_error for a file that is not a glossary passes out of Read unchanged.
TEST(LookupIndex, ReadThrowsForWhatIsNoGlossary) {
  TempDir dir;
  WriteFile(dir.File("bad.bgl"), "not a glossary");
  EXPECT_THROW(LookupIndex::Read(dir.File("bad.bgl")), std::runtime_error);
}

}  // namespace
}  // namespace glossmill
