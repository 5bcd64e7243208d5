// GlossaryFilesIn: which files a list of paths gives, folders searched
// through, names in any case, repeats and known files left out.
#include "convert_window/glossary_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/glossary_builder.h"

namespace glossmill {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(HasGlossaryName, AnyCase) {
  struct Case {
    const char* name;
    bool glossary;
  };
  const Case cases[] = {{"a.bgl", true},   {"a.BGL", true},  {"a.Bgl", true},
                        {".bgl", true},    {"bgl", false},   {"a.bgl.txt", false},
                        {"a.bg", false},   {"abgl", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(HasGlossaryName(c.name), c.glossary) << c.name;
  }
}

class GlossaryFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.File("tree/sub/deeper"));
    for (const char* name : {"tree/b.BGL", "tree/a.bgl", "tree/notes.txt",
                             "tree/sub/c.Bgl", "tree/sub/deeper/d.bgl",
                             "single.bgl", "named.dat"}) {
      WriteFile(dir_.File(name), "x");
    }
    // A link to a folder is not followed, so no loop and no repeat.
    std::filesystem::create_directory_symlink(dir_.File("tree"),
                                              dir_.File("tree/sub/loop"));
  }
  std::string F(const char* name) const { return dir_.File(name); }
  TempDir dir_;
};

TEST_F(GlossaryFilesTest, Table) {
  struct Case {
    const char* what;
    std::vector<std::string> paths, known, expected;
  };
  const std::vector<Case> cases = {
      {"a folder gives its glossaries, subfolders too, sorted",
       {F("tree")},
       {},
       {F("tree/a.bgl"), F("tree/b.BGL"), F("tree/sub/c.Bgl"),
        F("tree/sub/deeper/d.bgl")}},
      {"files named are taken, whatever their name, in the order given",
       {F("named.dat"), F("single.bgl")},
       {},
       {F("named.dat"), F("single.bgl")}},
      {"repeats and known files are left out",
       {F("single.bgl"), F("tree/sub"), F("single.bgl")},
       {F("tree/sub/c.Bgl")},
       {F("single.bgl"), F("tree/sub/deeper/d.bgl")}},
      {"what names nothing is left out",
       {F("missing.bgl"), F("single.bgl")},
       {},
       {F("single.bgl")}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GlossaryFilesIn(c.paths, c.known), c.expected) << c.what;
  }
}

TEST_F(GlossaryFilesTest, EarlierSamePlaces) {
  // tree/sub/loop is a link to tree: the same folder.
  const std::vector<OutputPlace> places = {
      {F("tree"), "words"},           // 0
      {F("tree/sub"), "words"},       // 1: another folder
      {F("tree") + "/.", "words"},    // 2: 0's folder written otherwise
      {F("tree/sub/loop"), "words"},  // 3: 0's folder through a link
      {F("tree"), "Words"},           // 4: another stem
      {F("missing"), "words"},        // 5: no folder there
      {F("missing"), "words"},        // 6: the same text
  };
  const size_t none = kNoEarlierPlace;
  EXPECT_EQ(EarlierSamePlaces(places),
            (std::vector<size_t>{none, none, 0, 0, none, none, 5}));
}

}  // namespace
}  // namespace glossmill
