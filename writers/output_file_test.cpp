#include "writers/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/errors.h"
#include "testing/glossary_builder.h"
#include "testing/test_util.h"
#include "writers/output_rule.h"

namespace glossmill {
namespace {

using testing::FileExists;
using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(OutputPath, JoinsFolderStemAndSuffix) {
  EXPECT_EQ(OutputPath({"out", "words"}, ".tab"), "out/words.tab");
  EXPECT_EQ(OutputPath({"out/", "words"}, ".tab"), "out/words.tab");
  EXPECT_EQ(OutputPath({"", "words"}, ".jsonl"), "words.jsonl");
}

TEST(OutputFile, AppearsOnlyAtCommit) {
  TempDir dir;
  const std::string path = dir.File("words.tab");
  std::string expected;
  {
    OutputFile file(path);
    // More than one flush's worth, so that part is on disk before Commit.
    for (int i = 0; i < 300000; ++i) {
      file.Buffer() += "line " + std::to_string(i) + "\n";
      file.FlushIfFull();
      expected += "line " + std::to_string(i) + "\n";
    }
    ASSERT_GT(expected.size(), OutputFile::kFlushSize);
    EXPECT_FALSE(FileExists(path));
    ASSERT_EQ(ListDir(dir.path()).size(), 1u);
    EXPECT_EQ(ListDir(dir.path())[0].substr(0, 11), ".words.tab.");
    file.Commit();
  }
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"words.tab"});
  EXPECT_EQ(ReadFile(path), expected);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // Made as any new file is, not private as a temporary file.
  const mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

// Bytes written into Room() and appended to Buffer(), in turns of every
// length (some larger than a flush), come out in the order written.
// Room, Buffer and Write (large pieces written through) mixed.
TEST(OutputFile, RoomAndBufferKeepTheOrder) {
  TempDir dir;
  const std::string path = dir.File("words.jsonl");
  std::string expected;
  {
    OutputFile file(path);
    for (int i = 0; i < 2000; ++i) {
      const std::string piece =
          std::to_string(i) +
          std::string(i % 97 == 0 ? OutputFile::kFlushSize / 3 : i % 50,
                      static_cast<char>('a' + i % 26)) +
          "\n";
      if (i % 3 == 0) {
        file.Buffer() += piece;
      } else if (i % 3 == 2) {
        // Large pieces are written from where they stand.
        file.Write(piece);
      } else {
        // More room asked for than written, as the writers do.
        char* at = file.Room(piece.size() * 2 + i);
        piece.copy(at, piece.size());
        file.Wrote(at + piece.size());
      }
      if (i % 5 != 0) file.FlushIfFull();
      expected += piece;
    }
    ASSERT_GT(expected.size(), 3 * OutputFile::kFlushSize);
    file.Commit();
  }
  EXPECT_EQ(ReadFile(path), expected);
}

TEST(OutputFile, DestroyedBeforeCommitLeavesNothing) {
  TempDir dir;
  WriteFile(dir.File("words.tab"), "the earlier output");
  {
    OutputFile file(dir.File("words.tab"));
    file.Write(std::string(OutputFile::kFlushSize * 2, 'x'));
  }
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"words.tab"});
  EXPECT_EQ(ReadFile(dir.File("words.tab")), "the earlier output");
}

// What comes to stand under the name while the file is written, other
// than a regular file, is left as it is: Commit refuses, naming it.
TEST(OutputFile, ReplacesNothingButARegularFile) {
  struct Case {
    const char* what;  // as the refusal says
    void (*make)(const std::string& path, const std::string& elsewhere);
  };
  const Case cases[] = {
      {"a link",
       [](const std::string& path, const std::string& elsewhere) {
         ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
       }},
      {"a folder",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
       }},
      {"not a regular file",  // a FIFO
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TempDir elsewhere;
    WriteFile(elsewhere.File("precious"), "keep me");
    const std::string path = dir.File("words.tab");
    {
      OutputFile file(path);
      file.Write("new");
      c.make(path, elsewhere.File("precious"));
      EXPECT_THROW_MSG(
          file.Commit(), EOutputRefused,
          "\"" + path + "\" not replaced: \"" + path + "\" is " + c.what);
    }
    EXPECT_EQ(ReadFile(elsewhere.File("precious")), "keep me");
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"words.tab"});
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_FALSE(S_ISREG(info.st_mode));
  }
}

TEST(OutputFile, FolderMissing) {
  TempDir dir;
  const std::string path = dir.File("no/words.tab");
  EXPECT_THROW_MSG(
      OutputFile file(path), EFileError,
      "Cannot create file \"" + path + "\". No such file or directory");
}

TEST(OutputFile, WriteFailureNamesThePath) {
  TempDir dir;
  const std::string path = dir.File("words.tab");
  testing::FileSizeLimit limit(1000);
  OutputFile file(path);
  file.Write(std::string(5000, 'x'));
  EXPECT_THROW_MSG(file.Commit(), EFileError,
                   "Cannot write file \"" + path + "\". File too large");
}

}  // namespace
}  // namespace glossmill
