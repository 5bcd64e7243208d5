#include "app/unpack_run.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/hex_text.h"
#include "testing/glossary_builder.h"
#include "testing/step_pacer.h"
#include "testing/test_util.h"
#include "testing/unpack/fake_view.h"

namespace glossmill {
namespace {

using testing::FileSizeLimit;
using testing::Lines;

using testing::AttachmentPayload;
using testing::BglFile;
using testing::BglFileWithBlocks;
using testing::Block;
using testing::EntryPayload;
using testing::FileExists;
using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr char kSearchLine[] = "searching begin of the file ...";

// True when no run holds the text output at `path` open: a second open
// fails while the lock of an open one is held.
bool IsReleased(const std::string& path) {
  TextOutput probe;
  try {
    probe.Open(path);
  } catch (const EFileError&) {
    return false;
  }
  return true;
}

// A BGL file in a temporary directory and a view that picks it.
class UnpackRunTest : public ::testing::Test {
 protected:
  UnpackRunTest() : input_(dir_.File("words.bgl")) { view_.pick = input_; }

  void WriteInput(const std::string& blocks) {
    WriteFile(input_, BglFileWithBlocks(blocks));
  }

  // Performs one run with a new UnpackRun, as the front ends do.
  RunOutcome Run() {
    UnpackRun run(view_);
    return PerformUnpackRun(run);
  }

  std::string Output(const char* suffix) { return ReadFile(input_ + suffix); }

  TempDir dir_;
  const std::string input_;
  FakeView view_;
};

// A small glossary: an attachment, two entries and the last block, which
// ends the walk unhandled.
std::string SmallGlossary() {
  return Block(0x12, AttachmentPayload("pic.gif", "GIF89a")) +
         Block(0x01, EntryPayload("apple$1$", "a fruit", {"apples"})) +
         Block(0x11, EntryPayload("pear", "another\x14\x02\x05", {})) +
         Block(0x01, EntryPayload("last", "never handled"));
}

TEST_F(UnpackRunTest, WholeRunWritesEveryOutput) {
  view_.options[Option::CheckBoxCreateLog] = true;
  const std::string blocks = SmallGlossary();
  WriteInput(blocks);
  const int32_t data_size = static_cast<int32_t>(blocks.size()) + 1;  // "F"
  const int32_t last_block =
      data_size -
      static_cast<int32_t>(
          Block(0x01, EntryPayload("last", "never handled")).size());

  UnpackRun run(view_);
  EXPECT_EQ(PerformUnpackRun(run), RunOutcome::Summary);

  const std::vector<std::string> expected_log = {
      "Unzip file ... words.bgl",
      "Parsing definition ...",
      kSearchLine,
      "Find: 4612 -> AbsPos: 00 -> NextFind:01",
      "Wait... saving file ... words.bgl.txt",
      "2 definition find",
      "Done...",
  };
  EXPECT_EQ(view_.log, expected_log);
  EXPECT_EQ(view_.clears, 1);
  EXPECT_EQ(view_.messages, std::vector<std::string>{});

  EXPECT_EQ(Output(".TXT"),
            "apple | apples | \r\na fruit\r\n\r\n"
            "pear\r\nanother\r\n\r\n");
  EXPECT_EQ(
      Lines(Output(".LOG")),
      (std::vector<std::string>{"PointRead: 12 Size: 0E Absolute Pos: 02",
                                "PointRead: 01 Size: 19 Absolute Pos: 13",
                                "PointRead: 11 Size: 11 Absolute Pos: 2E"}));
  // The copy of the on-screen log ends with the summary.
  EXPECT_EQ(Lines(Output(".MEMO.LOG")), expected_log);
  EXPECT_EQ(ReadFile(dir_.File("pic.gif")), "GIF89a");
  EXPECT_FALSE(FileExists(input_ + ".dat"));

  EXPECT_EQ(view_.progress_max, data_size);
  EXPECT_EQ(view_.labels[Label::Label3],
            "File Size Total: " + std::to_string(data_size));
  // The last block ended the walk: the progress stays on its code.
  EXPECT_EQ(view_.progress_position, last_block);
  EXPECT_EQ(view_.labels[Label::Label4],
            "File Current Position: " + std::to_string(last_block));
  EXPECT_EQ(view_.labels[Label::Label1], "Find definition: 2");
  EXPECT_EQ(view_.labels[Label::Label2], "Find attached files: 1");
  EXPECT_EQ(view_.pumps, 4);  // three blocks handled, the last one met

  EXPECT_EQ(run.DefinitionCount, 2);
  EXPECT_EQ(run.AttachedFileCount, 1);
  EXPECT_EQ(run.BglData.Size(), 0);  // released
  EXPECT_FALSE(run.DictionaryText.IsOpen());
  EXPECT_FALSE(run.BlockLog.IsOpen());
}

TEST_F(UnpackRunTest, SaveZipKeepsTheDecompressedData) {
  view_.options[Option::CheckBoxSaveZip] = true;
  WriteInput(SmallGlossary());
  EXPECT_EQ(Run(), RunOutcome::Summary);
  EXPECT_EQ(Output(".dat"), "F" + SmallGlossary());
  EXPECT_FALSE(FileExists(input_ + ".LOG"));
  EXPECT_FALSE(FileExists(input_ + ".MEMO.LOG"));
}

TEST_F(UnpackRunTest, ReadPointNotFound) {
  view_.options[Option::CheckBoxCreateLog] = true;
  WriteFile(input_, BglFile("not a gzip member"));  // decodes to nothing
  WriteFile(input_ + ".TXT", "previous run");
  view_.labels[Label::Label4] = "File Current Position: 99";

  EXPECT_EQ(Run(), RunOutcome::NotFound);

  EXPECT_EQ(view_.messages, std::vector<std::string>{"ReadPoint not found."});
  EXPECT_EQ(view_.log,
            (std::vector<std::string>{"Unzip file ... words.bgl",
                                      "Parsing definition ...", kSearchLine}));
  EXPECT_EQ(view_.progress_max, 0);
  EXPECT_EQ(view_.labels[Label::Label3], "File Size Total: 0");
  EXPECT_EQ(view_.labels[Label::Label4], "File Current Position: 99");
  EXPECT_EQ(Output(".TXT"), "");  // emptied
  EXPECT_EQ(Output(".LOG"), "");
  EXPECT_FALSE(FileExists(input_ + ".MEMO.LOG"));
  EXPECT_TRUE(IsReleased(input_ + ".TXT"));
  EXPECT_TRUE(IsReleased(input_ + ".LOG"));

  // Nothing of the first run is left open: a second run can start over.
  WriteInput(SmallGlossary());
  EXPECT_EQ(Run(), RunOutcome::Summary);
  EXPECT_EQ(Lines(Output(".TXT")).size(), 6u);
}

TEST_F(UnpackRunTest, CancelledPickChangesNothing) {
  view_.pick.reset();
  view_.log = {"line of the last run"};
  view_.labels[Label::Label1] = "Find definition: 7";

  EXPECT_EQ(Run(), RunOutcome::Cancelled);

  EXPECT_EQ(view_.log, std::vector<std::string>{"line of the last run"});
  EXPECT_EQ(view_.clears, 0);
  EXPECT_EQ(view_.label_sets, 0);
  EXPECT_EQ(view_.progress_max, -1);
  EXPECT_EQ(view_.option_reads, std::vector<Option>{});
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{});
}

TEST_F(UnpackRunTest, LoadFailureStopsBeforeAnyOutput) {
  try {
    Run();
    ADD_FAILURE() << "no error";
  } catch (const EFileError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot open file \"" + input_ + "\". No such file or directory");
  }
  EXPECT_EQ(view_.log, std::vector<std::string>{"Unzip file ... words.bgl"});
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{});
}

TEST_F(UnpackRunTest, BlockLogThatCannotBeCreatedLeavesTheTextClosed) {
  view_.options[Option::CheckBoxCreateLog] = true;
  WriteInput(SmallGlossary());
  ASSERT_EQ(mkdir((input_ + ".LOG").c_str(), 0777), 0);
  try {
    Run();
    ADD_FAILURE() << "no error";
  } catch (const EFileError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot create file \"" + input_ + ".LOG\". Is a directory");
  }
  EXPECT_EQ(Output(".TXT"), "");
  EXPECT_TRUE(IsReleased(input_ + ".TXT"));
}

TEST_F(UnpackRunTest, MemoLogThatCannotBeSavedStillClosesTheOutputs) {
  view_.options[Option::CheckBoxCreateLog] = true;
  WriteInput(SmallGlossary());
  ASSERT_EQ(mkdir((input_ + ".MEMO.LOG").c_str(), 0777), 0);
  UnpackRun run(view_);
  EXPECT_THROW(PerformUnpackRun(run), EFileError);

  EXPECT_EQ(view_.log.back(), "Done...");  // the summary came first
  EXPECT_FALSE(run.DictionaryText.IsOpen());
  EXPECT_FALSE(run.BlockLog.IsOpen());
  EXPECT_EQ(Lines(Output(".TXT")).size(), 6u);
  EXPECT_EQ(Lines(Output(".LOG")).size(), 3u);
  EXPECT_TRUE(IsReleased(input_ + ".TXT"));
  EXPECT_TRUE(IsReleased(input_ + ".LOG"));
}

// A failure in the middle of the walk: the outputs are closed with every
// line written before it, and the buffers are released.
class FailingRunTest : public UnpackRunTest {
 protected:
  void SetUp() override {
    view_.options[Option::CheckBoxCreateLog] = true;
    WriteInput(
        Block(0x01, EntryPayload("one", "first")) +
        Block(0x01, EntryPayload("two", "second")) +
        Block(0x12, AttachmentPayload("big.bin", std::string(4000, 'x'))) +
        Block(0x01, EntryPayload("three", "third")) +
        Block(0x01, EntryPayload("last", "never handled")));
  }

  void ExpectClosedWithTheLinesBefore(UnpackRun& run) {
    EXPECT_FALSE(run.DictionaryText.IsOpen());
    EXPECT_FALSE(run.BlockLog.IsOpen());
    EXPECT_EQ(run.BglData.Size(), 0);
    EXPECT_EQ(Output(".TXT"), "one\r\nfirst\r\n\r\ntwo\r\nsecond\r\n\r\n");
    EXPECT_EQ(Lines(Output(".LOG")).size(), 3u);  // the attachment's too
    EXPECT_TRUE(IsReleased(input_ + ".TXT"));
    EXPECT_FALSE(FileExists(input_ + ".MEMO.LOG"));
  }
};

TEST_F(FailingRunTest, AttachmentThatCannotBeWritten) {
  UnpackRun run(view_);
  std::string message;
  {
    FileSizeLimit limit(1000);  // the attachment is larger, the texts are not
    try {
      PerformUnpackRun(run);
    } catch (const EFileError& error) {
      message = error.what();
    }
  }

  EXPECT_EQ(message, "Cannot write file \"" + dir_.File("big.bin") +
                         "\". File too large");
  EXPECT_EQ(run.AttachedFileCount, 0);
  ExpectClosedWithTheLinesBefore(run);
}

TEST_F(FailingRunTest, ViewEndingTheRun) {
  // The window closed while events were pumped before the fourth step.
  view_.on_pump = [this] {
    if (view_.pumps == 4) throw std::runtime_error("window closed");
  };
  UnpackRun run(view_);
  EXPECT_THROW(PerformUnpackRun(run), std::runtime_error);
  EXPECT_EQ(run.AttachedFileCount, 1);
  ExpectClosedWithTheLinesBefore(run);
}

TEST_F(UnpackRunTest, OptionsAreReadWhenUsed) {
  WriteInput(Block(0x01, EntryPayload("a$1$", "d")) +
             Block(0x01, EntryPayload("b$1$", "d")) +
             Block(0x02, AttachmentPayload("f.bin", "x")) +
             Block(0x01, EntryPayload("last", "never handled")));
  // Before the second step: the "$" rule and attachments go off, and the
  // log, off when the run began, is ticked (too late for the block log).
  view_.on_pump = [this] {
    if (view_.pumps == 2) {
      view_.options[Option::CheckBoxRemoveDollarFromTerm] = false;
      view_.options[Option::CheckBoxSaveAttachedFiles] = false;
      view_.options[Option::CheckBoxCreateLog] = true;
    }
  };
  EXPECT_EQ(Run(), RunOutcome::Summary);
  EXPECT_EQ(Output(".TXT"), "a\r\nd\r\n\r\nb$1$\r\nd\r\n\r\n");
  EXPECT_FALSE(FileExists(dir_.File("f.bin")));
  EXPECT_FALSE(FileExists(input_ + ".LOG"));
  EXPECT_EQ(Lines(Output(".MEMO.LOG")).back(), "Done...");
}

TEST_F(UnpackRunTest, LogClearedDuringTheRunStaysOpenAndGetsNoMemo) {
  view_.options[Option::CheckBoxCreateLog] = true;
  WriteInput(SmallGlossary());
  view_.on_pump = [this] {
    if (view_.pumps == 2) view_.options[Option::CheckBoxCreateLog] = false;
  };
  EXPECT_EQ(Run(), RunOutcome::Summary);
  EXPECT_EQ(Lines(Output(".LOG")).size(), 1u);
  EXPECT_FALSE(FileExists(input_ + ".MEMO.LOG"));
}

TEST_F(UnpackRunTest, LastStepReachingTheEndShowsTheSize) {
  // Two bytes that are no block codes follow the last block: the step
  // past the last of them moves the position exactly to the size, and the
  // summary follows.
  const std::string blocks = Block(0x12, "hd") + Block(0x01, "abc") +
                             Block(0x01, "def") + Block(0x01, "ghi") +
                             std::string("\x03\x00", 2);
  WriteInput(blocks);
  const int32_t size = static_cast<int32_t>(blocks.size()) + 1;
  EXPECT_EQ(Run(), RunOutcome::Summary);
  EXPECT_EQ(view_.progress_position, size);
  EXPECT_EQ(view_.labels[Label::Label4],
            "File Current Position: " + std::to_string(size));
  ASSERT_GE(view_.log.size(), 4u);
  EXPECT_EQ(view_.log[view_.log.size() - 4],
            "ERROR ->>> Current ReadPoint INVALID: 00 - AbsPos: " +
                HexText(size - 1));
}

TEST_F(UnpackRunTest, SecondRunStartsAfreshButKeepsUntouchedLabels) {
  WriteInput(SmallGlossary());
  EXPECT_EQ(Run(), RunOutcome::Summary);
  // The second run writes no entry and saves no attachment.
  const std::string other = dir_.File("other.bgl");
  WriteFile(other,
            BglFileWithBlocks(Block(0x12, AttachmentPayload("one", "1")) +
                              Block(0x12, AttachmentPayload("two", "2")) +
                              Block(0x01, EntryPayload("last", "unhandled"))));
  view_.pick = other;
  view_.options[Option::CheckBoxSaveAttachedFiles] = false;
  EXPECT_EQ(Run(), RunOutcome::Summary);

  EXPECT_EQ(view_.clears, 2);
  EXPECT_EQ(view_.log.front(), "Unzip file ... other.bgl");
  EXPECT_EQ(view_.log[view_.log.size() - 2], "0 definition find");
  EXPECT_EQ(view_.labels[Label::Label1], "Find definition: 2");
  EXPECT_EQ(view_.labels[Label::Label2], "Find attached files: 1");
  EXPECT_EQ(ReadFile(other + ".TXT"), "");
}

// Whole runs over real glossaries, beside a link to each in a temporary
// directory (the corpus folder is read-only).
// Without the .dat copy the data are decoded on a thread of their own while
// the walk follows them and holds what it shows; with it they are decoded
// first. Both ways must show and write exactly the same, on glossaries of
// many decoding chunks: clean, damaged (more held lines than the hold
// keeps) and of the newer codes.
TEST(UnpackRunDecodingTest, AlongsideTheWalkShowsAndWritesTheSame) {
  struct Case {
    const char* name;
    testing::GeneratedGlossary spec;
  };
  Case cases[3];
  cases[0].name = "clean";
  cases[0].spec.entries = 20000;
  cases[0].spec.realistic = true;
  cases[0].spec.attachments = 3;
  cases[1].name = "damaged";
  cases[1].spec.entries = 5000;
  cases[1].spec.invalid_run = 30000;
  cases[2].name = "newer codes";
  cases[2].spec.entries = 5000;
  cases[2].spec.second_version = true;

  struct Seen {
    FakeView view;
    std::map<std::string, std::string> files;  // name -> bytes, .dat aside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file =
        BglFile(testing::GzipMember(testing::GenerateBlockStream(c.spec)));
    Seen seen[2];
    for (int save_zip = 0; save_zip < 2; ++save_zip) {
      TempDir dir;
      const std::string input = dir.File("words.bgl");
      WriteFile(input, file);
      FakeView& view = seen[save_zip].view;
      view.pick = input;
      view.options[Option::CheckBoxSaveZip] = save_zip == 1;
      view.options[Option::CheckBoxCreateLog] = true;
      UnpackRun run(view);
      ASSERT_EQ(PerformUnpackRun(run), RunOutcome::Summary);
      for (const std::string& name : ListDir(dir.path())) {
        if (name != "words.bgl.dat") {
          seen[save_zip].files[name] = ReadFile(dir.File(name));
        }
      }
    }
    const FakeView& along = seen[0].view;
    const FakeView& first = seen[1].view;
    EXPECT_TRUE(along.log == first.log)
        << along.log.size() << " and " << first.log.size() << " lines";
    EXPECT_EQ(along.labels, first.labels);
    EXPECT_EQ(along.progress_max, first.progress_max);
    EXPECT_EQ(along.progress_position, first.progress_position);
    EXPECT_EQ(along.pumps, first.pumps);
    EXPECT_TRUE(seen[0].files == seen[1].files);
    // input, .TXT, .LOG, .MEMO.LOG and the attached files
    EXPECT_EQ(seen[0].files.size(), 4u + c.spec.attachments);
  }
}

// A glossary whose data take many inflate calls, written as `words.bgl`
// in a folder of its own, optionally with a trailer that states another
// length than the data's.
class ManyStepGlossary {
 public:
  explicit ManyStepGlossary(int64_t stated_length = -1)
      : input_(dir_.File("words.bgl")) {
    testing::GeneratedGlossary spec;
    spec.entries = 20000;
    spec.realistic = true;
    data_ = testing::GenerateBlockStream(spec);
    std::string member = testing::GzipMember(data_);
    if (stated_length >= 0) {
      for (int i = 0; i < 4; ++i) {
        member[member.size() - 4 + static_cast<size_t>(i)] =
            static_cast<char>(stated_length >> (8 * i) & 0xFF);
      }
    }
    WriteFile(input_, BglFile(member));
  }

  const std::string& input() const { return input_; }
  int32_t Size() const { return static_cast<int32_t>(data_.size()); }
  // Inflate calls of 32 KB of output each, at least, for the whole data.
  int Steps() const { return static_cast<int>(data_.size() / 32768); }

 private:
  TempDir dir_;
  const std::string input_;
  std::string data_;
};

// What the view showed at one moment of a run.
struct Shown {
  int32_t max;
  int32_t position;
  std::string total;  // Label3
  std::string count;  // Label1
};

// While the data are being decoded, one step of decoding at a time, the
// view shows the size expected, the position of the walk and the count of
// entries, and they move; the size is the real one at the end.
TEST(UnpackRunDecodingTest, ProgressShowsWhileDecoding) {
  struct Case {
    const char* name;
    bool states_eight_times;  // the trailer states 8 times the size
  };
  const Case cases[] = {
      {"the trailer's length", false},
      {"a trailer stating 8 times the size: corrected", true},
  };
  const int32_t size = ManyStepGlossary().Size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t first_total = c.states_eight_times ? int64_t{size} * 8 : size;
    const ManyStepGlossary glossary(c.states_eight_times ? first_total : -1);
    ASSERT_GT(glossary.Steps(), 16);

    FakeView view;
    view.pick = glossary.input();
    testing::StepPacer pacer(1);
    std::vector<Shown> shown;
    // Each time the walk has waited for data, note what the view shows and
    // let the decoder make one more inflate call.
    view.on_wait = [&] {
      shown.push_back({view.progress_max, view.progress_position,
                       view.labels[Label::Label3], view.labels[Label::Label1]});
      pacer.Allow(1);
    };
    UnpackRun run(view);
    run.Pacer = &pacer;
    ASSERT_EQ(PerformUnpackRun(run), RunOutcome::Summary);

    // The walk waited at nearly every step, seeing the data still arrive.
    ASSERT_GE(shown.size(), static_cast<size_t>(glossary.Steps() / 2));
    EXPECT_EQ(shown.front().max, first_total);
    EXPECT_EQ(shown.front().total,
              "File Size Total: " + std::to_string(first_total));
    for (size_t i = 1; i < shown.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(shown[i].total,
                "File Size Total: " + std::to_string(shown[i].max));
      EXPECT_GT(shown[i].max, size / 2);
      if (!c.states_eight_times) {
        EXPECT_EQ(shown[i].max, size);
      }
      EXPECT_GE(shown[i].position, shown[i - 1].position);
    }
    // The walk and its counts moved from one wait to the next.
    const Shown& middle = shown[shown.size() / 2];
    EXPECT_GT(middle.position, shown[1].position);
    EXPECT_GT(shown.back().position, middle.position);
    EXPECT_NE(middle.count, shown[1].count);
    EXPECT_NE(shown.back().count, middle.count);
    // At the end, the real size.
    EXPECT_EQ(view.progress_max, size);
    EXPECT_EQ(view.labels[Label::Label3],
              "File Size Total: " + std::to_string(size));
    EXPECT_EQ(view.log.back(), "Done...");
  }
}

// A stop asked for while the data are being decoded, in a pump of the walk
// or while the walk waits for data, ends the run at once: decoding is
// stopped, not waited for, and the outputs are closed with whole entries.
TEST(UnpackRunDecodingTest, StopWhileDecodingEndsAtOnce) {
  struct Case {
    const char* name;
    bool while_waiting;
  };
  const Case cases[] = {{"in a pump", false}, {"while waiting", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ManyStepGlossary glossary;
    FakeView view;
    view.pick = glossary.input();
    testing::StepPacer pacer(2);
    if (c.while_waiting) {
      view.on_wait = [] { throw ERunStopped("stopped"); };
    } else {
      // The two steps' data hold far more than 50 blocks.
      view.on_pump = [&] {
        if (view.pumps == 50) throw ERunStopped("stopped");
      };
      view.on_wait = [&] { ADD_FAILURE() << "waited for data"; };
    }
    UnpackRun run(view);
    run.Pacer = &pacer;
    // Before the stop was honoured at once, the run waited here for data
    // that the held decoder never delivers.
    EXPECT_THROW(PerformUnpackRun(run), ERunStopped);

    // Decoding went no further than allowed (the walk may have been quicker
    // than the second call).
    EXPECT_TRUE(pacer.Stopped());
    EXPECT_LE(pacer.Taken(), 2);
    EXPECT_EQ(run.BglData.Size(), 0);
    EXPECT_FALSE(run.DictionaryText.IsOpen());
    const std::string text = ReadFile(glossary.input() + ".TXT");
    EXPECT_GT(text.size(), 0u);
    const std::vector<std::string> lines = Lines(text);
    EXPECT_EQ(lines.size() % 3, 0u);
    EXPECT_EQ(lines.back(), "");
    EXPECT_TRUE(IsReleased(glossary.input() + ".TXT"));  // empties it
    // The size shown was the expected one, known from the start.
    EXPECT_EQ(view.progress_max, glossary.Size());
  }
}

// With the .dat copy, the data are decoded whole before anything else; a
// stop while that goes on ends the run at once, before any output.
TEST(UnpackRunDecodingTest, StopWhileDecodingForTheDatCopy) {
  const ManyStepGlossary glossary;
  FakeView view;
  view.pick = glossary.input();
  view.options[Option::CheckBoxSaveZip] = true;
  testing::StepPacer pacer(2);
  view.on_wait = [] { throw ERunStopped("stopped"); };
  UnpackRun run(view);
  run.Pacer = &pacer;
  EXPECT_THROW(PerformUnpackRun(run), ERunStopped);
  EXPECT_TRUE(pacer.Stopped());
  EXPECT_EQ(view.waits, 1);
  EXPECT_EQ(view.pumps, 0);
  EXPECT_EQ(run.BglData.Size(), 0);
  EXPECT_FALSE(FileExists(glossary.input() + ".dat"));
  EXPECT_FALSE(FileExists(glossary.input() + ".TXT"));
  EXPECT_EQ(view.log, std::vector<std::string>{"Unzip file ... words.bgl"});
}

// Any other failure while the data are being decoded shows the real size
// first, as a run that decoded them first would.
TEST(UnpackRunDecodingTest, FailureWhileDecodingShowsTheRealSize) {
  const int32_t size = ManyStepGlossary().Size();
  const ManyStepGlossary glossary(int64_t{size} * 8);
  FakeView view;
  view.pick = glossary.input();
  testing::StepPacer pacer(2);
  view.on_pump = [&] {
    if (view.pumps == 50) {
      EXPECT_EQ(view.progress_max, size * 8);
      pacer.AllowAll();
      throw std::runtime_error("failed");
    }
  };
  UnpackRun run(view);
  run.Pacer = &pacer;
  EXPECT_THROW(PerformUnpackRun(run), std::runtime_error);
  EXPECT_EQ(view.progress_max, size);
  EXPECT_EQ(view.labels[Label::Label3],
            "File Size Total: " + std::to_string(size));
  EXPECT_TRUE(IsReleased(glossary.input() + ".TXT"));
}

struct CorpusCase {
  const char* file;
  int32_t decompressed_size;
  int32_t min_entries;  // well below the count seen, to catch lost entries
  // Attached-file blocks handled. Where the glossary carries its two
  // attachments as its last blocks, the look-ahead rejects them (the last
  // block of a stream is never handled), so none is saved.
  int32_t attachments;
};

class CorpusRunTest : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(CorpusRunTest, ReachesTheSummary) {
  const CorpusCase& c = GetParam();
  const std::string corpus = testing::CorpusDir();
  if (corpus.empty() || !FileExists(corpus + "/" + c.file)) {
    GTEST_SKIP() << "corpus absent";
  }
  TempDir dir;
  const std::string input = dir.File(c.file);
  ASSERT_EQ(symlink((corpus + "/" + c.file).c_str(), input.c_str()), 0);
  FakeView view;
  view.pick = input;
  view.options[Option::CheckBoxCreateLog] = true;

  UnpackRun run(view);
  ASSERT_EQ(PerformUnpackRun(run), RunOutcome::Summary);

  EXPECT_EQ(view.labels[Label::Label3],
            "File Size Total: " + std::to_string(c.decompressed_size));
  EXPECT_EQ(view.log.back(), "Done...");
  EXPECT_EQ(view.log[view.log.size() - 2],
            std::to_string(run.DefinitionCount) + " definition find");
  EXPECT_GE(run.DefinitionCount, c.min_entries);
  const std::vector<std::string> lines = Lines(ReadFile(input + ".TXT"));
  ASSERT_EQ(lines.size(), 3u * static_cast<size_t>(run.DefinitionCount));
  size_t empty_headlines = 0;
  for (size_t i = 0; i < lines.size(); i += 3) {
    EXPECT_EQ(lines[i + 2], "") << "entry " << i / 3;
    if (lines[i].empty()) ++empty_headlines;
  }
  EXPECT_LT(empty_headlines, lines.size() / 30);  // terms are the rule
  // One block-log line per handled block.
  EXPECT_EQ(Lines(ReadFile(input + ".LOG")).size(),
            static_cast<size_t>(run.DefinitionCount + run.AttachedFileCount));

  // Each attachment handled left a file of its own beside the input.
  EXPECT_EQ(run.AttachedFileCount, c.attachments);
  const size_t own_files = 4;  // input, .TXT, .LOG, .MEMO.LOG
  EXPECT_EQ(ListDir(dir.path()).size(),
            own_files + static_cast<size_t>(c.attachments));
}

INSTANTIATE_TEST_SUITE_P(
    Real, CorpusRunTest,
    ::testing::Values(CorpusCase{"en-currency-tiny.bgl", 21833, 200, 2},
                      CorpusCase{"ms-en-flavours-icon.bgl", 4927, 30, 0},
                      CorpusCase{"en-solar-physics.bgl", 20883, 60, 0},
                      CorpusCase{"en-fa-aviation.bgl", 142541, 1300, 2},
                      CorpusCase{"en-political-economy.bgl", 364020, 180, 2},
                      CorpusCase{"fr-ar-v2.bgl", 1697316, 13000, 0},
                      CorpusCase{"en-ar-concise.bgl", 2441849, 22000, 0},
                      // Its trailer's CRC-32 is 0: every byte still comes.
                      CorpusCase{"en-ar-medicine-crc0.bgl", 3559585, 60000, 0},
                      CorpusCase{"en-ar-glossary.bgl", 11354915, 60000, 2},
                      CorpusCase{"en-ar-glossary2-smallcodes.bgl", 3987860,
                                 60000, 0},
                      CorpusCase{"ar-en-large.bgl", 26999014, 95000, 2}),
    [](const auto& info) {
      std::string name = info.param.file;
      name = name.substr(0, name.find('.'));
      for (char& ch : name) {
        if (ch == '-') ch = '_';
      }
      return name;
    });

TEST(CorpusRun, SecondVersionCodesAreFoundThroughTheirPatterns) {
  const std::string corpus = testing::CorpusDir();
  if (corpus.empty() || !FileExists(corpus + "/fr-ar-v2.bgl")) {
    GTEST_SKIP() << "corpus absent";
  }
  TempDir dir;
  const std::string input = dir.File("fr-ar-v2.bgl");
  ASSERT_EQ(symlink((corpus + "/fr-ar-v2.bgl").c_str(), input.c_str()), 0);
  FakeView view;
  view.pick = input;
  UnpackRun run(view);
  ASSERT_EQ(PerformUnpackRun(run), RunOutcome::Summary);
  ASSERT_GE(view.log.size(), 4u);
  const std::string find = view.log[3];
  EXPECT_TRUE(find.rfind("Find: 460A -> AbsPos: ", 0) == 0 ||
              find.rfind("Find: 461B -> AbsPos: ", 0) == 0)
      << find;
}

}  // namespace
}  // namespace glossmill
