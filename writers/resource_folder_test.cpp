/*
 * Tests ResourceFolder and SaveInfoFiles against real folders in TempDirs. SafetyTable and
 * EveryFileUnderANameOfItsOwn are tables: each case prepares what stands in the folder, saves,
 * calls Keep, then checks the result, the warnings and the folder listing. A second TempDir,
 * outside, holds a target file that links point to, and each case checks it stays unchanged. The
 * other tests cover files written before Keep being removed on destruction, the shown path in
 * messages, following a link as the folder only with FolderLink::kFollowed, a link placed between
 * Save and Keep, and how SaveInfoFiles names and counts icons.
 */
#include "writers/resource_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// lstat makes a link to a regular file count as no regular file, so a save written through a link
// would fail this check.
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
  // The stored name when saved is true, the refusal reason otherwise.
  std::string stored_or_reason;
};

TEST(ResourceFolder, SafetyTable) {
  // Leaves the folder absent, so Save has to create it.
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
         // The folder is made first so the link can stand in it; Save then finds it existing and
         // leaves created_ false.
         mkdir(folder.c_str(), 0777);
         ASSERT_EQ(symlink((outside + "/target").c_str(),
                           (folder + "/pic.bmp").c_str()),
                   0);
       },
       "pic.bmp", false, "a link stands under that name"},
      {"dangling link already there",
       [](const std::string& folder, const std::string& outside) {
         // The target does not exist, so writing through the link would create outside/new, which
         // the listing of outside below would show.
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
         // A FIFO is neither a link, a folder nor a regular file, so it takes the last branch of
         // Obstacle.
         mkfifo((folder + "/pic.bmp").c_str(), 0600);
       },
       "pic.bmp", false,
       "something that is not a regular file stands under that name"},
      {"file from before is replaced",
       [](const std::string& folder, const std::string&) {
         mkdir(folder.c_str(), 0777);
         // A regular file from before is replaced by the rename in Keep, with no warning.
         WriteFile(folder + "/pic.bmp", "old");
       },
       "pic.bmp", true, "pic.bmp"},
      {"the folder is a link",
       [](const std::string& folder, const std::string& outside) {
         // Open with O_NOFOLLOW fails with ELOOP here, and a file standing as the folder gives
         // ENOTDIR; both give the same reason.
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
    // Fresh folders for each case, so nothing one case leaves affects the next.
    TempDir dir;
    TempDir outside;
    WriteFile(outside.File("target"), "outside");
    const std::string folder = dir.File("words.files");
    c.prepare(folder, outside.path());
    ResourceFolder files(folder);
    const SavedFile result = files.Save(c.name, "CONTENT");
    // Keep runs on refused saves too; with nothing pending it only leaves the folder as it is.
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
    // The parent holds at most the folder itself; for the dot-name cases it stays empty and the
    // loop does not run.
    for (const std::string& name : ListDir(dir.path())) {
      EXPECT_EQ(name, "words.files");
    }
  }
}

TEST(ResourceFolder, NothingCreatedBeforeTheFirstSave) {
  TempDir dir;
  {
    // Without a save OpenFolder never runs, so neither the folder nor any file is made.
    ResourceFolder files(dir.File("words.files"));
    files.Keep();
  }
  EXPECT_TRUE(ListDir(dir.path()).empty());
}

TEST(ResourceFolder, DestroyedBeforeKeepLeavesNothing) {
  TempDir dir;
  {
    // The destructor unlinks both temporary files, then removes the folder because it made it and
    // kept nothing.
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
    // The folder existed, so created_ stays false: the temporary file goes and the folder stays
    // with old.bmp.
    ResourceFolder files(dir.File("words.files"));
    files.Save("a.bmp", "A");
  }
  EXPECT_EQ(ListDir(dir.File("words.files")),
            std::vector<std::string>{"old.bmp"});
}

// Names saved in this order, and the names they are kept under: the
// first of a name keeps it, a later one is numbered before its extension.
struct NamesCase {
  const char* what;
  std::vector<std::string> names;  // as the glossary gives them
  std::vector<std::string> stored;
  // Names under which a link stands before the saves.
  std::vector<std::string> links = {};
};

// In "a numbered name taken already", "b-2.png" keeps its own name, so the third save skips "b-2"
// and gets "b-3". In "a file named like a numbered one" the second save took "b-2.png", so the
// third is numbered from its own name. In "a link where the number would go", Obstacle rejects
// "c-2.png".
TEST(ResourceFolder, EveryFileUnderANameOfItsOwn) {
  const NamesCase cases[] = {
      {"same name twice", {"a.bmp", "a.bmp"}, {"a.bmp", "a-2.bmp"}},
      {"same name three times",
       {"a.bmp", "a.bmp", "a.bmp"},
       {"a.bmp", "a-2.bmp", "a-3.bmp"}},
      {"equal once filtered", {"a/b.png", "ab.png"}, {"ab.png", "ab-2.png"}},
      {"no extension", {"notes", "notes"}, {"notes", "notes-2"}},
      {"the last extension only",
       {"x.tar.gz", "x.tar.gz"},
       {"x.tar.gz", "x.tar-2.gz"}},
      {"a numbered name taken already",
       {"b.png", "b-2.png", "b.png"},
       {"b.png", "b-2.png", "b-3.png"}},
      {"a file named like a numbered one",
       {"b.png", "b.png", "b-2.png"},
       {"b.png", "b-2.png", "b-2-2.png"}},
      {"the longest name a file may have",
       {std::string(251, 'x') + ".png", std::string(251, 'x') + ".png"},
       {std::string(251, 'x') + ".png", std::string(249, 'x') + "-2.png"}},
      {"a link where the number would go",
       {"c.png", "c.png"},
       {"c.png", "c-3.png"},
       {"c-2.png"}},
  };
  for (const NamesCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TempDir outside;
    WriteFile(outside.File("target"), "outside");
    const std::string folder = dir.File("res");
    // The folder is made only when links must stand in it; otherwise the first Save creates it.
    if (!c.links.empty()) mkdir(folder.c_str(), 0777);
    for (const std::string& link : c.links) {
      ASSERT_EQ(symlink(outside.File("target").c_str(),
                        (folder + "/" + link).c_str()),
                0);
    }
    ResourceFolder files(folder, "shown/res");
    std::vector<std::string> expected_warnings;
    for (size_t i = 0; i < c.names.size(); ++i) {
      const SavedFile saved =
          files.Save(c.names[i], "bytes " + std::to_string(i));
      EXPECT_TRUE(saved.saved) << saved.reason;
      EXPECT_EQ(saved.name, c.stored[i]);
      const std::string filtered = SafeFileName(c.names[i]);
      // Only a save stored under another name than its filtered one expects a warning.
      if (c.stored[i] != filtered) {
        expected_warnings.push_back(
            "file \"" + c.names[i] + "\" saved into \"shown/res\" as \"" +
            c.stored[i] + "\": an earlier file has the name \"" + filtered +
            "\"");
      }
    }
    files.Keep();
    EXPECT_EQ(files.Warnings(), expected_warnings);
    EXPECT_EQ(files.SavedCount(), c.names.size());
    // Every save here uses the default FileKind::kAttached, so all are counted.
    EXPECT_EQ(files.AttachedKept(), c.names.size());
    std::vector<std::string> listing = c.stored;
    // Links placed beforehand stay, so they are part of the expected listing.
    listing.insert(listing.end(), c.links.begin(), c.links.end());
    std::sort(listing.begin(), listing.end());
    EXPECT_EQ(ListDir(folder), listing);
    for (size_t i = 0; i < c.stored.size(); ++i) {
      EXPECT_EQ(ReadFile(folder + "/" + c.stored[i]),
                "bytes " + std::to_string(i));
    }
    EXPECT_EQ(ReadFile(outside.File("target")), "outside");
  }
}

// Messages name the folder as the user will see it, not the temporary
// one it is put together in.
TEST(ResourceFolder, MessagesNameTheShownPath) {
  TempDir dir;
  {
    // Nothing named ".names.XXXXXX" exists, so creating res fails with ENOENT and Save throws
    // CreateFileError.
    ResourceFolder files(dir.File(".names.XXXXXX/res"), "names/res");
    // A dot name is refused before the folder is opened, so this first save does not throw.
    EXPECT_FALSE(files.Save(".x", "A").saved);
    ASSERT_EQ(files.Warnings().size(), 1u);
    EXPECT_EQ(files.Warnings()[0],
              "file \".x\" not saved into \"names/res\": its name starts "
              "with a dot");
    // The folder it stands in is not there: the failure names the shown
    // path too.
    try {
      files.Save("a.bmp", "A");
      ADD_FAILURE() << "no failure";
    } catch (const std::exception& failure) {
      const std::string what = failure.what();
      EXPECT_NE(what.find("\"names/res\""), std::string::npos) << what;
      EXPECT_EQ(what.find("XXXXXX"), std::string::npos) << what;
    }
  }
  {
    mkdir(dir.File("res").c_str(), 0777);
    // The link dangles; Obstacle reports it without following it.
    ASSERT_EQ(symlink("elsewhere", dir.File("res/a.bmp").c_str()), 0);
    ResourceFolder files(dir.File("res"), "names/res");
    EXPECT_FALSE(files.Save("a.bmp", "A").saved);
    ASSERT_EQ(files.Warnings().size(), 1u);
    EXPECT_EQ(files.Warnings()[0],
              "file \"a.bmp\" not saved into \"names/res\": a link stands "
              "under that name");
  }
}

// The folder the user named (-o DIR) may be a link, and is followed;
// folders named by the glossary never are (SafetyTable).
TEST(ResourceFolder, FollowsALinkAsTheFolderWhenAskedTo) {
  TempDir dir;
  TempDir real;
  ASSERT_EQ(symlink(real.path().c_str(), dir.File("out").c_str()), 0);
  // FolderLink::kFollowed leaves out O_NOFOLLOW, so the link to real opens as the folder.
  ResourceFolder beside(dir.File("out"), "", FolderLink::kFollowed);
  const SavedFile saved = beside.Save("words.ico", "ICON", FileKind::kInfo);
  beside.Keep();
  EXPECT_TRUE(saved.saved) << saved.reason;
  EXPECT_TRUE(beside.Warnings().empty());
  EXPECT_EQ(ReadFile(real.File("words.ico")), "ICON");
  EXPECT_EQ(beside.AttachedKept(), 0u);  // an icon is no attached file
  // A link standing under a file's name is still not written through.
  ASSERT_EQ(symlink(real.File("target").c_str(), dir.File("out/a.bmp").c_str()),
            0);
  // A new ResourceFolder starts with nothing taken, so the refusal comes from Obstacle finding the
  // link, and the link's target is never created.
  ResourceFolder again(dir.File("out"), "", FolderLink::kFollowed);
  EXPECT_FALSE(again.Save("a.bmp", "A").saved);
  EXPECT_FALSE(FileExists(real.File("target")));
}

TEST(ResourceFolder, LinkPlacedAfterTheSaveIsNotFollowedAtKeep) {
  TempDir dir;
  TempDir outside;
  WriteFile(outside.File("target"), "outside");
  ResourceFolder files(dir.File("res"));
  // Save created res and wrote only a temporary file, so the name a.bmp is still free here.
  ASSERT_TRUE(files.Save("a.bmp", "A").saved);
  ASSERT_EQ(
      symlink(outside.File("target").c_str(), dir.File("res/a.bmp").c_str()),
      0);
  // Obstacle in Keep sees the link, so the temporary file is unlinked and the link is left as the
  // only entry.
  files.Keep();
  EXPECT_EQ(ReadFile(outside.File("target")), "outside");
  ASSERT_EQ(files.Warnings().size(), 1u);
  EXPECT_NE(files.Warnings()[0].find("a link stands under that name"),
            std::string::npos);
  EXPECT_EQ(ListDir(dir.File("res")), std::vector<std::string>{"a.bmp"});
}

// The first icon goes beside the dictionary under the given name; the second goes into files as
// icon2.ico, returned with the files_prefix.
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

// Attached files saved first keep their names; the glossary's own files
// saved after them are numbered, and are not counted as attached files.
TEST(SaveInfoFiles, NeverTakeAnAttachedFilesName) {
  TempDir dir;
  glossary::GlossaryInfo info;
  info.icons = {"ICON1", "ICON2", "ICON3"};
  info.about_extension = ".txt";
  info.about = "ABOUT";
  ResourceFolder beside(dir.path());
  ResourceFolder files(dir.File("words.files"));
  // These attached files take icon2.ico and about.txt first, so the glossary's second icon and
  // about file are numbered, while icon3.ico is still free.
  EXPECT_TRUE(files.Save("icon2.ico", "ATTACHED ICON").saved);
  EXPECT_TRUE(files.Save("about.txt", "ATTACHED ABOUT").saved);
  const InfoFiles saved =
      SaveInfoFiles(info, beside, "words.ico", files, "words.files/");
  beside.Keep();
  files.Keep();
  EXPECT_EQ(saved.icons,
            (std::vector<std::string>{"words.ico", "words.files/icon2-2.ico",
                                      "words.files/icon3.ico"}));
  EXPECT_EQ(saved.about, "words.files/about-2.txt");
  EXPECT_EQ(ReadFile(dir.File("words.files/icon2.ico")), "ATTACHED ICON");
  EXPECT_EQ(ReadFile(dir.File("words.files/about.txt")), "ATTACHED ABOUT");
  EXPECT_EQ(ReadFile(dir.File("words.files/icon2-2.ico")), "ICON2");
  EXPECT_EQ(ReadFile(dir.File("words.files/about-2.txt")), "ABOUT");
  // SavedCount is 5: two attached files plus icon2-2.ico, icon3.ico and about-2.txt; the two
  // warnings are for the renumbered names.
  EXPECT_EQ(files.AttachedKept(), 2u);
  EXPECT_EQ(files.SavedCount(), 5u);
  EXPECT_EQ(files.Warnings().size(), 2u);
}

// A glossary may repeat its icon record any number of times: the first
// kMaxIcons are saved, the rest counted in a warning.
TEST(SaveInfoFiles, AtMostEightIcons) {
  struct Case {
    size_t icons;
    size_t files;  // in words.files/
    std::vector<std::string> warnings;
  };
  // Eight icons put seven into words.files (icon2 to icon8); 100000 icons leave 100000 - 8 = 99992
  // out.
  const Case cases[] = {
      {1, 0, {}},
      {8, 7, {}},
      {9, 7, {"1 more icon of the glossary not saved: only the first 8 are"}},
      {100000,
       7,
       {"99992 more icons of the glossary not saved: only the first 8 are"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.icons);
    TempDir dir;
    glossary::GlossaryInfo info;
    info.icons.assign(c.icons, "ICON");
    ResourceFolder beside(dir.path());
    ResourceFolder files(dir.File("words.files"));
    const InfoFiles saved =
        SaveInfoFiles(info, beside, "words.ico", files, "words.files/");
    beside.Keep();
    files.Keep();
    EXPECT_EQ(saved.icons.size(), c.files + 1);
    EXPECT_EQ(ReadFile(dir.File("words.ico")), "ICON");
    // With one icon only beside is written, so words.files is never created.
    if (c.files == 0) {
      EXPECT_FALSE(FileExists(dir.File("words.files")));
    } else {
      EXPECT_EQ(ListDir(dir.File("words.files")).size(), c.files);
      EXPECT_EQ(ReadFile(dir.File("words.files/icon8.ico")), "ICON");
    }
    EXPECT_EQ(files.Warnings(), c.warnings);
  }
}

TEST(SaveInfoFiles, NothingToSave) {
  TempDir dir;
  ResourceFolder beside(dir.path());
  ResourceFolder files(dir.File("words.files"));
  // A default GlossaryInfo has no icons and an empty about text and extension, so nothing is saved
  // and neither folder is touched.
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
