#include "extract/attached_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/glossary_builder.h"
#include "testing/test_util.h"

namespace glossmill {
namespace {

using testing::AttachmentPayload;
using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

struct OutcomeCase {
  std::string payload;
  std::string name;     // the outcome's name, and the file when written
  std::string content;  // of the file written
  const char* refusal;  // null when written
};

TEST(SaveAttachedFile, ReportsWhatItDid) {
  const std::vector<std::string> reserved = {"in.bgl", "in.bgl.TXT"};
  const OutcomeCase cases[] = {
      {AttachmentPayload("a/b:c*.png", "abc"), "abc.png", "abc", nullptr},
      {AttachmentPayload("empty.bin", ""), "empty.bin", "", nullptr},
      // A name cut short is made of the bytes that exist.
      {std::string("\x0A"
                   "ab",
                   3),
       "ab", "", nullptr},
      {"", "", "", "no character of its name may stand in a file name"},
      {AttachmentPayload("\x80/\xFF", "x"), "", "",
       "no character of its name may stand in a file name"},
      {AttachmentPayload("../x", "x"), "..x", "",
       "a name starting with '.' would be hidden"},
      {AttachmentPayload("in.bgl", "x"), "in.bgl", "",
       "it is the glossary's own name or an output's"},
      {AttachmentPayload("in.bgl/.TXT", "x"), "in.bgl.TXT", "",
       "it is the glossary's own name or an output's"},
      // Names are compared whole and case-sensitively.
      {AttachmentPayload("in.bgl.txt", "y"), "in.bgl.txt", "y", nullptr},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    CreatedFiles created;
    const AttachedFileOutcome outcome =
        SaveAttachedFile(c.payload, dir.path() + "/", reserved, created);
    EXPECT_EQ(outcome.name, c.name);
    EXPECT_EQ(outcome.written, c.refusal == nullptr);
    if (c.refusal == nullptr) {
      EXPECT_EQ(outcome.refusal, nullptr);
      EXPECT_EQ(ReadFile(dir.File(c.name)), c.content);
    } else {
      ASSERT_NE(outcome.refusal, nullptr);
      EXPECT_STREQ(outcome.refusal, c.refusal);
      EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{});
    }
  }
}

TEST(SaveAttachedFile, RefusesWhatIsNoRegularFile) {
  const TempDir dir;
  ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0777), 0);
  CreatedFiles created;
  const AttachedFileOutcome outcome = SaveAttachedFile(
      AttachmentPayload("folder", "data"), dir.path() + "/", {}, created);
  EXPECT_FALSE(outcome.written);
  EXPECT_STREQ(outcome.refusal,
               "something that is not a regular file stands there");
  EXPECT_EQ(ListDir(dir.File("folder")), std::vector<std::string>{});
}

// What the user does to the file under the name between two attachments.
enum class Meanwhile { Nothing, NewFile, Link };

struct StepCase {
  Meanwhile meanwhile;
  const char* put_there;  // the new file's content, or the link target's
  const char* content;    // of the attachment
  bool written;
  bool kept;
  const char* refusal;  // null when written or kept
  const char* after;    // under the name, or in the link's target
};

// One name, attachment after attachment: the file the function created is
// replaced by the next; once the user has put a file of their own there,
// it is kept when it holds the content and refused otherwise, and a link
// is never written through.
TEST(SaveAttachedFile, ReplacesOnlyTheFileItCreated) {
  const char* different = "a different file of that name is there already";
  const StepCase steps[] = {
      {Meanwhile::Nothing, "", "first, longer", true, false, nullptr,
       "first, longer"},
      {Meanwhile::Nothing, "", "second", true, false, nullptr, "second"},
      {Meanwhile::NewFile, "the user's", "third", false, false, different,
       "the user's"},
      {Meanwhile::Nothing, "", "the user's", false, true, nullptr,
       "the user's"},
      {Meanwhile::Nothing, "", "fourth", false, false, different, "the user's"},
      {Meanwhile::Link, "precious", "fifth", false, false,
       "something that is not a regular file stands there", "precious"},
  };
  const TempDir dir;
  const TempDir outside;
  const std::string path = dir.File("a.bin");
  const std::string target = outside.File("target");
  CreatedFiles created;
  int number = 0;
  for (const StepCase& step : steps) {
    SCOPED_TRACE(++number);
    if (step.meanwhile == Meanwhile::NewFile) {
      ASSERT_EQ(unlink(path.c_str()), 0);
      WriteFile(path, step.put_there);
    } else if (step.meanwhile == Meanwhile::Link) {
      ASSERT_EQ(unlink(path.c_str()), 0);
      WriteFile(target, step.put_there);
      ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    }
    const AttachedFileOutcome outcome =
        SaveAttachedFile(AttachmentPayload("a.bin", step.content),
                         dir.path() + "/", {}, created);
    EXPECT_EQ(outcome.written, step.written);
    EXPECT_EQ(outcome.kept, step.kept);
    if (step.refusal == nullptr) {
      EXPECT_EQ(outcome.refusal, nullptr);
    } else {
      EXPECT_STREQ(outcome.refusal, step.refusal);
    }
    EXPECT_EQ(ReadFile(step.meanwhile == Meanwhile::Link ? target : path),
              step.after);
  }
  struct stat info;
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"a.bin"});
  EXPECT_EQ(ListDir(outside.path()), std::vector<std::string>{"target"});
  // Only the name it created is noted.
  EXPECT_EQ(created.size(), 1u);
  EXPECT_EQ(created.count("a.bin"), 1u);
}

// A file the user cannot read is not compared, and not written either.
TEST(SaveAttachedFile, RefusesAFileItCannotRead) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads files of any mode";
  const TempDir dir;
  WriteFile(dir.File("secret"), "the user's");
  ASSERT_EQ(chmod(dir.File("secret").c_str(), 0), 0);
  CreatedFiles created;
  const AttachedFileOutcome outcome = SaveAttachedFile(
      AttachmentPayload("secret", "the user's"), dir.path() + "/", {}, created);
  EXPECT_FALSE(outcome.written);
  EXPECT_FALSE(outcome.kept);
  EXPECT_STREQ(outcome.refusal,
               "a file of that name is there already and cannot be read");
  ASSERT_EQ(chmod(dir.File("secret").c_str(), 0600), 0);
  EXPECT_EQ(ReadFile(dir.File("secret")), "the user's");
}

}  // namespace
}  // namespace glossmill
