#include "writers/staged_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "testing/glossary_builder.h"

namespace glossmill {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Where the file system has no RENAME_NOREPLACE: the folder is moved only
// where nothing stands; whatever of the user's stands there stays as it
// is, and when the move fails only the folder the move made goes.
TEST(MoveFolderToFreePlace, MovesOnlyWhereNothingStands) {
  const struct {
    const char* name;
    // Puts what the user has at `to` (beside it in `dir`), or nothing.
    void (*place)(const std::string& dir, const std::string& to);
    int status;
  } kRows[] = {
      {"nothing there", [](const std::string&, const std::string&) {}, 0},
      {"a user's empty folder",
       [](const std::string&, const std::string& to) {
         ASSERT_EQ(::mkdir(to.c_str(), 0755), 0);
       },
       EEXIST},
      {"a user's file",
       [](const std::string&, const std::string& to) {
         WriteFile(to, "mine");
       },
       EEXIST},
      {"a link to a user's empty folder",
       [](const std::string& dir, const std::string& to) {
         ASSERT_EQ(::mkdir((dir + "/theirs").c_str(), 0755), 0);
         ASSERT_EQ(::symlink("theirs", to.c_str()), 0);
       },
       EEXIST},
      {"a dangling link",
       [](const std::string&, const std::string& to) {
         ASSERT_EQ(::symlink("nowhere", to.c_str()), 0);
       },
       EEXIST},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string from = dir.File(".words.staged");
    const std::string to = dir.File("words");
    ASSERT_EQ(::mkdir(from.c_str(), 0700), 0);
    WriteFile(from + "/words.ifo", "IFO");
    row.place(dir.path(), to);
    struct stat before {};
    const bool stood = ::lstat(to.c_str(), &before) == 0;

    EXPECT_EQ(MoveFolderToFreePlace(from, to), row.status);
    struct stat after {};
    if (row.status == 0) {
      EXPECT_EQ(ReadFile(to + "/words.ifo"), "IFO");
      EXPECT_NE(::access(from.c_str(), F_OK), 0);
      continue;
    }
    // Refused: the user's thing as it was, the folder where it was.
    ASSERT_TRUE(stood);
    ASSERT_EQ(::lstat(to.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (S_ISREG(after.st_mode)) {
      EXPECT_EQ(ReadFile(to), "mine");
    }
    struct stat theirs {};
    if (::stat(dir.File("theirs").c_str(), &theirs) == 0) {
      EXPECT_TRUE(S_ISDIR(theirs.st_mode));
      EXPECT_NE(::access((dir.File("theirs") + "/words.ifo").c_str(), F_OK),
                0);
    }
    EXPECT_EQ(ReadFile(from + "/words.ifo"), "IFO");
  }
}

// When the rename itself fails (here: what is to be moved is a file, and
// a file does not go over a folder), the empty folder the move made is
// removed again, and nothing else is.
TEST(MoveFolderToFreePlace, AFailedRenameRemovesOnlyTheFolderItMade) {
  TempDir dir;
  const std::string from = dir.File(".words.staged");
  const std::string to = dir.File("words");
  WriteFile(from, "NOT A FOLDER");
  WriteFile(dir.File("other"), "mine");
  EXPECT_EQ(MoveFolderToFreePlace(from, to), EISDIR);
  EXPECT_NE(::access(to.c_str(), F_OK), 0);
  EXPECT_EQ(ReadFile(from), "NOT A FOLDER");
  EXPECT_EQ(ReadFile(dir.File("other")), "mine");
}

}  // namespace
}  // namespace glossmill
