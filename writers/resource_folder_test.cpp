#include "writers/resource_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "testing/glossary_builder.h"

namespace glossmill {
namespace {

using testing::FileExists;
using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(SafeFileName, Filters) {
  const char* const cases[][2] = {
      {"8EAF66FD.bmp", "8EAF66FD.bmp"},
      {"../x", "..x"},               // no way up
      {"/etc/passwd", "etcpasswd"},  // no absolute path
      {"a*b:c<d>e?f[g]h^i`j|k~l\\m", "abcdefghijklm"},
      {"tab\there\nnl\x7f", "tabherenl"},      // control bytes
      {"caf\xC3\xA9.png", "caf\xC3\xA9.png"},  // UTF-8 letters stay
      {"bad\xE9.png", "bad.png"},              // not UTF-8: left out
      {"\xC0\xAF", ""},                        // overlong '/'
      {"***", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SafeFileName(c[0]), c[1]) << c[0];
  }
}

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// What stands in the folder before the save, the name saved, and what
// must come of it.
struct SaveCase {
  const char* what;
  std::function<void(const std::string& folder, const std::string& outside)>
      prepare;
  std::string name;
  bool saved;
  std::string stored_or_reason;
};

TEST(ResourceFolder, SafetyTable) {
  const auto nothing = [](const std::string&, const std::string&) {};
  const SaveCase cases[] = {
      {"plain name", nothing, "pic.bmp", true, "pic.bmp"},
      {"filtered name", nothing, "a/b:c.png", true, "abc.png"},
      {"dot name", nothing, ".bashrc", false, "its name starts with a dot"},
      {"dot dot", nothing, "..", false, "its name starts with a dot"},
      {"way up", nothing, "../x", false, "its name starts with a dot"},
      {"nothing left", nothing, "<>|", false,
       "no character of its name may stand in a file name"},
      {"link already there",
       [](const std::string& folder, const std::string& outside) {
         mkdir(folder.c_str(), 0777);
         ASSERT_EQ(symlink((outside + "/target").c_str(),
                           (folder + "/pic.bmp").c_str()),
                   0);
       },
       "pic.bmp", false, "a link stands under that name"},
      {"dangling link already there",
       [](const std::string& folder, const std::string& outside) {
         mkdir(folder.c_str(), 0777);
         ASSERT_EQ(
             symlink((outside + "/new").c_str(), (folder + "/pic.bmp").c_str()),
             0);
       },
       "pic.bmp", false, "a link stands under that name"},
      {"folder already there",
       [](const std::string& folder, const std::string&) {
         mkdir(folder.c_str(), 0777);
         mkdir((folder + "/pic.bmp").c_str(), 0777);
       },
       "pic.bmp", false, "a folder stands under that name"},
      {"FIFO already there",
       [](const std::string& folder, const std::string&) {
         mkdir(folder.c_str(), 0777);
         mkfifo((folder + "/pic.bmp").c_str(), 0600);
       },
       "pic.bmp", false,
       "something that is not a regular file stands under that name"},
      {"file from before is replaced",
       [](const std::string& folder, const std::string&) {
         mkdir(folder.c_str(), 0777);
         WriteFile(folder + "/pic.bmp", "old");
       },
       "pic.bmp", true, "pic.bmp"},
      {"the folder is a link",
       [](const std::string& folder, const std::string& outside) {
         ASSERT_EQ(symlink(outside.c_str(), folder.c_str()), 0);
       },
       "pic.bmp", false, "a link or a file stands where the folder would be"},
      {"a file stands as the folder",
       [](const std::string& folder, const std::string&) {
         WriteFile(folder, "no folder");
       },
       "pic.bmp", false, "a link or a file stands where the folder would be"},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TempDir outside;
    WriteFile(outside.File("target"), "outside");
    const std::string folder = dir.File("words.files");
    c.prepare(folder, outside.path());
    ResourceFolder files(folder);
    const SavedFile result = files.Save(c.name, "CONTENT");
    files.Keep();
    EXPECT_EQ(result.saved, c.saved);
    if (c.saved) {
      EXPECT_EQ(result.name, c.stored_or_reason);
      EXPECT_TRUE(IsRegularFile(folder + "/" + result.name));
      EXPECT_EQ(ReadFile(folder + "/" + result.name), "CONTENT");
      EXPECT_TRUE(files.Warnings().empty());
    } else {
      EXPECT_EQ(result.reason, c.stored_or_reason);
      ASSERT_EQ(files.Warnings().size(), 1u);
      EXPECT_EQ(files.Warnings()[0], "file \"" + c.name +
                                         "\" not saved into \"" + folder +
                                         "\": " + c.stored_or_reason);
    }
    // Nothing outside the folder was written or made.
    EXPECT_EQ(ListDir(outside.path()), std::vector<std::string>{"target"});
    EXPECT_EQ(ReadFile(outside.File("target")), "outside");
    for (const std::string& name : ListDir(dir.path())) {
      EXPECT_EQ(name, "words.files");
    }
  }
}

TEST(ResourceFolder, NothingCreatedBeforeTheFirstSave) {
  TempDir dir;
  {
    ResourceFolder files(dir.File("words.files"));
    files.Keep();
  }
  EXPECT_TRUE(ListDir(dir.path()).empty());
}

TEST(ResourceFolder, DestroyedBeforeKeepLeavesNothing) {
  TempDir dir;
  {
    ResourceFolder files(dir.File("words.files"));
    EXPECT_TRUE(files.Save("a.bmp", "A").saved);
    EXPECT_TRUE(files.Save("b.bmp", "B").saved);
    // Written, but only under hidden temporary names so far.
    EXPECT_FALSE(FileExists(dir.File("words.files/a.bmp")));
  }
  EXPECT_TRUE(ListDir(dir.path()).empty());
}

TEST(ResourceFolder, FolderFromBeforeKeepsItsFilesWhenNotKept) {
  TempDir dir;
  mkdir(dir.File("words.files").c_str(), 0777);
  WriteFile(dir.File("words.files/old.bmp"), "old");
  {
    ResourceFolder files(dir.File("words.files"));
    files.Save("a.bmp", "A");
  }
  EXPECT_EQ(ListDir(dir.File("words.files")),
            std::vector<std::string>{"old.bmp"});
}

TEST(ResourceFolder, SameNameTwiceKeepsTheLast) {
  TempDir dir;
  ResourceFolder files(dir.File("res"));
  files.Save("a.bmp", "first");
  files.Save("a.bmp", "second");
  files.Keep();
  EXPECT_EQ(files.SavedCount(), 1u);
  EXPECT_EQ(ListDir(dir.File("res")), std::vector<std::string>{"a.bmp"});
  EXPECT_EQ(ReadFile(dir.File("res/a.bmp")), "second");
}

TEST(ResourceFolder, LinkPlacedAfterTheSaveIsNotFollowedAtKeep) {
  TempDir dir;
  TempDir outside;
  WriteFile(outside.File("target"), "outside");
  ResourceFolder files(dir.File("res"));
  ASSERT_TRUE(files.Save("a.bmp", "A").saved);
  ASSERT_EQ(
      symlink(outside.File("target").c_str(), dir.File("res/a.bmp").c_str()),
      0);
  files.Keep();
  EXPECT_EQ(ReadFile(outside.File("target")), "outside");
  ASSERT_EQ(files.Warnings().size(), 1u);
  EXPECT_NE(files.Warnings()[0].find("a link stands under that name"),
            std::string::npos);
  EXPECT_EQ(ListDir(dir.File("res")), std::vector<std::string>{"a.bmp"});
}

TEST(SaveInfoFiles, IconsAndAboutFile) {
  TempDir dir;
  glossary::GlossaryInfo info;
  info.icons = {"ICON1", "ICON2"};
  info.about_extension = ".txt";
  info.about = "About this glossary";
  ResourceFolder beside(dir.path());
  ResourceFolder files(dir.File("words.files"));
  const InfoFiles saved =
      SaveInfoFiles(info, beside, "words.ico", files, "words.files/");
  beside.Keep();
  files.Keep();
  EXPECT_EQ(saved.icons,
            (std::vector<std::string>{"words.ico", "words.files/icon2.ico"}));
  EXPECT_EQ(saved.about, "words.files/about.txt");
  EXPECT_EQ(ReadFile(dir.File("words.ico")), "ICON1");
  EXPECT_EQ(ReadFile(dir.File("words.files/icon2.ico")), "ICON2");
  EXPECT_EQ(ReadFile(dir.File("words.files/about.txt")), "About this glossary");
}

TEST(SaveInfoFiles, NothingToSave) {
  TempDir dir;
  ResourceFolder beside(dir.path());
  ResourceFolder files(dir.File("words.files"));
  const InfoFiles saved = SaveInfoFiles(glossary::GlossaryInfo(), beside,
                                        "words.ico", files, "words.files/");
  beside.Keep();
  files.Keep();
  EXPECT_TRUE(saved.icons.empty());
  EXPECT_EQ(saved.about, "");
  EXPECT_TRUE(ListDir(dir.path()).empty());
}

}  // namespace
}  // namespace glossmill
