#include "extract/entry_decoder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "testing/fake_view.h"
#include "testing/glossary_builder.h"

namespace glossmill {
namespace {

using testing::EntryPayload;
using testing::ReadFile;
using testing::TempDir;

// Option states for one entry.
struct Options {
  bool dollar = true;   // CheckBoxRemoveDollarFromTerm
  bool inside = false;  // CheckBoxExtraTermInsideDefinition
  bool outside = true;  // CheckBoxExtraTermOutsideDefinition
};
constexpr Options kStartOptions{};
constexpr Options kDollarOff{false, false, true};
constexpr Options kInsideOn{true, true, true};
constexpr Options kInsideOnly{true, true, false};
constexpr Options kOutsideOff{true, false, false};

// A run with its dictionary text open in a temporary directory.
class EntryRun {
 public:
  explicit EntryRun(const Options& options = kStartOptions) : run_(view_) {
    SetOptions(options);
    run_.InputPath = dir_.File("in.bgl");
    run_.DictionaryText.Open(run_.InputPath + ".TXT");
  }

  void SetOptions(const Options& options) {
    view_.options[Option::CheckBoxRemoveDollarFromTerm] = options.dollar;
    view_.options[Option::CheckBoxExtraTermInsideDefinition] = options.inside;
    view_.options[Option::CheckBoxExtraTermOutsideDefinition] = options.outside;
  }

  // Decodes one payload as the walker hands it: BlockPayload holds exactly
  // the payload and is positioned at its end.
  void Decode(const std::string& payload) {
    run_.BlockPayload.Clear();
    run_.BlockPayload.WriteExact(payload.data(),
                                 static_cast<int32_t>(payload.size()));
    DecodeEntry(run_);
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

struct EntryCase {
  const char* name;
  Options options;
  std::string payload;
  std::string headline;
  std::string definition;
};

class DecodeEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(DecodeEntryTest, WritesHeadlineDefinitionAndAnEmptyLine) {
  const EntryCase& c = GetParam();
  EntryRun entry(c.options);
  entry.Decode(c.payload);
  EXPECT_EQ(entry.Text(), c.headline + "\r\n" + c.definition + "\r\n\r\n");
  EXPECT_EQ(entry.run().DefinitionCount, 1);
  EXPECT_EQ(entry.view().labels[Label::Label1], "Find definition: 1");
}

std::string Bytes(const char* bytes, size_t size) {
  return std::string(bytes, size);
}

INSTANTIATE_TEST_SUITE_P(
    DollarRule, DecodeEntryTest,
    ::testing::Values(
        EntryCase{"On1", kStartOptions, EntryPayload("apple$1$", "d"), "apple",
                  "d"},
        EntryCase{"On2", kStartOptions, EntryPayload("abc$", "d"), "abc", "d"},
        EntryCase{"On3", kStartOptions, EntryPayload("$1$", "d"), "", "d"},
        EntryCase{"On4", kStartOptions, EntryPayload("$$", "d"), "", "d"},
        EntryCase{"On5", kStartOptions, EntryPayload("a$b$c$", "d"), "ac$",
                  "d"},
        // The last byte is not "$": the rule does not apply.
        EntryCase{"On6", kStartOptions, EntryPayload("a$b", "d"), "a$b", "d"},
        EntryCase{"Off1", kDollarOff, EntryPayload("apple$1$", "d"), "apple$1$",
                  "d"},
        EntryCase{"Off2", kDollarOff, EntryPayload("$$", "d"), "$$", "d"},
        EntryCase{"Off3", kDollarOff, EntryPayload("a$b$c$", "d"), "a$b$c$",
                  "d"},
        // The rule cuts terms, never definitions.
        EntryCase{"DefinitionKept", kStartOptions, EntryPayload("t", "x$1$"),
                  "t", "x$1$"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    DefinitionField, DecodeEntryTest,
    ::testing::Values(
        // All seven bytes are consumed; the extra term starts after them.
        EntryCase{"TextThen14", kStartOptions,
                  EntryPayload("T", "text\x14\x02\x05", {"x"}), "T | x | ",
                  "text"},
        EntryCase{"Starts14", kStartOptions,
                  EntryPayload("T", "\x14text", {"x"}), "T | x | ", ""},
        EntryCase{"LengthZero", kStartOptions, EntryPayload("T", "", {"x"}),
                  "T | x | ", ""},
        EntryCase{"InsideAfter14", kInsideOn,
                  EntryPayload("T",
                               "def\x14\x18\x03"
                               "Abc"),
                  "T | Abc", "def"},
        // Before any 0x14 the 0x18 is still text, as its last byte.
        EntryCase{"InsideBefore14", kInsideOn,
                  EntryPayload("T", "ab\x18\x02xy"), "T | xy", "ab\x18"},
        EntryCase{"InsideOff", kStartOptions, EntryPayload("T", "ab\x18\x02xy"),
                  "T", "ab\x18\x02xy"},
        // Reading goes on right after the inside term: the rest of the
        // field is read as outside terms.
        EntryCase{"AfterInsideTermReadsOn", kInsideOn,
                  EntryPayload("T", "d\x18\x01Z\x01Q"), "T | Z | Q | ",
                  "d\x18"},
        EntryCase{"InsideWithoutOutside", kInsideOnly,
                  EntryPayload("T", "d\x14\x18\x01I", {"out"}), "T | I", "d"},
        // Only the first 0x18 starts an inside term.
        EntryCase{"SecondInsideMarkerIsOutsideData", kInsideOn,
                  EntryPayload("T", Bytes("\x18\x01I\x00\x18\x01J", 7)),
                  Bytes("T | I |  | \x01J | ", 16), "\x18"},
        EntryCase{"InsideTermOfLengthZero", kInsideOn,
                  EntryPayload("T", Bytes("d\x14\x18\x00", 4)), "T", "d"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    OutsideTerms, DecodeEntryTest,
    ::testing::Values(
        EntryCase{"TwoTerms", kStartOptions,
                  EntryPayload("T", "d", {"apple", "apples"}),
                  "T | apple | apples | ", "d"},
        EntryCase{"NothingAfterDefinition", kStartOptions,
                  EntryPayload("T", "d"), "T", "d"},
        EntryCase{"DollarRuleApplies", kStartOptions,
                  EntryPayload("T", "d", {"apple$2$"}), "T | apple | ", "d"},
        EntryCase{"DollarRuleOff", kDollarOff,
                  EntryPayload("T", "d", {"apple$2$"}), "T | apple$2$ | ", "d"},
        EntryCase{"EmptyItem", kStartOptions, EntryPayload("T", "d", {""}),
                  "T |  | ", "d"},
        EntryCase{"ItemThatIsOnlyDollars", kStartOptions,
                  EntryPayload("T", "d", {"$$", "b"}), "T |  | b | ", "d"},
        EntryCase{"OptionOff", kOutsideOff, EntryPayload("T", "d", {"apple"}),
                  "T", "d"},
        EntryCase{"InsideAndOutside", kInsideOn,
                  EntryPayload("T", "d\x14\x18\x01I", {"o1", "o2"}),
                  "T | I | o1 | o2 | ", "d"},
        // An empty term leaves the headline empty, extra terms and all.
        EntryCase{"EmptyTerm", kInsideOn,
                  EntryPayload("", "d\x14\x18\x01I", {"o1"}), "", "d"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    RawBytes, DecodeEntryTest,
    ::testing::Values(EntryCase{"HighBytesCrLfAndZero", kStartOptions,
                                EntryPayload(Bytes("\x80\xFF\r\n\x00t", 6),
                                             Bytes("a\x00\r\nb\xE9\x81", 7)),
                                Bytes("\x80\xFF\r\n\x00t", 6),
                                Bytes("a\x00\r\nb\xE9\x81", 7)},
                      EntryCase{"EmptyPayload", kStartOptions, "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Fields whose length runs past the end of the payload are written with
// the bytes that exist; a missing length byte reads as 0.
INSTANTIATE_TEST_SUITE_P(
    CutShort, DecodeEntryTest,
    ::testing::Values(
        EntryCase{"Term", kStartOptions,
                  "\x0A"
                  "abc",
                  "abc", ""},
        EntryCase{"DefinitionLengthHalf", kStartOptions, Bytes("\x01T\x00", 3),
                  "T", ""},
        // One length byte left: it is the high byte, 0x0100 bytes.
        EntryCase{"DefinitionLengthHighByteOnly", kStartOptions, "\x01T\x01",
                  "T", ""},
        EntryCase{"Definition", kStartOptions,
                  Bytes("\x01T\x00\x0A"
                        "abc",
                        7),
                  "T", "abc"},
        EntryCase{"InsideTerm", kInsideOn,
                  Bytes("\x01T\x00\x02\x18\x05"
                        "ab",
                        8),
                  "T | ab", "\x18"},
        EntryCase{"InsideTermLength", kInsideOn, Bytes("\x01T\x00\x01\x18", 5),
                  "T", "\x18"},
        EntryCase{"OutsideItem", kStartOptions,
                  Bytes("\x01T\x00\x01"
                        "d\x05"
                        "ap",
                        8),
                  "T | ap | ", "d"},
        // The loop still ends: the missing bytes are counted.
        EntryCase{"OutsideItemWithNoBytes", kStartOptions,
                  Bytes("\x01T\x00\x01"
                        "d\xFF",
                        6),
                  "T |  | ", "d"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeEntry, NothingOfOneEntryCarriesOverToTheNext) {
  EntryRun entry(kInsideOn);
  entry.Decode(
      EntryPayload("long term", "long definition\x14\x18\x02IT", {"extra"}));
  entry.Decode(EntryPayload("", "d2"));  // empty term
  entry.Decode(EntryPayload("t3", ""));  // no inside term
  entry.Decode(
      std::string("\x0A"
                  "ab",
                  3));  // cut short
  EXPECT_EQ(entry.Text(),
            "long term | IT | extra | \r\nlong definition\r\n\r\n"
            "\r\nd2\r\n\r\n"
            "t3\r\n\r\n\r\n"
            "ab\r\n\r\n\r\n");
  EXPECT_EQ(entry.run().DefinitionCount, 4);
}

TEST(DecodeEntry, Label1CountsTheEntriesOfTheRun) {
  EntryRun entry;
  for (int i = 0; i < 3; ++i) entry.Decode(EntryPayload("t", "d"));
  EXPECT_EQ(entry.view().labels[Label::Label1], "Find definition: 3");
  EXPECT_EQ(entry.run().DefinitionCount, 3);
}

TEST(DecodeEntry, OptionsAreReadForEveryEntry) {
  EntryRun entry;
  const std::string payload = EntryPayload("a$1$", "d", {"x"});
  entry.Decode(payload);
  entry.SetOptions(kDollarOff);
  entry.Decode(payload);
  entry.SetOptions(kOutsideOff);
  entry.Decode(payload);
  EXPECT_EQ(entry.Text(),
            "a | x | \r\nd\r\n\r\n"
            "a$1$ | x | \r\nd\r\n\r\n"
            "a\r\nd\r\n\r\n");
}

TEST(DecodeEntry, ReadsThePayloadFromItsStart) {
  EntryRun entry;
  const std::string payload = EntryPayload("t", "d");
  entry.run().BlockPayload.WriteExact(payload.data(),
                                      static_cast<int32_t>(payload.size()));
  entry.run().BlockPayload.SetPosition(3);
  DecodeEntry(entry.run());
  EXPECT_EQ(entry.Text(), "t\r\nd\r\n\r\n");
}

// A write that the system refuses propagates, and the entry is not
// counted. The text output buffers its lines, so the failure shows on the
// line that fills the buffer: a definition of 65535 bytes.
TEST(DecodeEntry, FailedWritePropagatesUncounted) {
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

struct DollarCase {
  std::string in;
  std::string out;
};

TEST(RemoveDollarPart, CutsFromTheFirstDollarThroughTheNext) {
  const DollarCase cases[] = {
      {"apple$1$", "apple"},
      {"abc$", "abc"},
      {"$1$", ""},
      {"$$", ""},
      {"a$b$c$", "ac$"},
      {"a$b", "ab"},  // called directly, the rule's "last byte" test is moot
      {"abc", "abc"},
      {"", ""},
      // Both searches stop at the first zero byte.
      {std::string("ab\0$c$", 6), std::string("ab\0$c$", 6)},
      {std::string("a$b\0c$", 6), std::string("ab\0c$", 5)},
  };
  for (const DollarCase& c : cases) {
    EXPECT_EQ(RemoveDollarPart(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace glossmill
