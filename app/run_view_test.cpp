/*
 * Tests RunView against a FakeView that records what reaches it. The tests cover calls passed on
 * unchanged when not holding, the order a release shows things in (opening, held lines, latest
 * label and position values), the calls that release before passing on, and the release a growing
 * hold triggers itself. The fixture counts how often the opening runs.
 */
#include "app/run_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/fake_view.h"
#include "testing/glossary_builder.h"
#include "testing/test_util.h"

namespace glossmill {
namespace {

using testing::Lines;
using testing::ReadFile;
using testing::TempDir;

// A run view over a FakeView, holding with an opening that shows one line.
class RunViewTest : public ::testing::Test {
 protected:
  RunViewTest() : run_view_(view_) {}

  void Hold() {
    // The opening writes through the run view. Release clears the hold before calling it, so these
    // calls reach the fake view at once, ahead of the held lines.
    run_view_.Hold([this] {
      ++openings_;
      run_view_.AddLogLine("opening");
      run_view_.SetLabelText(Label::Label3, "total");
    });
  }

  FakeView view_;
  RunView run_view_;
  int openings_ = 0;
};

TEST_F(RunViewTest, PassesEverythingOnWhenNotHolding) {
  run_view_.AddLogLine("line");
  run_view_.SetLabelText(Label::Label1, "one");
  run_view_.SetProgressMax(10);
  run_view_.SetProgressPosition(4);
  EXPECT_EQ(view_.log, std::vector<std::string>{"line"});
  EXPECT_EQ(view_.labels[Label::Label1], "one");
  EXPECT_EQ(view_.progress_max, 10);
  EXPECT_EQ(view_.progress_position, 4);
  run_view_.Release();  // nothing held: no opening
  EXPECT_EQ(openings_, 0);
}

TEST_F(RunViewTest, ReleaseShowsTheOpeningThenTheLinesThenTheLatestValues) {
  Hold();
  run_view_.AddLogLine("first");
  run_view_.SetLabelText(Label::Label4, "position 1");
  run_view_.SetProgressPosition(1);
  // An empty line and one holding a NUL and a 0xFF byte check that the length prefix, not a
  // terminator, delimits each held line.
  run_view_.AddLogLine("");
  run_view_.AddLogLine(std::string("bytes\0\xFF", 7));
  run_view_.SetLabelText(Label::Label4, "position 22");
  run_view_.SetLabelText(Label::Label1, "count");
  run_view_.SetProgressPosition(22);
  // Options and events are never held.
  view_.options[Option::CheckBoxCreateLog] = true;
  EXPECT_TRUE(run_view_.IsOptionOn(Option::CheckBoxCreateLog));
  run_view_.PumpEvents();
  EXPECT_EQ(view_.pumps, 1);
  EXPECT_TRUE(view_.log.empty());
  EXPECT_EQ(view_.label_sets, 0);
  EXPECT_EQ(view_.progress_position, -1);
  EXPECT_TRUE(run_view_.Holding());

  run_view_.Release();
  EXPECT_FALSE(run_view_.Holding());
  EXPECT_EQ(openings_, 1);
  EXPECT_EQ(view_.log,
            (std::vector<std::string>{"opening", "first", "",
                                      std::string("bytes\0\xFF", 7)}));
  EXPECT_EQ(view_.labels[Label::Label3], "total");
  EXPECT_EQ(view_.labels[Label::Label4], "position 22");
  EXPECT_EQ(view_.labels[Label::Label1], "count");
  EXPECT_EQ(view_.label_sets, 3);  // the opening's, then the latest two
  EXPECT_EQ(view_.progress_position, 22);

  run_view_.Release();  // once only
  run_view_.AddLogLine("after");
  EXPECT_EQ(openings_, 1);
  EXPECT_EQ(view_.log.back(), "after");
}

// A message, the log file, clearing the log and the progress range cannot
// wait: each shows what was held first.
TEST_F(RunViewTest, CallsThatCannotWaitReleaseFirst) {
  TempDir dir;
  const std::string memo = dir.File("memo.log");
  struct Case {
    const char* name;
    std::function<void()> call;
    std::vector<std::string> log_after;
  };
  // Clearing the log empties it after the release, so that case expects no lines; the others keep
  // the opening and the held line.
  const Case cases[] = {
      {"message",
       [&] { run_view_.ShowModalMessage("stop"); },
       {"opening", "held"}},
      {"log file", [&] { run_view_.SaveLogText(memo); }, {"opening", "held"}},
      {"clear", [&] { run_view_.ClearLog(); }, {}},
      {"progress range",
       [&] { run_view_.SetProgressMax(7); },
       {"opening", "held"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh fake view and count. The run view keeps a reference to view_,
    // and assignment replaces its contents in place.
    view_ = FakeView();
    openings_ = 0;
    Hold();
    run_view_.AddLogLine("held");
    c.call();
    EXPECT_FALSE(run_view_.Holding());
    EXPECT_EQ(openings_, 1);
    EXPECT_EQ(view_.log, c.log_after);
  }
  // The saved log holds the held line: it was shown before the save.
  EXPECT_EQ(Lines(ReadFile(memo)),
            (std::vector<std::string>{"opening", "held"}));
}

TEST_F(RunViewTest, HoldGrowingPastItsLimitReleasesItself) {
  Hold();
  const std::string line(1000, 'x');
  int added = 0;
  // Each line takes about 1000 bytes plus its 4-byte length, so the 1 MiB limit is passed after
  // roughly a thousand lines. The 5000 cap only ends the loop if the hold never releases.
  while (run_view_.Holding() && added < 5000) {
    run_view_.AddLogLine(line + std::to_string(added++));
  }
  EXPECT_FALSE(run_view_.Holding());
  EXPECT_GT(added, 1000);  // about a megabyte was held first
  // The line that triggered the release is shown right after the held ones, so every added line
  // plus the opening is there.
  ASSERT_EQ(view_.log.size(), static_cast<size_t>(added) + 1);
  EXPECT_EQ(view_.log.front(), "opening");
  for (int i = 0; i < added; ++i) {
    EXPECT_EQ(view_.log[static_cast<size_t>(i) + 1], line + std::to_string(i));
  }
}

}  // namespace
}  // namespace glossmill
