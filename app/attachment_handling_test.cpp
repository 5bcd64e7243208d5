// The run's handling of attached-file blocks: where they are written, what
// is refused, and how they are counted and shown.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/run_state.h"
#include "app/unpack_run.h"
#include "base/errors.h"
#include "base/unique_fd.h"
#include "testing/glossary_builder.h"
#include "testing/test_util.h"
#include "testing/unpack/fake_view.h"
#include "testing/walk_examples.h"

namespace glossmill {
namespace {

using testing::AttachmentPayload;
using testing::FileExists;
using testing::FileSizeLimit;
using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A run whose input lies in a temporary directory, so attachments are
// written beside it.
class AttachedFileTest : public ::testing::Test {
 protected:
  AttachedFileTest() : run_(view_) { run_.InputPath = dir_.File("in.bgl"); }

  // Hands the run an attached-file block of this payload.
  void Save(const std::string& payload) {
    HandleBlock(run_, testing::BlockStep(kCodeFile22, payload));
  }

  // Every entry of the input directory.
  std::vector<std::string> Files() { return ListDir(dir_.path()); }

  TempDir dir_;
  FakeView view_;
  UnpackRun run_;
};

TEST_F(AttachedFileTest, WritesTheContentUnderTheName) {
  const std::string content(100, '\xAB');
  Save(AttachmentPayload("pic.gif", content));
  EXPECT_EQ(ReadFile(dir_.File("pic.gif")), content);
  EXPECT_EQ(run_.AttachedFileCount, 1);
  EXPECT_EQ(view_.labels[Label::Label2], "Find attached files: 1");
}

struct NameCase {
  std::string name;   // as the block carries it
  std::string saved;  // the file written beside the input
};

TEST_F(AttachedFileTest, FiltersTheNameToTheSafeBytes) {
  const NameCase cases[] = {
      {"a/b:c*.png", "abc.png"},
      {"[1].jpg", "1.jpg"},
      {"na\xE9me\x80\xFF.txt", "name.txt"},
      {"/etc/x", "etcx"},  // stays in the input directory
      {"a\\b", "ab"},
      {"<>?|^`~\"q", "\"q"},
      {"sp ace\t\x7F.bin", "sp ace.bin"},
      {"{x}$!#%&'()+,-;=@_", "{x}$!#%&'()+,-;=@_"},
  };
  for (const NameCase& c : cases) {
    Save(AttachmentPayload(c.name, "content of " + c.saved));
    EXPECT_EQ(ReadFile(dir_.File(c.saved)), "content of " + c.saved) << c.name;
  }
  EXPECT_EQ(Files().size(), std::size(cases));
  EXPECT_EQ(run_.AttachedFileCount, static_cast<int32_t>(std::size(cases)));
}

// Blocks that write no file but are still counted.
TEST_F(AttachedFileTest, NamesThatWriteNothingAreCounted) {
  // The input lies one folder down, so a way out of its folder would show.
  const std::string input_dir = dir_.File("inner");
  ASSERT_EQ(mkdir(input_dir.c_str(), 0777), 0);
  run_.InputPath = input_dir + "/in.bgl";
  WriteFile(run_.InputPath, "the input");
  const std::string refused_names[] = {
      "",              // no name
      "/\\:*?<>|",     // nothing left after the filter
      "\x80\x81\xFF",  // only refused bytes
      ".",             // the directory itself
      "..",            // its parent
      "../x",          // filters to "..x", a hidden name
      ".profile",      // hidden files are never planted
      ".bashrc",
      "in.bgl",      // the input itself
      "in.bgl.TXT",  // the run's own outputs
      "in.bgl.LOG",
      "in.bgl.MEMO.LOG",
      "in.bgl.dat",
      "in.bgl/.TXT",  // filters to an output's name
  };
  int count = 0;
  for (const std::string& name : refused_names) {
    Save(AttachmentPayload(name, "planted"));
    ++count;
    EXPECT_EQ(run_.AttachedFileCount, count) << name;
    EXPECT_EQ(view_.labels[Label::Label2],
              "Find attached files: " + std::to_string(count));
  }
  EXPECT_EQ(ListDir(input_dir), std::vector<std::string>{"in.bgl"});
  EXPECT_EQ(ReadFile(run_.InputPath), "the input");
  EXPECT_EQ(Files(), std::vector<std::string>{"inner"});
}

TEST_F(AttachedFileTest, OwnNamesOfAnotherInputAreOrdinaryNames) {
  Save(AttachmentPayload("other.bgl.TXT", "x"));
  Save(AttachmentPayload("in.bgl.txt", "y"));  // names are case-sensitive
  Save(AttachmentPayload("in.bgl.TXT.bak", "z"));
  EXPECT_EQ(Files(), (std::vector<std::string>{"in.bgl.TXT.bak", "in.bgl.txt",
                                               "other.bgl.TXT"}));
}

TEST_F(AttachedFileTest, EmptyOrMissingContentGivesAnEmptyFile) {
  Save(AttachmentPayload("empty.bin", ""));
  EXPECT_TRUE(FileExists(dir_.File("empty.bin")));
  EXPECT_EQ(ReadFile(dir_.File("empty.bin")), "");
}

TEST_F(AttachedFileTest, NameCutShortUsesTheBytesThatExist) {
  Save(
      std::string("\x0A"
                  "ab",
                  3));
  EXPECT_EQ(ReadFile(dir_.File("ab")), "");
  Save("");  // not even a length byte: no name
  EXPECT_EQ(Files(), std::vector<std::string>{"ab"});
  EXPECT_EQ(run_.AttachedFileCount, 2);
}

TEST_F(AttachedFileTest, LaterBlockReplacesTheFileAnEarlierOneWrote) {
  Save(AttachmentPayload("pic.gif", std::string(500, 'o')));  // longer
  Save(AttachmentPayload("pic?.gif", "second"));  // filters to pic.gif
  EXPECT_EQ(ReadFile(dir_.File("pic.gif")), "second");
  EXPECT_EQ(view_.labels[Label::Label2], "Find attached files: 2");
}

// Files that were there before the run are never written: the same bytes
// are no refusal, other bytes are; both blocks are counted.
TEST_F(AttachedFileTest, FilesThereBeforeAreCountedAndOnlyOthersNoted) {
  WriteFile(dir_.File("same.css"), "body {}");
  WriteFile(dir_.File("thesis.odt"), "the user's thesis");
  Save(AttachmentPayload("same.css", "body {}"));
  Save(AttachmentPayload("thesis.odt", "planted"));
  EXPECT_EQ(ReadFile(dir_.File("same.css")), "body {}");
  EXPECT_EQ(ReadFile(dir_.File("thesis.odt")), "the user's thesis");
  EXPECT_EQ(run_.AttachedFileCount, 2);
  EXPECT_EQ(view_.labels[Label::Label2], "Find attached files: 2");
  EXPECT_EQ(run_.RefusedAttachmentCount, 1);
  EXPECT_EQ(run_.RefusedAttachments,
            std::vector<std::string>{
                "attached file \"thesis.odt\" not written: a different file "
                "of that name is there already"});
  EXPECT_EQ(run_.CreatedAttachedFiles.size(), 0u);
}

TEST_F(AttachedFileTest, SymbolicLinkIsNotFollowed) {
  TempDir outside;
  const std::string target = outside.File("target");
  WriteFile(target, "precious");
  ASSERT_EQ(symlink(target.c_str(), dir_.File("link.txt").c_str()), 0);
  // A dangling link would be created through, too.
  ASSERT_EQ(symlink(outside.File("new").c_str(), dir_.File("new").c_str()), 0);

  Save(AttachmentPayload("link.txt", "overwritten"));
  Save(AttachmentPayload("new", "created"));

  EXPECT_EQ(ReadFile(target), "precious");
  EXPECT_FALSE(FileExists(outside.File("new")));
  struct stat info;
  ASSERT_EQ(lstat(dir_.File("link.txt").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(run_.AttachedFileCount, 2);
}

TEST_F(AttachedFileTest, FifoNeverBlocksAndIsNotWritten) {
  ASSERT_EQ(mkfifo(dir_.File("pipe").c_str(), 0666), 0);
  Save(AttachmentPayload("pipe", "data"));  // no reader: refused at once

  // With a reader the open succeeds, but nothing is written to the pipe.
  UniqueFd reader(open(dir_.File("pipe").c_str(), O_RDONLY | O_NONBLOCK));
  ASSERT_TRUE(reader);
  Save(AttachmentPayload("pipe", "data"));
  char byte;
  EXPECT_LE(read(reader.get(), &byte, 1), 0);

  struct stat info;
  ASSERT_EQ(lstat(dir_.File("pipe").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(run_.AttachedFileCount, 2);
}

TEST_F(AttachedFileTest, DirectoryAndSocketAreLeftAlone) {
  ASSERT_EQ(mkdir(dir_.File("folder").c_str(), 0777), 0);
  UniqueFd sock(socket(AF_UNIX, SOCK_STREAM, 0));
  ASSERT_TRUE(sock);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir_.File("sock");
  ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size());
  ASSERT_EQ(
      bind(sock.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)),
      0);

  Save(AttachmentPayload("folder", "data"));
  Save(AttachmentPayload("sock", "data"));

  EXPECT_EQ(ListDir(dir_.File("folder")), std::vector<std::string>{});
  EXPECT_EQ(run_.AttachedFileCount, 2);
}

TEST_F(AttachedFileTest, CreateFailureEndsUncounted) {
  run_.InputPath = dir_.File("missing/in.bgl");  // no such directory
  try {
    Save(AttachmentPayload("pic.gif", "x"));
    ADD_FAILURE() << "no error";
  } catch (const EFileError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot create file \"" +
                                             dir_.File("missing/pic.gif") +
                                             "\". No such file or directory");
  }
  EXPECT_EQ(run_.AttachedFileCount, 0);
  EXPECT_EQ(view_.labels.count(Label::Label2), 0u);
}

TEST_F(AttachedFileTest, WriteFailureEndsUncounted) {
  std::string message;
  {
    FileSizeLimit limit(10);
    try {
      Save(AttachmentPayload("big.bin", std::string(100, 'x')));
    } catch (const EFileError& error) {
      message = error.what();
    }
  }

  EXPECT_EQ(message, "Cannot write file \"" + dir_.File("big.bin") +
                         "\". File too large");
  EXPECT_EQ(run_.AttachedFileCount, 0);
  EXPECT_EQ(view_.labels.count(Label::Label2), 0u);
}

TEST_F(AttachedFileTest, InputWithoutADirectoryWritesBesideIt) {
  // An input path without '/' names a file of the working directory, and
  // so do its attachments.
  const std::string old_dir = std::filesystem::current_path();
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  run_.InputPath = "in.bgl";
  Save(AttachmentPayload("here.bin", "x"));
  ASSERT_EQ(chdir(old_dir.c_str()), 0);
  EXPECT_EQ(ReadFile(dir_.File("here.bin")), "x");
}

}  // namespace
}  // namespace glossmill
