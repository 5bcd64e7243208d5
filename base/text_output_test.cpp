/*
 * Exercises TextOutput on files in a temporary folder: bytes go out unconverted with CR LF,
 * opening empties a file, the destructor writes out buffered lines, a held file cannot be opened
 * twice, and failures carry the path and the system's reason.
 */
#include "base/text_output.h"

#include <gtest/gtest.h>

#include <string>

#include "base/errors.h"
#include "testing/glossary_builder.h"
#include "testing/test_util.h"

namespace glossmill {
namespace {

using testing::FileSizeLimit;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(TextOutputTest, WritesBytesAsTheyAreWithCrLf) {
  TempDir dir;
  const std::string path = dir.File("out.TXT");
  {
    TextOutput output;
    output.Open(path);
    output.WriteLine(std::string("a\x00\x80\xFF", 4));
    output.WriteLine("");
    output.WriteLine("line\rwith\nbreaks");
    output.Close();
    EXPECT_FALSE(output.IsOpen());
  }
  // Four bytes and CR LF make 6, the empty line adds 2, and the third line's 16 bytes with CR LF
  // add 18, for 26 in all.
  EXPECT_EQ(ReadFile(path),
            std::string("a\x00\x80\xFF\r\n\r\nline\rwith\nbreaks\r\n", 26));
}

TEST(TextOutputTest, OpeningEmptiesAnExistingFile) {
  TempDir dir;
  const std::string path = dir.File("out.TXT");
  WriteFile(path, "old content");
  TextOutput output;
  output.Open(path);
  EXPECT_EQ(ReadFile(path), "");
  output.Close();
  EXPECT_EQ(ReadFile(path), "");
}

TEST(TextOutputTest, DestructorWritesOutBufferedLines) {
  TempDir dir;
  const std::string path = dir.File("out.TXT");
  {
    TextOutput output;
    output.Open(path);
    for (int i = 0; i < 10000; ++i) output.WriteLine("entry");
  }
  // Each line is five bytes plus CR LF, so 7. The 70000 bytes overrun the buffer, so part is
  // written during the loop and the rest only by the destructor.
  EXPECT_EQ(ReadFile(path).size(), 10000u * 7);
}

TEST(TextOutputTest, SecondOpenOfTheSameFileFailsAndKeepsTheFirst) {
  TempDir dir;
  const std::string path = dir.File("out.TXT");
  TextOutput first;
  first.Open(path);
  first.WriteLine("kept");
  first.Close();
  first.Open(path);  // empties: this run owns it now
  first.WriteLine("first run");
  TextOutput second;
  try {
    // The lock is taken without waiting, so this fails at once while the first object holds the
    // file.
    second.Open(path);
    FAIL() << "a held file was opened twice";
  } catch (const EFileError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot create file \"" + path +
                  "\". Resource temporarily unavailable");
  }
  EXPECT_FALSE(second.IsOpen());
  first.Close();
  // The failed open stopped at the lock, before emptying the file, so the first run's line
  // survives.
  EXPECT_EQ(ReadFile(path), "first run\r\n");
}

TEST(TextOutputTest, CreateFailureCarriesPathAndReason) {
  TempDir dir;
  const std::string path = dir.File("missing/out.TXT");
  TextOutput output;
  try {
    output.Open(path);
    FAIL() << "opened a file in a missing folder";
  } catch (const EFileError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot create file \"" + path + "\". No such file or directory");
  }
}

TEST(TextOutputTest, FullFileSystemFailsTheWriteAndReleasesTheFile) {
  TempDir dir;
  const std::string path = dir.File("out.TXT");
  TextOutput output;
  std::string error_text;
  {
    FileSizeLimit limit(100000);
    output.Open(path);
    try {
      for (int i = 0; i < 100000; ++i) output.WriteLine("0123456789");
      output.Close();
    } catch (const EFileError& error) {
      error_text = error.what();
    }
  }
  EXPECT_EQ(error_text, "Cannot write file \"" + path + "\". File too large");
  // If WriteLine failed, the file is still open with an empty buffer, so this closes it without
  // writing; if Close failed, this does nothing.
  output.Close();
  EXPECT_FALSE(output.IsOpen());
}

}  // namespace
}  // namespace glossmill
