// Whole runs of glossmill-cli, in-process: command line, runs over real
// files built in the test, what goes to standard output and standard error,
// and the exit status.
#include "cli/cli.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "base/text_output.h"
#include "blocks/block_codes.h"
#include "cli/cli_test_util.h"
#include "glossary/glossary_reader.h"
#include "testing/glossary_builder.h"
#include "testing/test_util.h"

namespace glossmill {
namespace {

using testing::CliResult;
using testing::RunCliInProcess;

using testing::AttachmentPayload;
using testing::BglFile;
using testing::BglFileWithBlocks;
using testing::Block;
using testing::EntryPayload;
using testing::FileExists;
using testing::GzipMember;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Three entries and one attached file. The stream starts "F" 0x01, which
// the start search finds, and ends with a block the walk never handles.
std::string GoodGlossary() {
  return BglFileWithBlocks(
      Block(kCodeEntry01,
            EntryPayload("apple$1$", "a fruit\x18\x04rosy", {"pomme$x$"})) +
      Block(kCodeEntry01, EntryPayload("pear", "another fruit")) +
      Block(kCodeFile12, AttachmentPayload("pic.bin", "PIXELS")) +
      Block(kCodeEntry01, EntryPayload("plum", "a third")) +
      Block(kCodeEntry01, EntryPayload("end", "end")));
}

// With the start options.
constexpr char kGoodText[] =
    "apple | pomme | \r\na fruit\x18\x04rosy\r\n\r\n"
    "pear\r\nanother fruit\r\n\r\n"
    "plum\r\na third\r\n\r\n";

// Decompresses to nothing: the start search cannot succeed.
std::string EmptyGlossary() { return BglFile(GzipMember("")); }

std::string Replaced(std::string text, const std::string& from,
                     const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos;
       start = end + 1, end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "last line without a line feed";
  return lines;
}

// Makes `path` the working directory for its lifetime.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& path) {
    if (getcwd(old_, sizeof old_) == nullptr) ADD_FAILURE() << "getcwd";
    if (chdir(path.c_str()) != 0) ADD_FAILURE() << "chdir " << path;
  }
  ~WorkingDirectory() {
    if (chdir(old_) != 0) ADD_FAILURE() << "chdir back";
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  char old_[4096] = {};
};

class CliRunTest : public ::testing::Test {
 protected:
  std::string Good(const std::string& name = "good.bgl") {
    const std::string path = dir_.File(name);
    WriteFile(path, GoodGlossary());
    return path;
  }
  std::string Empty(const std::string& name = "empty.bgl") {
    const std::string path = dir_.File(name);
    WriteFile(path, EmptyGlossary());
    return path;
  }

  TempDir dir_;
};

TEST(Cli, HelpAndVersion) {
  const CliResult help = RunCliInProcess({"--help"});
  EXPECT_EQ(help.status, kExitOk);
  EXPECT_EQ(help.out, CliHelpText());
  EXPECT_EQ(help.err, "");

  const CliResult version = RunCliInProcess({"--version"});
  EXPECT_EQ(version.status, kExitOk);
  EXPECT_EQ(version.out,
            std::string("glossmill-cli ") + GLOSSMILL_VERSION + "\n");
  EXPECT_EQ(version.err, "");
}

TEST_F(CliRunTest, UsageErrorsRunNothing) {
  const std::string good = Good();
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--bogus", good}, "glossmill-cli: unknown option '--bogus'\n"},
      {{good, "-x"}, "glossmill-cli: unknown option '-x'\n"},
      {{}, "glossmill-cli: no FILE given\n"},
      {{"--log", "-q"}, "glossmill-cli: no FILE given\n"},
  };
  for (const Case& row : cases) {
    const CliResult result = RunCliInProcess(row.args);
    EXPECT_EQ(result.status, kExitUsage) << row.message;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              std::string(row.message) +
                  "Try 'glossmill-cli --help' for more information.\n");
  }
  EXPECT_EQ(testing::ListDir(dir_.path()),
            std::vector<std::string>{"good.bgl"});
}

TEST_F(CliRunTest, GoodFileWithStartOptions) {
  const std::string good = Good();
  const CliResult result = RunCliInProcess({good});
  EXPECT_EQ(result.status, kExitOk);
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Unzip file ... good.bgl");
  EXPECT_EQ(lines[1], "Parsing definition ...");
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"Wait... saving file ... good.bgl.txt",
                                      "3 definition find", "Done..."}));
  EXPECT_EQ(ReadFile(good + ".TXT"), kGoodText);
  EXPECT_EQ(ReadFile(dir_.File("pic.bin")), "PIXELS");
  // Only what the start options ask for.
  EXPECT_EQ(testing::ListDir(dir_.path()),
            (std::vector<std::string>{"good.bgl", "good.bgl.TXT", "pic.bin"}));
}

TEST_F(CliRunTest, OptionsReachTheRun) {
  struct Case {
    std::vector<std::string> flags;
    std::string first_entry;  // headline and definition of "apple"
  };
  const Case cases[] = {
      {{}, "apple | pomme | \r\na fruit\x18\x04rosy\r\n"},
      {{"--keep-dollar"}, "apple$1$ | pomme$x$ | \r\na fruit\x18\x04rosy\r\n"},
      {{"--inside-terms"}, "apple | rosy | pomme | \r\na fruit\x18\r\n"},
      {{"--no-outside-terms"}, "apple\r\na fruit\x18\x04rosy\r\n"},
      {{"--keep-dollar", "--inside-terms", "--no-outside-terms"},
       "apple$1$ | rosy\r\na fruit\x18\r\n"},
  };
  const std::string good = Good();
  for (const Case& row : cases) {
    std::vector<std::string> args = row.flags;
    args.push_back(good);
    const CliResult result = RunCliInProcess(args);
    EXPECT_EQ(result.status, kExitOk);
    const std::string text = ReadFile(good + ".TXT");
    EXPECT_EQ(text.substr(0, row.first_entry.size()), row.first_entry)
        << ::testing::PrintToString(row.flags);
  }
}

TEST_F(CliRunTest, FileOptionsReachTheRun) {
  const std::string good = Good();
  const CliResult result =
      RunCliInProcess({"--no-attachments", "--save-dat", good});
  EXPECT_EQ(result.status, kExitOk);
  EXPECT_FALSE(FileExists(dir_.File("pic.bin")));
  EXPECT_EQ(
      testing::ListDir(dir_.path()),
      (std::vector<std::string>{"good.bgl", "good.bgl.TXT", "good.bgl.dat"}));
  // The .dat file holds the decompressed stream, which starts with "F".
  EXPECT_EQ(ReadFile(good + ".dat").substr(0, 2), "F\x01");
}

TEST_F(CliRunTest, LogOptionWritesBothLogs) {
  const std::string good = Good();
  const CliResult result = RunCliInProcess({"--log", good});
  EXPECT_EQ(result.status, kExitOk);
  EXPECT_TRUE(FileExists(good + ".LOG"));
  // The copy of the log is what was shown, each line ended by CR LF.
  EXPECT_EQ(ReadFile(good + ".MEMO.LOG"), Replaced(result.out, "\n", "\r\n"));
}

TEST_F(CliRunTest, QuietPrintsNothingButTheLogCopyHasEveryLine) {
  const std::string good = Good();
  const std::string shown = RunCliInProcess({"--log", good}).out;
  const CliResult quiet = RunCliInProcess({"-q", "--log", good});
  EXPECT_EQ(quiet.status, kExitOk);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  const std::string memo = ReadFile(good + ".MEMO.LOG");
  EXPECT_EQ(memo, Replaced(shown, "\n", "\r\n"));
  EXPECT_EQ(memo.substr(0, 25), "Unzip file ... good.bgl\r\n");
  EXPECT_EQ(memo.substr(memo.size() - 9), "Done...\r\n");
}

TEST_F(CliRunTest, FileNameBytesAreShownAsTheyAre) {
  const std::string name = "w\xE9rter\x80\xFF.bgl";
  const std::string path = Good(name);
  const CliResult result = RunCliInProcess({"--log", path});
  EXPECT_EQ(result.status, kExitOk);
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "Unzip file ... " + name);
  EXPECT_EQ(lines[lines.size() - 3],
            "Wait... saving file ... " + name + ".txt");
  EXPECT_EQ(ReadFile(path + ".TXT"), kGoodText);
  EXPECT_EQ(ReadFile(path + ".MEMO.LOG"), Replaced(result.out, "\n", "\r\n"));
}

TEST_F(CliRunTest, BlockStreamNotFound) {
  const std::string empty = Empty();
  const CliResult result = RunCliInProcess({"--log", empty});
  EXPECT_EQ(result.status, kExitNotFound);
  EXPECT_EQ(result.err, "glossmill-cli: " + empty + ": ReadPoint not found.\n");
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Unzip file ... empty.bgl");
  EXPECT_EQ(lines.back(), "searching begin of the file ...");
  EXPECT_EQ(ReadFile(empty + ".TXT"), "");
  EXPECT_FALSE(FileExists(empty + ".MEMO.LOG"));
}

TEST_F(CliRunTest, MissingFileFails) {
  const std::string missing = dir_.File("missing.bgl");
  const CliResult result = RunCliInProcess({missing});
  EXPECT_EQ(result.status, kExitFailure);
  EXPECT_EQ(result.out, "Unzip file ... missing.bgl\n");
  EXPECT_EQ(result.err, "glossmill-cli: " + missing + ": Cannot open file \"" +
                            missing + "\". No such file or directory\n");
}

TEST_F(CliRunTest, StatusIsTheWorstOverAllFiles) {
  const std::string good = Good();
  const std::string other = Good("other.bgl");
  const std::string empty = Empty();
  const std::string missing = dir_.File("missing.bgl");
  struct Case {
    std::vector<std::string> files;
    int status;
  };
  const Case cases[] = {
      {{good, other}, kExitOk},
      {{good, empty}, kExitNotFound},
      {{empty, good}, kExitNotFound},  // the order does not matter
      {{good, missing}, kExitFailure},
      {{missing, empty}, kExitFailure},  // a failure is worse than not found
      {{empty, missing, good}, kExitFailure},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(RunCliInProcess(row.files).status, row.status)
        << ::testing::PrintToString(row.files);
  }
}

TEST_F(CliRunTest, FailureDoesNotStopLaterFiles) {
  const std::string missing = dir_.File("missing.bgl");
  const std::string empty = Empty();
  const std::string good = Good();
  const CliResult result = RunCliInProcess({missing, empty, good});
  EXPECT_EQ(result.status, kExitFailure);
  EXPECT_EQ(ReadFile(good + ".TXT"), kGoodText);
  // Messages in the order of the files.
  EXPECT_EQ(result.err, "glossmill-cli: " + missing + ": Cannot open file \"" +
                            missing +
                            "\". No such file or directory\n"
                            "glossmill-cli: " +
                            empty + ": ReadPoint not found.\n");
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Unzip file ... missing.bgl");
  EXPECT_EQ(lines.back(), "Done...");
}

TEST_F(CliRunTest, OutputsAreNamedFromTheFileAsGiven) {
  ASSERT_EQ(mkdir(dir_.File("sub").c_str(), 0777), 0);
  Good("sub/good.bgl");
  CliResult result;
  {
    WorkingDirectory inside(dir_.path());
    result = RunCliInProcess({"--log", "sub/good.bgl"});
  }
  EXPECT_EQ(result.status, kExitOk);
  EXPECT_EQ(Lines(result.out).front(), "Unzip file ... good.bgl");
  EXPECT_EQ(
      testing::ListDir(dir_.File("sub")),
      (std::vector<std::string>{"good.bgl", "good.bgl.LOG", "good.bgl.MEMO.LOG",
                                "good.bgl.TXT", "pic.bin"}));
  EXPECT_EQ(testing::ListDir(dir_.path()), std::vector<std::string>{"sub"});
}

TEST_F(CliRunTest, OutputHeldByAnotherRunFails) {
  const std::string good = Good();
  TextOutput held;
  held.Open(good + ".TXT");
  held.WriteLine("held by another run");
  const std::string empty = Empty();
  const CliResult result = RunCliInProcess({good, empty});
  EXPECT_EQ(result.status, kExitFailure);
  EXPECT_EQ(result.err, "glossmill-cli: " + good + ": Cannot create file \"" +
                            good + ".TXT\". " + std::strerror(EWOULDBLOCK) +
                            "\nglossmill-cli: " + empty +
                            ": ReadPoint not found.\n");
  held.Close();
  EXPECT_EQ(ReadFile(good + ".TXT"), "held by another run\r\n");
}

// A glossary both modes read, its first entry `word`. (The unpack run
// takes a block only when the next one is well formed too.)
std::string WordGlossary(const std::string& word) {
  return BglFileWithBlocks(
      Block(kCodeEntry01, EntryPayload(word, "the word " + word)) +
      Block(kCodeEntry01, EntryPayload("more", "another")) +
      Block(kCodeEntry01, EntryPayload("end", "end")));
}

// A FILE whose outputs would take the places of an earlier FILE's is
// refused before anything is written, whatever -j: the same output folder
// (however named) and the same NAME (--to) or whole name (the unpack run).
// The earlier FILE goes ahead; its outputs hold its own entries.
TEST(CliOutputClash, LaterFileOfTheSameOutputsIsRefused) {
  struct Case {
    std::vector<std::string> args;
    // Each refused FILE and the earlier one it names, in order.
    std::vector<std::pair<std::string, std::string>> refused;
    int status;
    const char* output;  // "" or an output that holds ...
    const char* word;    // ... the entry of the FILE that went ahead
  };
  const Case cases[] = {
      {{"--to", "stardict", "-o", "out", "-j", "2", "a/words.bgl",
        "b/words.bgl"},
       {{"b/words.bgl", "a/words.bgl"}},
       kExitFailure,
       "out/words/words.idx",
       "alpha"},
      {{"--to", "tab", "-o", "out", "-j", "1", "a/words.bgl", "b/words.bgl"},
       {{"b/words.bgl", "a/words.bgl"}},
       kExitFailure,
       "out/words.tab",
       "alpha"},
      {{"--to", "tab", "-j", "2", "c/x.bgl", "c/x.BGL"},
       {{"c/x.BGL", "c/x.bgl"}},
       kExitFailure,
       "c/x.tab",
       "gamma"},
      {{"--to", "jsonl", "a/words.bgl", "a/words.bgl"},
       {{"a/words.bgl", "a/words.bgl"}},
       kExitFailure,
       "a/words.jsonl",
       "alpha"},
      {{"--to", "tab", "a/words.bgl", "link/words.bgl", "./a/../a/words.bgl"},
       {{"link/words.bgl", "a/words.bgl"},
        {"./a/../a/words.bgl", "a/words.bgl"}},
       kExitFailure,
       "a/words.tab",
       "alpha"},
      {{"--to", "tab", "-j", "3", "a/words.bgl", "b/words.bgl", "a/words.bgl"},
       {{"a/words.bgl", "a/words.bgl"}},
       kExitFailure,
       "b/words.tab",
       "beta"},
      {{"--to", "tab", "a/words.bgl", "b/words.bgl"}, {}, kExitOk, "", ""},
      {{"--info", "a/words.bgl", "a/words.bgl"}, {}, kExitOk, "", ""},
      // The unpack run: FILE.TXT and the rest, by the whole name.
      {{"-q", "-o", "out", "a/words.bgl", "b/words.bgl"},
       {{"b/words.bgl", "a/words.bgl"}},
       kExitFailure,
       "out/words.bgl.TXT",
       "alpha"},
      {{"-q", "a/words.bgl", "./a/words.bgl", "link/words.bgl"},
       {{"./a/words.bgl", "a/words.bgl"}, {"link/words.bgl", "a/words.bgl"}},
       kExitFailure,
       "a/words.bgl.TXT",
       "alpha"},
      {{"-q", "c/x.bgl", "c/x.BGL"}, {}, kExitOk, "c/x.BGL.TXT", "delta"},
      {{"-q", "a/words.bgl", "b/words.bgl"}, {}, kExitOk, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TempDir dir;
    for (const char* folder : {"a", "b", "c", "out"}) {
      ASSERT_EQ(mkdir(dir.File(folder).c_str(), 0777), 0);
    }
    ASSERT_EQ(symlink("a", dir.File("link").c_str()), 0);
    WriteFile(dir.File("a/words.bgl"), WordGlossary("alpha"));
    WriteFile(dir.File("b/words.bgl"), WordGlossary("beta"));
    WriteFile(dir.File("c/x.bgl"), WordGlossary("gamma"));
    WriteFile(dir.File("c/x.BGL"), WordGlossary("delta"));
    CliResult result;
    {
      WorkingDirectory inside(dir.path());
      result = RunCliInProcess(c.args);
    }
    EXPECT_EQ(result.status, c.status) << result.err;
    const bool converting = c.args[0] == "--to";
    std::vector<std::string> expected;
    for (const auto& [file, earlier] : c.refused) {
      expected.push_back("glossmill-cli: " + file +
                         ": its outputs would overwrite those of " + earlier +
                         (converting ? "; not converted" : "; not unpacked"));
    }
    std::vector<std::string> refusals;
    for (const std::string& line : Lines(result.err)) {
      if (line.find("would overwrite") != std::string::npos) {
        refusals.push_back(line);
      }
    }
    EXPECT_EQ(refusals, expected) << result.err;
    if (*c.output != '\0') {
      const std::string text = ReadFile(dir.File(c.output));
      EXPECT_NE(text.find(c.word), std::string::npos) << c.output;
    }
  }
}

// Standard output that refuses every write, as a full disk does.
class FullSink : public OutputSink {
 public:
  void Write(std::string_view) override { error_number_ = ENOSPC; }
  int ErrorNumber() const override { return error_number_; }

 private:
  int error_number_ = 0;
};

TEST_F(CliRunTest, UnwritableStandardOutputFailsButTheRunsGoOn) {
  const std::string good = Good();
  FullSink out;
  StringSink err;
  CliStreams streams{out, err, false, false};
  const std::string log_flag = "--log";
  const char* argv[] = {"glossmill-cli", log_flag.c_str(), good.c_str()};
  EXPECT_EQ(RunCli(3, argv, streams), kExitFailure);
  EXPECT_EQ(err.text, std::string("glossmill-cli: Cannot write standard "
                                  "output. ") +
                          std::strerror(ENOSPC) + "\n");
  EXPECT_EQ(ReadFile(good + ".TXT"), kGoodText);
  const std::string memo = ReadFile(good + ".MEMO.LOG");
  EXPECT_EQ(memo.substr(memo.size() - 9), "Done...\r\n");

  FullSink help_out;
  StringSink help_err;
  CliStreams help_streams{help_out, help_err, false, false};
  const char* help_argv[] = {"glossmill-cli", "--help"};
  EXPECT_EQ(RunCli(2, help_argv, help_streams), kExitFailure);
  EXPECT_NE(help_err.text, "");
}

TEST(CliCorpus, RealGlossariesInOneCall) {
  const std::string corpus = testing::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus of real glossaries";
  // Copies, since the outputs go beside each input.
  TempDir dir;
  std::vector<std::string> args = {"--log"};
  for (const std::string& name : testing::ListDir(corpus)) {
    if (name.size() < 4 || name.substr(name.size() - 4) != ".bgl") continue;
    args.push_back(dir.File(name));
    WriteFile(args.back(), ReadFile(corpus + "/" + name));
  }
  ASSERT_GT(args.size(), 1u);
  const CliResult result = RunCliInProcess(args);
  EXPECT_EQ(result.status, kExitOk);
  // Standard output is every run's log in turn, as each copy holds it.
  // Standard error has a warning for each glossary whose walk found fewer
  // entries than the glossary states (as the complete reader reads it).
  std::string logs;
  std::string warnings;
  for (size_t i = 1; i < args.size(); ++i) {
    EXPECT_NE(ReadFile(args[i] + ".TXT"), "") << args[i];
    const std::string log = ReadFile(args[i] + ".MEMO.LOG");
    logs += Replaced(log, "\r\n", "\n");
    const size_t found_at = log.rfind(" definition find");
    ASSERT_NE(found_at, std::string::npos) << args[i];
    const size_t line_at = log.rfind('\n', found_at) + 1;
    const uint32_t found = static_cast<uint32_t>(
        std::stoul(log.substr(line_at, found_at - line_at)));
    const std::optional<uint32_t> stated =
        glossary::GlossaryReader(args[i], glossary::ReadOptions())
            .Info()
            .stored_entry_count;
    ASSERT_TRUE(stated.has_value()) << args[i];
    if (found < *stated) {
      warnings += "glossmill-cli: " + args[i] +
                  ": warning: the glossary holds " + std::to_string(*stated) +
                  " entries; this run found " + std::to_string(found) +
                  " (glossmill-cli --to tab reads them all)\n";
    }
  }
  EXPECT_TRUE(result.out == logs) << "standard output differs from the logs";
  EXPECT_EQ(result.err, warnings);
  // The smallest glossary: 235 of its 237 entries are found.
  EXPECT_NE(result.err.find("en-currency-tiny.bgl: warning: the glossary "
                            "holds 237 entries; this run found 235 "),
            std::string::npos);
}

// -o DIR: every output of the run lands in DIR under the names it has
// beside the input, and nothing is written beside the input; the attached
// files keep to the same rules there (no dot name, not the input's name
// nor an output's, no link followed).
TEST_F(CliRunTest, OutputDirTakesEveryOutput) {
  ASSERT_EQ(mkdir(dir_.File("in").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(dir_.File("out").c_str(), 0777), 0);
  const std::string input = dir_.File("in/words.bgl");
  WriteFile(input,
            BglFileWithBlocks(
                Block(kCodeEntry01, EntryPayload("pear", "another fruit")) +
                Block(kCodeEntry01, EntryPayload("plum", "a third")) +
                Block(kCodeFile12, AttachmentPayload("pic.bin", "PIXELS")) +
                Block(kCodeFile12, AttachmentPayload(".hidden", "no")) +
                Block(kCodeFile12, AttachmentPayload("words.bgl", "no")) +
                Block(kCodeFile12, AttachmentPayload("words.bgl.TXT", "no")) +
                Block(kCodeFile12, AttachmentPayload("link.bin", "no")) +
                Block(kCodeEntry01, EntryPayload("end", "end"))));
  const std::string elsewhere = dir_.File("elsewhere");
  WriteFile(elsewhere, "untouched");
  ASSERT_EQ(symlink(elsewhere.c_str(), dir_.File("out/link.bin").c_str()), 0);

  for (const char* spelling : {"-o", "--output-dir"}) {
    const CliResult result = RunCliInProcess(
        {"--log", "--save-dat", spelling, dir_.File("out"), input});
    EXPECT_EQ(result.status, kExitOk) << result.err;
    // Each file left unwritten is named, with why.
    const std::string warning = "glossmill-cli: " + input + ": warning: ";
    EXPECT_EQ(result.err,
              warning +
                  "attached file \".hidden\" not written: a name starting "
                  "with '.' would be hidden\n" +
                  warning +
                  "attached file \"words.bgl\" not written: it is the "
                  "glossary's own name or an output's\n" +
                  warning +
                  "attached file \"words.bgl.TXT\" not written: it is the "
                  "glossary's own name or an output's\n" +
                  warning +
                  "attached file \"link.bin\" not written: something that "
                  "is not a regular file stands there\n");
    EXPECT_EQ(testing::ListDir(dir_.File("in")),
              std::vector<std::string>{"words.bgl"});
    EXPECT_EQ(testing::ListDir(dir_.File("out")),
              (std::vector<std::string>{"link.bin", "pic.bin", "words.bgl.LOG",
                                        "words.bgl.MEMO.LOG", "words.bgl.TXT",
                                        "words.bgl.dat"}));
    EXPECT_EQ(ReadFile(dir_.File("out/words.bgl.TXT")),
              "pear\r\nanother fruit\r\n\r\nplum\r\na third\r\n\r\n");
    EXPECT_EQ(ReadFile(dir_.File("out/pic.bin")), "PIXELS");
    EXPECT_EQ(ReadFile(elsewhere), "untouched");
    EXPECT_EQ(ReadFile(dir_.File("out/words.bgl.MEMO.LOG")),
              Replaced(result.out, "\n", "\r\n"));
  }
}

// A message holds names from the command line and the glossary: their
// control bytes reach the terminal escaped, never as commands. The log
// lines on standard output stay as they are.
TEST_F(CliRunTest, MessagesShowControlBytesEscaped) {
  const std::string name = "\x1b]0;TITLE\x07\x1b[31mred.bgl";
  const std::string input = dir_.File(name);
  WriteFile(input,
            BglFileWithBlocks(
                Block(kCodeEntry01, EntryPayload("pear", "a fruit")) +
                Block(kCodeEntry01, EntryPayload("plum", "another")) +
                Block(kCodeFile12, AttachmentPayload(".hidden", "no")) +
                Block(kCodeEntry01, EntryPayload("end", "end"))));
  const CliResult result = RunCliInProcess({input});
  EXPECT_EQ(result.status, kExitOk) << result.err;
  EXPECT_EQ(result.err, "glossmill-cli: " + dir_.File("") +
                            "\\x1b]0;TITLE\\x07\\x1b[31mred.bgl: warning: "
                            "attached file \".hidden\" not written: a name "
                            "starting with '.' would be hidden\n");
  EXPECT_EQ(Lines(result.out).front(), "Unzip file ... " + name);
}

// The walk leaves out the last entry of GoodGlossary's blocks. A record
// before the block stream that states the glossary's entry count gives one
// warning when the run found fewer; the status is the glossary's as ever
// (4 for damage alone), the log and the dictionary text those of a record
// that states nothing. Every record is 7 bytes long, so the log's
// positions are the same in every row.
TEST_F(CliRunTest, FewerEntriesThanStatedGiveOneWarning) {
  const std::string blocks =
      Block(kCodeEntry01,
            EntryPayload("apple$1$", "a fruit\x18\x04rosy", {"pomme$x$"})) +
      Block(kCodeEntry01, EntryPayload("pear", "another fruit")) +
      Block(kCodeFile12, AttachmentPayload("pic.bin", "PIXELS")) +
      Block(kCodeEntry01, EntryPayload("plum", "a third")) +
      Block(kCodeEntry01, EntryPayload("end", "end"));
  // Type 3 with 6 bytes inline: the info code, then a 4-byte count; type 0
  // with a length byte: the metadata code, then a 4-byte count.
  const auto info = [](char code, char count) {
    return std::string("\xa3\x00", 2) + code + std::string(3, '\0') + count;
  };
  const auto metadata = [](char code, char count) {
    return std::string("\x00\x05", 2) + code + std::string(3, '\0') + count;
  };
  const std::string prefix =
      "glossmill-cli: " + dir_.File("words.bgl") + ": warning: ";
  const std::string found = "the glossary holds 4 entries; this run found 3";
  const std::string warning =
      prefix + found + " (glossmill-cli --to tab reads them all)\n";
  // With damaged data the complete mode would not read them all either.
  const std::string data = info('\x0c', 4) + "F" + blocks;
  char crc_text[9];
  std::snprintf(crc_text, sizeof crc_text, "%08X",
                static_cast<unsigned>(testing::Crc32Of(data)));
  const std::string damaged_warning =
      prefix + "the stored CRC-32 (04030201) does not match the data's (" +
      crc_text + "); unpacked all " + std::to_string(data.size()) +
      " bytes\n" + prefix + found + "\n";
  const struct {
    const char* name;
    std::string record;
    bool crc_wrong;
    int status;
    std::string err;
  } rows[] = {
      {"states nothing", info('\x05', 4), false, kExitOk, ""},
      {"info record, one more", info('\x0c', 4), false, kExitOk, warning},
      {"info record, as many", info('\x0c', 3), false, kExitOk, ""},
      {"info record, fewer", info('\x0c', 2), false, kExitOk, ""},
      {"metadata record, one more", metadata('\x02', 4), false, kExitOk,
       warning},
      {"metadata record of another code", metadata('\x01', 4), false, kExitOk,
       ""},
      {"info record, one more, CRC wrong", info('\x0c', 4), true,
       kExitDamaged, damaged_warning},
  };
  std::string baseline_out;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir_.File("words.bgl");
    std::string file = BglFile(GzipMember(row.record + "F" + blocks));
    if (row.crc_wrong) file.replace(file.size() - 8, 4, "\x01\x02\x03\x04");
    WriteFile(path, file);
    const CliResult result = RunCliInProcess({"--no-attachments", path});
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(ReadFile(path + ".TXT"), kGoodText);
    if (baseline_out.empty()) baseline_out = result.out;
    EXPECT_EQ(result.out, baseline_out);
  }
  EXPECT_NE(baseline_out, "");
}

// An -o DIR that is no directory is reported once, in the system's words
// for the folder itself, and no FILE is begun: the same in both modes.
TEST_F(CliRunTest, OutputDirThatIsNoDirectoryRunsNothing) {
  const std::string good = Good();
  const std::string other = Good("other.bgl");
  WriteFile(dir_.File("plain"), "");
  const std::vector<std::string> before = testing::ListDir(dir_.path());
  const struct {
    std::string dir;
    int error_number;
  } places[] = {{dir_.File("missing"), ENOENT}, {dir_.File("plain"), ENOTDIR}};
  const std::vector<std::string> modes[] = {{}, {"--to", "tab"}};
  for (const std::vector<std::string>& mode : modes) {
    for (const auto& place : places) {
      std::vector<std::string> args = mode;
      for (const std::string& arg : {std::string("-o"), place.dir, good, other})
        args.push_back(arg);
      SCOPED_TRACE(args[0] + " " + place.dir);
      const CliResult result = RunCliInProcess(args);
      EXPECT_EQ(result.status, kExitFailure);
      EXPECT_EQ(result.err, "glossmill-cli: " + place.dir + ": " +
                                std::strerror(place.error_number) + "\n");
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(testing::ListDir(dir_.path()), before);
    }
  }
}

// Raw deflate data of `data` whose first `prefix` bytes are complete
// blocks (a full flush), followed by a block of the reserved type: zlib
// inflates the prefix, then fails with a data error.
std::string DeflateWithBadBlockAfter(const std::string& data, size_t prefix) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  std::string out(deflateBound(&stream, data.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(prefix);
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FULL_FLUSH), Z_OK);
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  return out + "\xff\xff\xff\xff";  // BFINAL 1, BTYPE 11: reserved
}

// A damaged member unpacks exactly as it always did (the dictionary text
// holds what was decoded), and the CLI says what is wrong in one warning
// and exits 4; a stored CRC of 0 is no damage. Not found (3) and failures
// (1) stay worse than damage over several FILEs.
TEST_F(CliRunTest, DamagedMemberIsReportedWithStatusFour) {
  std::string blocks;
  for (int i = 0; i < 3000; ++i) {
    blocks += Block(kCodeEntry01, EntryPayload("term" + std::to_string(i),
                                               "meaning " + std::to_string(i)));
  }
  blocks += Block(kCodeEntry01, EntryPayload("end", "end"));
  const std::string data = "F" + blocks;
  const std::string member = GzipMember(data);
  const std::string good = BglFile(member);
  const size_t trailer = good.size() - 8;
  const auto with_byte = [](std::string bytes, size_t at, char value) {
    bytes[at] = value;
    return bytes;
  };
  const std::string header = member.substr(0, 10);
  const size_t prefix = data.size() / 2;
  const std::string total = std::to_string(data.size());
  char crc_text[9];
  std::snprintf(crc_text, sizeof crc_text, "%08X",
                static_cast<unsigned>(testing::Crc32Of(data)));
  const std::string damaged_member =
      BglFile(header + DeflateWithBadBlockAfter(data, prefix));
  std::string zero_crc = good;
  zero_crc.replace(trailer, 4, std::string(4, '\0'));
  std::string bad_crc = good;
  bad_crc.replace(trailer, 4, "\x01\x02\x03\x04");
  const struct {
    const char* why;
    std::string file;
    int status;
    std::string warning;  // after "warning: "; "" for none
  } rows[] = {
      {"sound", good, kExitOk, ""},
      {"CRC stored as 0", zero_crc, kExitOk, ""},
      {"CRC wrong", bad_crc, kExitDamaged,
       "the stored CRC-32 (04030201) does not match the data's (" +
           std::string(crc_text) + "); unpacked all " + total + " bytes"},
      {"length wrong", with_byte(good, trailer + 4, '\x01'), kExitDamaged,
       "the stored length (" +
           std::to_string((data.size() & ~size_t{0xFF}) | 1) +
           " bytes) does not match the data (" + total +
           " bytes); unpacked all of them"},
      {"trailer cut", good.substr(0, trailer + 4), kExitDamaged,
       "the compressed data end early; unpacked the first " + total + " bytes"},
      {"deflate data damaged", damaged_member, kExitDamaged,
       "the compressed data are damaged; unpacked the first " +
           std::to_string(testing::DecodedMember(damaged_member).size()) +
           " bytes"},
  };
  const std::string sound_path = dir_.File("sound.bgl");
  WriteFile(sound_path, good);
  ASSERT_EQ(RunCliInProcess({"-q", sound_path}).status, kExitOk);
  const std::string sound_text = ReadFile(sound_path + ".TXT");
  for (const auto& row : rows) {
    const std::string path = dir_.File("damaged.bgl");
    WriteFile(path, row.file);
    const CliResult result = RunCliInProcess({"-q", path});
    EXPECT_EQ(result.status, row.status) << row.why;
    EXPECT_EQ(result.err, row.warning.empty()
                              ? std::string()
                              : "glossmill-cli: " + path +
                                    ": warning: " + row.warning + "\n")
        << row.why;
    const std::string text = ReadFile(path + ".TXT");
    if (row.status == kExitOk || row.why[0] != 'd') {
      EXPECT_EQ(text, sound_text) << row.why;  // every byte was decoded
    } else {
      EXPECT_EQ(sound_text.compare(0, text.size(), text), 0) << row.why;
    }
  }
  // Over several FILEs: 0 < 4 < 3 < 1.
  const std::string damaged = dir_.File("damaged.bgl");
  const std::string missing = dir_.File("missing.bgl");
  const std::string empty = Empty();
  EXPECT_EQ(RunCliInProcess({"-q", sound_path, damaged}).status, kExitDamaged);
  EXPECT_EQ(RunCliInProcess({"-q", damaged, empty}).status, kExitNotFound);
  EXPECT_EQ(RunCliInProcess({"-q", empty, damaged, missing}).status,
            kExitFailure);
}

}  // namespace
}  // namespace glossmill
