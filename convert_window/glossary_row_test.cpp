// The words of a row: its state column, the result lines, the summary
// line, the languages and the --info lines.
#include "convert_window/glossary_row.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glossmill {
namespace {

using State = FormatRun::State;

// Sets only the format and the state. Every other field keeps its default, which is all the
// waiting and converting cases need.
FormatRun RunOf(const char* format, State state) {
  FormatRun run;
  run.format = format;
  run.state = state;
  return run;
}

// A finished run with fixed counts: 3 entries, 1 alternate, 2 files, written to /out/words. Status
// is 0 without warnings and 4 with any, so a warned conversion is a distinct outcome.
FormatRun Converted(const char* format, std::vector<std::string> warnings = {}) {
  FormatRun run = RunOf(format, State::kDone);
  run.result.entries = 3;
  run.result.alternates = 1;
  run.result.files = 2;
  run.result.output = "/out/words";
  run.result.warnings = std::move(warnings);
  run.result.status = run.result.warnings.empty() ? 0 : 4;
  return run;
}

// A finished run with status 1 and a failure text. The tests expect that text verbatim in
// StateText and in ResultLines.
FormatRun Failed(const char* format) {
  FormatRun run = RunOf(format, State::kDone);
  run.result.status = 1;
  run.result.failure = "/in/words.bgl: holds no entries; nothing written";
  return run;
}

// Status 130 together with `interrupted` is the stopped outcome, which the texts word as
// "stopped".
FormatRun Stopped(const char* format) {
  FormatRun run = RunOf(format, State::kDone);
  run.result.status = 130;
  run.result.interrupted = true;
  return run;
}

// `read` defaults to true, so a row with no runs and no failure reads as "ready". Passing false
// gives "reading…".
GlossaryRow RowOf(std::vector<FormatRun> runs, bool read = true,
                  std::string failure = "") {
  GlossaryRow row;
  row.path = "/in/words.bgl";
  row.facts.read = read;
  row.facts.failure = std::move(failure);
  row.runs = std::move(runs);
  return row;
}

// The expected texts show format keys shown by display names (stardict → StarDict, tab → tab text,
// jsonl → JSON Lines, mdict → MDict source). A converting run shows done/total as a percent (42 of
// 100 → 42%), 1 alternate stays singular, and several runs are joined by "; ".
TEST(StateText, Table) {
  FormatRun converting = RunOf("dsl", State::kConverting);
  converting.done = 42;
  converting.total = 100;
  struct Case {
    GlossaryRow row;
    std::string text;
  };
  const std::vector<Case> cases = {
      {RowOf({}, false), "reading\u2026"},
      {RowOf({}), "ready"},
      {RowOf({}, true, "/in/words.bgl: not a BGL glossary"),
       "cannot be read: /in/words.bgl: not a BGL glossary"},
      {RowOf({RunOf("stardict", State::kWaiting)}), "StarDict: waiting"},
      {RowOf({converting}), "DSL: converting 42%"},
      {RowOf({Converted("stardict")}),
       "StarDict: 3 entries, 1 alternate, 2 files -> /out/words"},
      {RowOf({Converted("tab", {"a", "b"}), Failed("jsonl")}),
       "tab text: 3 entries, 1 alternate, 2 files -> /out/words (2 warnings); "
       "JSON Lines failed: /in/words.bgl: holds no entries; nothing written"},
      {RowOf({Stopped("mdict")}), "MDict source: stopped"},
  };
  for (const Case& c : cases) EXPECT_EQ(StateText(c.row), c.text);
}

// A converted run gives its counts line, then one "warning: " line per warning. A failed run gives
// its failure text alone. A stopped run gives a fixed line.
TEST(ResultLines, Table) {
  struct Case {
    FormatRun run;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {Converted("tab", {"the checksum does not match"}),
       {"3 entries, 1 alternate, 2 files -> /out/words",
        "warning: the checksum does not match"}},
      {Failed("tab"), {"/in/words.bgl: holds no entries; nothing written"}},
      {Stopped("tab"), {"stopped; nothing written"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ResultLines(c.run), c.lines);
}

// The summary counts runs, not rows. In the second case, 2 rows hold 4 runs: 3 converted (one of
// them warned, counted in both) and 1 failed. The stopped part appears only when its count is
// non-zero.
TEST(SummaryLine, CountsEveryRun) {
  struct Case {
    std::vector<GlossaryRow> rows;
    const char* line;
  };
  const std::vector<Case> cases = {
      {{}, "0 converted, 0 with warnings, 0 failed"},
      {{RowOf({Converted("tab"), Converted("dsl", {"w"})}),
        RowOf({Failed("tab"), Converted("dsl")})},
       "3 converted, 1 with warnings, 1 failed"},
      {{RowOf({Stopped("tab"), Stopped("dsl")}), RowOf({Converted("tab")})},
       "1 converted, 0 with warnings, 0 failed, 2 stopped"},
  };
  for (const Case& c : cases) EXPECT_EQ(SummaryLine(c.rows), c.line);
}

// A row with no runs counts as done. Any waiting or converting run makes the result false.
TEST(AllRunsDone, WaitingOrConvertingIsNot) {
  EXPECT_TRUE(AllRunsDone({RowOf({}), RowOf({Converted("tab")})}));
  EXPECT_FALSE(AllRunsDone({RowOf({Converted("tab"), RunOf("dsl", State::kWaiting)})}));
  EXPECT_FALSE(AllRunsDone({RowOf({RunOf("dsl", State::kConverting)})}));
}

// A missing source language shows as "?". With both languages missing the text is empty rather
// than "? → ?".
TEST(LanguagesText, Table) {
  struct Case {
    const char* source;
    const char* target;
    const char* text;
  };
  const Case cases[] = {{"French", "English", "French \u2192 English"},
                        {"", "English", "? \u2192 English"},
                        {"", "", ""}};
  for (const Case& c : cases) {
    glossary::GlossaryInfo info;
    info.source_language = c.source;
    info.target_language = c.target;
    EXPECT_EQ(LanguagesText(info), c.text);
  }
}

// The expected lines show the conversions the function applies: an empty author becomes "-", CRLF
// becomes LF and the trailing newline is dropped, the language code goes in parentheses, a missing
// target is "unknown", the encoding reason is spelled out, entries are counted found/stored and
// per type, and warnings are prefixed "damage: ".
TEST(DescriptionLines, AsInfoWordsThem) {
  glossary::GlossaryInfo info;
  info.title = "Words";
  info.description = "two\r\nlines\n";
  info.source_language = "French";
  info.source_language_code = "fr";
  info.source_encoding = "CP1252";
  info.source_encoding_reason = "language";
  info.stored_entry_count = 3;
  glossary::ReadReport report;
  report.entries = 3;
  report.entries_by_type[1] = 3;
  report.crc_mismatch = true;
  report.warnings = {"the checksum does not match"};
  const std::vector<std::string> lines = DescriptionLines(info, report);
  // Each line is looked up by exact match anywhere in the list, so the order of the lines is not
  // tested.
  auto has = [&](const std::string& line) {
    for (const std::string& l : lines) {
      if (l == line) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("title: Words"));
  EXPECT_TRUE(has("author: -"));
  EXPECT_TRUE(has("description: two\nlines"));
  EXPECT_TRUE(has("source language: French (fr)"));
  EXPECT_TRUE(has("target language: unknown"));
  EXPECT_TRUE(has("source encoding: CP1252 (the code page of the glossary's "
                  "language)"));
  EXPECT_TRUE(has("entries: 3 found, 3 stored; type 1: 3"));
  EXPECT_TRUE(has("crc: does not match"));
  EXPECT_TRUE(has("damage: the checksum does not match"));
}

}  // namespace
}  // namespace glossmill
