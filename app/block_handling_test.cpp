// The run's walk step by step (HandleNextBlock): what it logs, writes,
// saves and counts for each block, and when it reads the options.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "app/run_state.h"
#include "app/unpack_run.h"
#include "base/errors.h"
#include "testing/glossary_builder.h"
#include "testing/test_util.h"
#include "testing/unpack/fake_view.h"
#include "testing/walk_examples.h"

namespace glossmill {
namespace {

using testing::Lines;

using testing::AttachmentPayload;
using testing::Block;
using testing::EntryPayload;
using testing::ExampleData;
using testing::FileExists;
using testing::kFirstLevel;
using testing::kPossibleEnd;
using testing::kSecondLevel;
using testing::ReadFile;
using testing::TempDir;

// A run over data held in memory, its outputs in a temporary directory,
// walked as the run loop walks: step after step while HandleNextBlock returns
// true and the position lies before the end. Every case runs twice: over
// complete data, and over data that arrive only as far as they are read
// (the walk must then see exactly what it sees over complete data).
class WalkerTest : public ::testing::TestWithParam<bool> {
 protected:
  WalkerTest() : run_(view_) {
    run_.InputPath = dir_.File("in.bgl");
    run_.DictionaryText.Open(run_.InputPath + ".TXT");
  }

  void SetData(const std::string& bytes, int32_t start = 1) {
    run_.BglData.Release();
    if (GetParam()) {
      testing::FillOnDemand(run_.BglData, bytes);
    } else {
      run_.BglData.WriteExact(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    run_.BglData.SetPosition(start);
  }

  void OpenBlockLog() {
    view_.options[Option::CheckBoxCreateLog] = true;
    run_.BlockLog.Open(run_.InputPath + ".LOG");
  }

  // Walks to the end; returns whether the end test (false) ended it.
  bool WalkToTheEnd() {
    for (;;) {
      if (!HandleNextBlock(run_)) return true;
      const int32_t position = run_.BglData.Position();
      if (position >= 0 && !run_.BglData.HasByteAt(position)) return false;
    }
  }

  std::vector<std::string> BlockLogLines() {
    run_.BlockLog.Close();
    return Lines(ReadFile(run_.InputPath + ".LOG"));
  }

  std::string DictionaryText() {
    run_.DictionaryText.Close();
    return ReadFile(run_.InputPath + ".TXT");
  }

  TempDir dir_;
  FakeView view_;
  UnpackRun run_;
};

TEST_P(WalkerTest, NormalEndHandlesEveryBlockButTheLast) {
  OpenBlockLog();
  SetData(ExampleData());

  EXPECT_TRUE(WalkToTheEnd());

  EXPECT_EQ(view_.log, std::vector<std::string>{});  // no error line
  EXPECT_EQ(BlockLogLines(), (std::vector<std::string>{
                                 "PointRead: 12 Size: 02 Absolute Pos: 02",
                                 "PointRead: 01 Size: 03 Absolute Pos: 07",
                                 "PointRead: 01 Size: 03 Absolute Pos: 0C"}));
  // A is an attachment, B and C entries; D ends the walk at its payload.
  EXPECT_EQ(run_.AttachedFileCount, 1);
  EXPECT_EQ(run_.DefinitionCount, 2);
  EXPECT_EQ(run_.BglData.Position(), 0x12);
  // B and C are cut short: term length 'a' (97) and 'd' (100) with two
  // bytes left, so the terms are "bc" and "ef" and nothing else.
  EXPECT_EQ(DictionaryText(), "bc\r\n\r\n\r\nef\r\n\r\n\r\n");
  // A's name length is 'h' (104) with one byte left: the file is "d".
  EXPECT_EQ(ReadFile(dir_.File("d")), "");
}

TEST_P(WalkerTest, BytesAfterTheLastBlockLogEveryRejectedPosition) {
  OpenBlockLog();
  SetData(ExampleData() + std::string("\x03\x00", 2));

  EXPECT_FALSE(WalkToTheEnd());  // the position reached the end

  EXPECT_EQ(view_.log,
            (std::vector<std::string>{
                "",
                kSecondLevel,
                " -> Current ReadPoint: 01 Current Position0B",
                " -> Next ReadPoint: 03 Current Position15",
                "ERROR ->>> Current ReadPoint INVALID: 66 - AbsPos: 0F",
                "",
                kFirstLevel,
                " -> Current ReadPoint: 01 Current Position10",
                " -> Next ReadPoint: 03 Current Position15",
                "ERROR ->>> Current ReadPoint INVALID: 69 - AbsPos: 14",
                kPossibleEnd,
                "ERROR ->>> Current ReadPoint INVALID: 03 - AbsPos: 15",
                "ERROR ->>> Current ReadPoint INVALID: 00 - AbsPos: 16",
            }));
  EXPECT_EQ(BlockLogLines(), (std::vector<std::string>{
                                 "PointRead: 12 Size: 02 Absolute Pos: 02",
                                 "PointRead: 01 Size: 03 Absolute Pos: 07"}));
  EXPECT_EQ(run_.DefinitionCount, 1);
  EXPECT_EQ(run_.BglData.Position(), 0x17);
}

TEST_P(WalkerTest, WalkStartingOneBlockBeforeTheLastFailsItsSecondLevel) {
  // SecondReadPoint still holds the 0 of the run's start.
  SetData(ExampleData(), 0x0B);
  run_.WalkState.NextReadPoint = 0x01;
  EXPECT_TRUE(HandleNextBlock(run_));
  EXPECT_EQ(view_.log, (std::vector<std::string>{
                           "", kSecondLevel,
                           " -> Current ReadPoint: 01 Current Position0B",
                           // No byte at 15: one before the position sought.
                           " -> Next ReadPoint: 00 Current Position14"}));
  EXPECT_EQ(run_.BglData.Position(), 0x0F);  // payload start + 2
}

TEST_P(WalkerTest, EmptyBlockHandsAnEmptyPayload) {
  // The first entry fills the payload buffer; the empty block after it
  // must not see any of it.
  const std::string data =
      "F" + Block(0x01, EntryPayload("one", "first")) + Block(0x01, "") +
      Block(0x01, EntryPayload("two", "second")) + Block(0x01, "end");
  SetData(data);
  ASSERT_TRUE(HandleNextBlock(run_));
  const int32_t empty_block = run_.BglData.Position();
  ASSERT_TRUE(HandleNextBlock(run_));
  EXPECT_EQ(run_.BglData.Position(), empty_block + 2);  // after its length
  EXPECT_EQ(run_.Step.payload.size(), 0u);
  EXPECT_TRUE(WalkToTheEnd());
  EXPECT_EQ(run_.DefinitionCount, 3);
  EXPECT_EQ(DictionaryText(),
            "one\r\nfirst\r\n\r\n"
            "\r\n\r\n\r\n"
            "two\r\nsecond\r\n\r\n");
}

TEST_P(WalkerTest, AttachmentWithTheOptionOffIsLoggedButNotSaved) {
  OpenBlockLog();
  view_.options[Option::CheckBoxSaveAttachedFiles] = false;
  SetData("F" + Block(0x02, AttachmentPayload("pic.gif", "GIF")) +
          Block(0x01, EntryPayload("a", "b")) + Block(0x01, "end"));
  EXPECT_TRUE(WalkToTheEnd());
  EXPECT_FALSE(FileExists(dir_.File("pic.gif")));
  EXPECT_EQ(run_.AttachedFileCount, 0);
  EXPECT_EQ(view_.labels.count(Label::Label2), 0u);
  EXPECT_EQ(run_.DefinitionCount, 1);
  EXPECT_EQ(BlockLogLines(), (std::vector<std::string>{
                                 "PointRead: 02 Size: 0B Absolute Pos: 02",
                                 "PointRead: 01 Size: 05 Absolute Pos: 0F"}));
}

TEST_P(WalkerTest, AttachmentOptionIsReadForEveryBlock) {
  SetData("F" + Block(0x12, AttachmentPayload("one.bin", "1")) +
          Block(0x22, AttachmentPayload("two.bin", "2")) +
          Block(0x01, EntryPayload("a", "b")) + Block(0x01, "end"));
  ASSERT_TRUE(HandleNextBlock(run_));
  view_.options[Option::CheckBoxSaveAttachedFiles] = false;
  EXPECT_TRUE(WalkToTheEnd());
  EXPECT_EQ(ReadFile(dir_.File("one.bin")), "1");
  EXPECT_FALSE(FileExists(dir_.File("two.bin")));
  EXPECT_EQ(run_.AttachedFileCount, 1);
}

TEST_P(WalkerTest, ClearingCreateLogStopsTheLinesButKeepsTheLogOpen) {
  OpenBlockLog();
  SetData(ExampleData());
  ASSERT_TRUE(HandleNextBlock(run_));
  view_.options[Option::CheckBoxCreateLog] = false;
  EXPECT_TRUE(WalkToTheEnd());
  EXPECT_TRUE(run_.BlockLog.IsOpen());
  EXPECT_EQ(run_.DefinitionCount, 2);  // the blocks are still handled
  EXPECT_EQ(
      BlockLogLines(),
      (std::vector<std::string>{"PointRead: 12 Size: 02 Absolute Pos: 02"}));
}

TEST_P(WalkerTest, TickingCreateLogWithoutAnOpenLogWritesNothing) {
  view_.options[Option::CheckBoxCreateLog] = true;
  SetData(ExampleData());
  EXPECT_TRUE(WalkToTheEnd());
  EXPECT_FALSE(run_.BlockLog.IsOpen());
  EXPECT_FALSE(FileExists(run_.InputPath + ".LOG"));
  EXPECT_EQ(run_.DefinitionCount, 2);
}

TEST_P(WalkerTest, PossibleEndLineComesBeforeTheInvalidLine) {
  SetData(std::string("F\x03\x03", 3));
  EXPECT_FALSE(WalkToTheEnd());
  EXPECT_EQ(
      view_.log,
      (std::vector<std::string>{
          kPossibleEnd, "ERROR ->>> Current ReadPoint INVALID: 03 - AbsPos: 01",
          kPossibleEnd,
          "ERROR ->>> Current ReadPoint INVALID: 03 - AbsPos: 02"}));
  EXPECT_EQ(run_.BglData.Position(), 3);
}

TEST_P(WalkerTest, InvalidCodeMovesOneByte) {
  SetData(std::string("F\x46\xFF\x01", 4));
  ASSERT_TRUE(HandleNextBlock(run_));
  EXPECT_EQ(run_.BglData.Position(), 2);
  ASSERT_TRUE(HandleNextBlock(run_));
  EXPECT_EQ(view_.log,
            (std::vector<std::string>{
                "ERROR ->>> Current ReadPoint INVALID: 46 - AbsPos: 01",
                "ERROR ->>> Current ReadPoint INVALID: FF - AbsPos: 02"}));
  EXPECT_EQ(run_.BglData.Position(), 3);
}

TEST_P(WalkerTest, BlockReachingTheEndIsNeverHandled) {
  // Look-ahead codes that pass are already held, yet a payload ending
  // exactly at the end of the data ends the walk unhandled.
  run_.WalkState = {0x01, 0x01};
  SetData("F" + Block(0x01, EntryPayload("x", "y")));
  EXPECT_FALSE(HandleNextBlock(run_));
  EXPECT_EQ(run_.DefinitionCount, 0);
  EXPECT_EQ(run_.BglData.Position(), 3);  // the payload start
  EXPECT_EQ(view_.log, std::vector<std::string>{});
}

TEST_P(WalkerTest, LengthRunningFarPastTheEndIsAFirstLevelFailure) {
  // The largest three-byte length; the look-ahead lies far past the end.
  SetData(std::string("F\x22\xFF\xFF\xFF\x00", 6));
  ASSERT_TRUE(HandleNextBlock(run_));
  EXPECT_EQ(view_.log,
            (std::vector<std::string>{
                "", kFirstLevel, " -> Current ReadPoint: 22 Current Position01",
                // No byte was read: one before the position sought.
                " -> Next ReadPoint: 00 Current Position1000003"}));
  EXPECT_EQ(run_.BglData.Position(), 5 + 2);
}

TEST_P(WalkerTest, InvalidStepFarPastTheEndStillAdvances) {
  // Positions far beyond the end still advance by a byte.
  SetData("F", ByteStream::kMaxSize - 1);
  ASSERT_TRUE(HandleNextBlock(run_));
  EXPECT_EQ(run_.BglData.Position(), ByteStream::kMaxSize);
  EXPECT_EQ(view_.log.back(),
            "ERROR ->>> Current ReadPoint INVALID: 00 - AbsPos: 7FFFFFFE");
}

// Entries as the run writes and counts them.
class EntryRun {
 public:
  EntryRun() : run_(view_) {
    run_.InputPath = dir_.File("in.bgl");
    run_.DictionaryText.Open(run_.InputPath + ".TXT");
  }

  void SetOptions(bool dollar, bool inside, bool outside) {
    view_.options[Option::CheckBoxRemoveDollarFromTerm] = dollar;
    view_.options[Option::CheckBoxExtraTermInsideDefinition] = inside;
    view_.options[Option::CheckBoxExtraTermOutsideDefinition] = outside;
  }

  // Hands the run an entry block of this payload.
  void Decode(const std::string& payload) {
    HandleBlock(run_, testing::BlockStep(kCodeEntry01, payload));
  }

  std::string Text() {
    run_.DictionaryText.Close();
    return ReadFile(run_.InputPath + ".TXT");
  }

  UnpackRun& run() { return run_; }
  FakeView& view() { return view_; }

 private:
  TempDir dir_;
  FakeView view_;
  UnpackRun run_;
};

TEST(EntryHandling, EveryEntryIsWrittenCountedAndShown) {
  const std::string payloads[] = {
      EntryPayload("apple$1$", "d"), EntryPayload("T", "d", {"x"}),
      std::string(),  // empty payload
      std::string("\x0A"
                  "abc"),  // cut short
  };
  for (const std::string& payload : payloads) {
    EntryRun entry;
    entry.Decode(payload);
    EXPECT_EQ(entry.run().DefinitionCount, 1);
    EXPECT_EQ(entry.view().labels[Label::Label1], "Find definition: 1");
  }
}

TEST(EntryHandling, WritesHeadlineDefinitionAndAnEmptyLine) {
  EntryRun entry;
  entry.Decode(EntryPayload("apple$1$", "d", {"x$2$"}));
  EXPECT_EQ(entry.Text(), "apple | x | \r\nd\r\n\r\n");
}

TEST(EntryHandling, Label1CountsTheEntriesOfTheRun) {
  EntryRun entry;
  for (int i = 0; i < 3; ++i) entry.Decode(EntryPayload("t", "d"));
  EXPECT_EQ(entry.view().labels[Label::Label1], "Find definition: 3");
  EXPECT_EQ(entry.run().DefinitionCount, 3);
}

TEST(EntryHandling, OptionsAreReadForEveryEntry) {
  EntryRun entry;
  const std::string payload = EntryPayload("a$1$", "d", {"x"});
  entry.Decode(payload);
  entry.SetOptions(false, false, true);
  entry.Decode(payload);
  entry.SetOptions(true, false, false);
  entry.Decode(payload);
  EXPECT_EQ(entry.Text(),
            "a | x | \r\nd\r\n\r\n"
            "a$1$ | x | \r\nd\r\n\r\n"
            "a\r\nd\r\n\r\n");
  // Each entry reads the three options, in the order decoding needs them.
  const std::vector<Option> per_entry = {
      Option::CheckBoxRemoveDollarFromTerm,
      Option::CheckBoxExtraTermInsideDefinition,
      Option::CheckBoxExtraTermOutsideDefinition};
  std::vector<Option> expected;
  for (int i = 0; i < 3; ++i) {
    expected.insert(expected.end(), per_entry.begin(), per_entry.end());
  }
  EXPECT_EQ(entry.view().option_reads, expected);
}

// A write that the system refuses propagates, and the entry is not
// counted. The text output buffers its lines, so the failure shows on the
// line that fills the buffer: a definition of 65535 bytes.
TEST(EntryHandling, FailedWritePropagatesUncounted) {
  EntryRun entry;
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  limit.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

  bool thrown = false;
  try {
    entry.Decode(EntryPayload("t", std::string(65535, 'x')));
  } catch (const EFileError& error) {
    thrown = true;
    EXPECT_EQ(std::string(error.what()), "Cannot write file \"" +
                                             entry.run().InputPath +
                                             ".TXT\". File too large");
  }
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);

  EXPECT_TRUE(thrown);
  EXPECT_EQ(entry.run().DefinitionCount, 0);
  EXPECT_EQ(entry.view().labels.count(Label::Label1), 0u);
}

INSTANTIATE_TEST_SUITE_P(Data, WalkerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Arriving" : "Complete";
                         });

}  // namespace
}  // namespace glossmill
