#include "cli/cli_view.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "testing/glossary_builder.h"

namespace glossmill {
namespace {

using testing::ReadFile;
using testing::TempDir;

OptionStates WithLog() {
  OptionStates options;
  options.Set(Option::CheckBoxCreateLog, true);
  return options;
}

class CliViewTest : public ::testing::Test {
 protected:
  CliView MakeView(const OptionStates& options = WithLog(),
                   bool quiet = false) {
    return CliView("dir/words.bgl", options, quiet, streams_, &stop_,
                   [this] { return now_; });
  }

  StringSink out_;
  StringSink err_;
  CliStreams streams_{out_, err_, false, false};
  volatile std::sig_atomic_t stop_ = 0;
  // The views' clock: it moves only when a test moves it.
  std::chrono::steady_clock::time_point now_{};

  // Moves the clock past the least time between two drawings of the bar.
  void PassRedrawInterval() {
    now_ += CliView::kRedrawInterval + std::chrono::milliseconds(1);
  }
};

TEST_F(CliViewTest, AnswersItsFileAndOptions) {
  OptionStates options;
  options.Set(Option::CheckBoxSaveZip, true);
  options.Set(Option::CheckBoxSaveAttachedFiles, false);
  CliView view = MakeView(options);
  EXPECT_EQ(view.PickInputFile(), std::optional<std::string>("dir/words.bgl"));
  EXPECT_EQ(view.PickInputFile(), std::optional<std::string>("dir/words.bgl"));
  EXPECT_TRUE(view.IsOptionOn(Option::CheckBoxSaveZip));
  EXPECT_FALSE(view.IsOptionOn(Option::CheckBoxSaveAttachedFiles));
  EXPECT_TRUE(view.IsOptionOn(Option::CheckBoxRemoveDollarFromTerm));
  EXPECT_FALSE(view.IsOptionOn(Option::CheckBoxCreateLog));
}

TEST_F(CliViewTest, LinesGoOutByteForByteWithLineFeeds) {
  CliView view = MakeView();
  const std::string odd_bytes("w\x80\xE9\xFF\0x\r", 7);
  view.AddLogLine("Unzip file ... words.bgl");
  view.AddLogLine("");
  view.AddLogLine(odd_bytes);
  // Nothing is written while the buffer has room.
  EXPECT_EQ(out_.writes, 0u);
  view.Finish();
  EXPECT_EQ(out_.text, "Unzip file ... words.bgl\n\n" + odd_bytes + "\n");
  EXPECT_EQ(out_.writes, 1u);
  EXPECT_EQ(err_.text, "");
}

TEST_F(CliViewTest, ManyLinesTakeFewWrites) {
  CliView view = MakeView();
  const std::string line =
      "ERROR ->>> Current ReadPoint INVALID: 7F - AbsPos: 1234";
  constexpr int kLines = 100000;
  for (int i = 0; i < kLines; ++i) view.AddLogLine(line);
  view.Finish();
  const size_t total = kLines * (line.size() + 1);
  ASSERT_EQ(out_.text.size(), total);
  EXPECT_LE(out_.writes, total / CliView::kOutBufferSize + 1);
  // The kept log holds the same lines, ended by CR LF, and nothing else.
  EXPECT_EQ(view.LogText().size(), kLines * (line.size() + 2));
}

TEST_F(CliViewTest, QuietWritesNothingButKeepsTheLog) {
  CliView view = MakeView(WithLog(), /*quiet=*/true);
  view.AddLogLine("one");
  view.AddLogLine("two");
  view.Finish();
  EXPECT_EQ(out_.text, "");
  EXPECT_EQ(out_.writes, 0u);
  EXPECT_EQ(view.LogText(), "one\r\ntwo\r\n");
}

TEST_F(CliViewTest, SaveLogTextWritesTheLinesSinceClearLogWithCrLf) {
  TempDir dir;
  const std::string path = dir.File("words.bgl.MEMO.LOG");
  testing::WriteFile(path, "an older, longer file to be replaced entirely");
  CliView view = MakeView();
  view.AddLogLine("from before");
  view.ClearLog();
  view.AddLogLine("Unzip file ... words.bgl");
  const std::string nul_line("\xC4\0", 2);
  view.AddLogLine(nul_line);
  view.AddLogLine("Done...");
  view.SaveLogText(path);
  EXPECT_EQ(ReadFile(path),
            "Unzip file ... words.bgl\r\n" + nul_line + "\r\nDone...\r\n");
  // ClearLog empties the kept log only: what was shown stays shown.
  view.Finish();
  EXPECT_EQ(out_.text, "from before\nUnzip file ... words.bgl\n" + nul_line +
                           "\nDone...\n");
}

TEST_F(CliViewTest, SaveLogTextFailureThrowsTheCreateError) {
  TempDir dir;
  const std::string path = dir.File("missing/words.bgl.MEMO.LOG");
  CliView view = MakeView();
  view.AddLogLine("line");
  try {
    view.SaveLogText(path);
    FAIL() << "no exception";
  } catch (const EFileError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot create file \"" + path + "\". " + std::strerror(ENOENT));
  }
}

TEST_F(CliViewTest, LinesAreNotKeptWhenTheLogIsNeverSaved) {
  // Without CheckBoxCreateLog the run never saves the log, so a glossary
  // that yields a line per byte costs no memory for it.
  CliView view = MakeView(OptionStates());
  for (int i = 0; i < 1000; ++i) view.AddLogLine("ERROR ->>> line");
  EXPECT_EQ(view.LogText(), "");
  view.Finish();
  EXPECT_EQ(out_.text.size(), 1000 * std::string("ERROR ->>> line\n").size());
}

TEST_F(CliViewTest, ModalMessageFollowsTheLinesBeforeIt) {
  // One sink for both streams, as when both are the same terminal.
  StringSink shared;
  CliStreams streams{shared, shared, true, true};
  CliView view("words.bgl", OptionStates(), false, streams, nullptr,
               [this] { return now_; });
  view.AddLogLine("searching begin of the file ...");
  view.ShowModalMessage("ReadPoint not found.");
  view.AddLogLine("after");
  view.Finish();
  EXPECT_EQ(shared.text,
            "searching begin of the file ...\n"
            "glossmill-cli: words.bgl: ReadPoint not found.\nafter\n");
}

TEST_F(CliViewTest, LabelsAndProgressAreStored) {
  CliView view = MakeView();
  view.SetLabelNumber(Label::Label1, 7);
  view.SetLabelNumber(Label::Label3, 100);
  view.SetLabelNumber(Label::Label1, 8);
  view.SetProgressMax(100);
  view.SetProgressPosition(42);
  EXPECT_EQ(view.LabelNumber(Label::Label1), 8);
  EXPECT_EQ(view.LabelNumber(Label::Label2), 0);
  EXPECT_EQ(view.LabelNumber(Label::Label3), 100);
  EXPECT_EQ(view.ProgressMax(), 100);
  EXPECT_EQ(view.ProgressPosition(), 42);
}

TEST_F(CliViewTest, PumpEventsThrowsOnceAStopIsAsked) {
  CliView view = MakeView();
  view.PumpEvents();
  stop_ = 1;
  try {
    view.PumpEvents();
    FAIL() << "no exception";
  } catch (const EInterrupted& error) {
    EXPECT_STREQ(error.what(), "interrupted");
  }
}

// Pumps until just before the clock would be checked.
void PumpAlmostToClockCheck(CliView& view) {
  for (int i = 1; i < CliView::kPumpsPerClockCheck; ++i) view.PumpEvents();
}

TEST_F(CliViewTest, NoProgressBarWhenStandardErrorIsNoTerminal) {
  CliView view = MakeView();
  view.SetProgressMax(100);
  PassRedrawInterval();
  for (int i = 0; i < CliView::kPumpsPerClockCheck * 3; ++i) {
    view.PumpEvents();
  }
  view.Finish();
  EXPECT_EQ(err_.text, "");
}

TEST_F(CliViewTest, ProgressBarOnATerminal) {
  streams_.err_is_terminal = true;
  CliView view = MakeView();
  view.SetProgressMax(200);
  view.SetProgressPosition(50);
  view.SetLabelNumber(Label::Label1, 12);
  view.SetLabelNumber(Label::Label2, 3);
  view.AddLogLine("a line");
  PassRedrawInterval();
  // The clock is looked at only every kPumpsPerClockCheck pumps.
  PumpAlmostToClockCheck(view);
  EXPECT_EQ(err_.text, "");
  view.PumpEvents();
  const std::string bar =
      "\r25% 50/200 bytes  entries 12  attached files 3\033[K";
  EXPECT_EQ(err_.text, bar);
  // The lines so far went out before the bar was drawn.
  EXPECT_EQ(out_.text, "a line\n");
  // Right after a drawing the bar is not drawn again.
  view.SetProgressPosition(200);
  PumpAlmostToClockCheck(view);
  view.PumpEvents();
  EXPECT_EQ(err_.text, bar);
  // The bar is cleared from the line when the run ends.
  view.Finish();
  EXPECT_EQ(err_.text, bar + "\r\033[K");
}

TEST_F(CliViewTest, ProgressBarBeforeAnyCount) {
  streams_.err_is_terminal = true;
  CliView view = MakeView();
  PassRedrawInterval();
  PumpAlmostToClockCheck(view);
  view.PumpEvents();
  EXPECT_EQ(err_.text, "\r0% 0/0 bytes  entries 0  attached files 0\033[K");
}

TEST_F(CliViewTest, BarMakesWayForLinesOnASharedTerminal) {
  StringSink shared;
  CliStreams streams{shared, shared, true, true};
  CliView view("words.bgl", OptionStates(), false, streams, nullptr,
               [this] { return now_; });
  view.SetProgressMax(10);
  view.SetProgressPosition(10);
  PassRedrawInterval();
  PumpAlmostToClockCheck(view);
  view.PumpEvents();
  const std::string bar =
      "\r100% 10/10 bytes  entries 0  attached files 0\033[K";
  ASSERT_EQ(shared.text, bar);
  view.AddLogLine("Done...");
  view.ShowModalMessage("message");
  view.Finish();
  // The lines erase the bar first; the bar is not drawn again after them.
  EXPECT_EQ(shared.text,
            bar + "\r\033[KDone...\nglossmill-cli: words.bgl: message\n");
}

}  // namespace
}  // namespace glossmill
