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

TEST(IsFileNameChar, AcceptsExactlyThe82Bytes) {
  const std::string accepted =
      " !\"#$%&'()+,-.;=@_{}"
      "0123456789"
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
      "abcdefghijklmnopqrstuvwxyz";
  ASSERT_EQ(accepted.size(), 82u);
  for (int byte = 0; byte < 256; ++byte) {
    const bool expected =
        accepted.find(static_cast<char>(byte)) != std::string::npos;
    EXPECT_EQ(IsFileNameChar(static_cast<uint8_t>(byte)), expected) << byte;
  }
}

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
    const AttachedFileOutcome outcome =
        SaveAttachedFile(c.payload, dir.path() + "/", reserved);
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
  const AttachedFileOutcome outcome = SaveAttachedFile(
      AttachmentPayload("folder", "data"), dir.path() + "/", {});
  EXPECT_FALSE(outcome.written);
  EXPECT_STREQ(outcome.refusal,
               "something that is not a regular file stands there");
  EXPECT_EQ(ListDir(dir.File("folder")), std::vector<std::string>{});
}

}  // namespace
}  // namespace glossmill
