// InstallStardict: a StarDict folder copied into the dictionary folder
// under a temporary name and renamed in; what stands there kept unless
// replacing was asked for; a link at the target removed itself, never
// written through.
#include "convert_window/stardict_install.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/glossary_builder.h"

namespace glossmill {
namespace {

namespace fs = std::filesystem;
using testing::FileExists;
using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
using State = InstallOutcome::State;

// Each test gets a fresh TempDir whose source has a nested res/ folder, so the copy must be
// recursive. Dic() lies under home/, which does not exist yet.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.File("out/words/res"));
    WriteFile(dir_.File("out/words/words.ifo"), "new ifo");
    WriteFile(dir_.File("out/words/res/pic.png"), "new pic");
  }
  std::string Source() const { return dir_.File("out/words"); }
  std::string Dic() const { return dir_.File("home/.stardict/dic"); }
  TempDir dir_;
};

// The target is named after the source's last component. A listing holding only "words" shows no
// staging name was left behind.
TEST_F(InstallTest, CopiesIntoAFolderItCreates) {
  const InstallOutcome outcome = InstallStardict(Source(), Dic(), false);
  ASSERT_EQ(outcome.state, State::kInstalled) << outcome.failure;
  EXPECT_EQ(outcome.target, Dic() + "/words");
  EXPECT_EQ(ReadFile(Dic() + "/words/words.ifo"), "new ifo");
  EXPECT_EQ(ReadFile(Dic() + "/words/res/pic.png"), "new pic");
  // No temporary copy is left beside it.
  EXPECT_EQ(ListDir(Dic()), std::vector<std::string>{"words"});
  // The source stays.
  EXPECT_TRUE(FileExists(Source() + "/words.ifo"));
}

// Each case builds its own dictionary folder with an old "words" that holds an extra mine.txt.
// With replace, the whole old folder goes, so nothing is merged. Without it, everything stays. The
// final listing shows the set-aside name was removed as well.
TEST_F(InstallTest, WhatStandsThereIsKeptOrReplacedAsAsked) {
  struct Case {
    const char* what;
    bool replace;
    State state;
    const char* ifo;  // what the target's .ifo then holds
  };
  const Case cases[] = {
      {"without replace: kept", false, State::kExists, "old ifo"},
      {"with replace: replaced", true, State::kInstalled, "new ifo"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string dic = dir.File("dic");
    fs::create_directories(dic + "/words");
    WriteFile(dic + "/words/words.ifo", "old ifo");
    WriteFile(dic + "/words/mine.txt", "the user's");
    const InstallOutcome outcome = InstallStardict(Source(), dic, c.replace);
    EXPECT_EQ(outcome.state, c.state) << c.what << ": " << outcome.failure;
    EXPECT_EQ(ReadFile(dic + "/words/words.ifo"), c.ifo) << c.what;
    EXPECT_EQ(FileExists(dic + "/words/mine.txt"), !c.replace) << c.what;
    EXPECT_EQ(ListDir(dic), std::vector<std::string>{"words"}) << c.what;
  }
}

// The first call finds the link standing and leaves it. With replace, the link is renamed aside
// and removed itself, a real folder takes its place, and the file it pointed to keeps its text.
TEST_F(InstallTest, ALinkAtTheTargetIsNeverWrittenThrough) {
  fs::create_directories(dir_.File("elsewhere"));
  WriteFile(dir_.File("elsewhere/words.ifo"), "elsewhere");
  fs::create_directories(Dic());
  fs::create_directory_symlink(dir_.File("elsewhere"), Dic() + "/words");
  EXPECT_EQ(InstallStardict(Source(), Dic(), false).state, State::kExists);
  EXPECT_TRUE(fs::is_symlink(Dic() + "/words"));
  const InstallOutcome outcome = InstallStardict(Source(), Dic(), true);
  ASSERT_EQ(outcome.state, State::kInstalled) << outcome.failure;
  EXPECT_FALSE(fs::is_symlink(Dic() + "/words"));
  EXPECT_EQ(ReadFile(Dic() + "/words/words.ifo"), "new ifo");
  EXPECT_EQ(ReadFile(dir_.File("elsewhere/words.ifo")), "elsewhere");
}

// The link points at a path that is never created. It still blocks the install without replace.
TEST_F(InstallTest, ADanglingLinkCountsAsStanding) {
  fs::create_directories(Dic());
  fs::create_directory_symlink(dir_.File("nowhere"), Dic() + "/words");
  EXPECT_EQ(InstallStardict(Source(), Dic(), false).state, State::kExists);
  EXPECT_TRUE(fs::is_symlink(Dic() + "/words"));
}

// The second case puts the dictionary folder under a plain file, so create_directories fails and
// the failure names that path. The first case fails at the source check before any folder is made,
// so Dic() never appears.
TEST_F(InstallTest, FailuresChangeNothing) {
  struct Case {
    const char* what;
    std::string source, dic;
    const char* failure_part;
  };
  WriteFile(dir_.File("plain-file"), "x");
  const Case cases[] = {
      {"no folder to copy", dir_.File("missing"), Dic(), "not a folder"},
      {"the dictionary folder cannot be made", Source(),
       dir_.File("plain-file/dic"), "plain-file"},
  };
  for (const Case& c : cases) {
    const InstallOutcome outcome = InstallStardict(c.source, c.dic, false);
    EXPECT_EQ(outcome.state, State::kFailed) << c.what;
    EXPECT_NE(outcome.failure.find(c.failure_part), std::string::npos)
        << c.what << ": " << outcome.failure;
  }
  EXPECT_EQ(ReadFile(dir_.File("plain-file")), "x");
  EXPECT_FALSE(FileExists(Dic()));
}

// Sets HOME with overwrite, then reads the folder. An empty HOME gives "" rather than
// "/.stardict/dic".
TEST(StardictDictionaryFolder, UnderHome) {
  const char* old = std::getenv("HOME");
  const std::string saved = old ? old : "";
  setenv("HOME", "/some/home", 1);
  EXPECT_EQ(StardictDictionaryFolder(), "/some/home/.stardict/dic");
  setenv("HOME", "", 1);
  EXPECT_EQ(StardictDictionaryFolder(), "");
  setenv("HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace glossmill
