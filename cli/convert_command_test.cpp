// The complete mode of glossmill-cli (--to, --info), run as its own
// process: outputs, summary and warning lines, exit statuses, FILE order
// over several jobs, interruption; and whole runs over the real
// glossaries, checked against the reader.
#include "cli/convert_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "glossary/glossary_reader.h"
#include "testing/glossary_builder.h"
#include "testing/program_runner.h"
#include "writers/writer_factory.h"

extern char** environ;

namespace glossmill {
namespace {

using testing::BglFile;
using testing::Block;
using testing::EntryPayload;
using testing::FileExists;
using testing::GzipMember;
using testing::InfoBlock;
using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The decompressed data of a small glossary: title, author, an icon, three
// entries (one with alternates, one with a TAB and LF), one attached file.
std::string GoodStream() {
  return "F" + InfoBlock(0x01, "Test Words") + InfoBlock(0x02, "Ann") +
         InfoBlock(0x0B, std::string("\x00\x00\x01\x00ICON", 8)) +
         Block(0x01, EntryPayload("apple", "a fruit", {"apples", "pomme"})) +
         Block(0x01, EntryPayload("pear", "another\tfruit\nsweet")) +
         Block(0x12, testing::AttachmentPayload("pic.bmp", "BMDATA")) +
         Block(0x01, EntryPayload("a|b", "bar")) + Block(0x44, "");
}

std::string GoodGlossary() { return BglFile(GzipMember(GoodStream())); }

// The same with its CRC-32 wrong: everything reads, the damage is told.
std::string CrcDamagedGlossary() {
  std::string member = GzipMember(GoodStream());
  member[member.size() - 8] ^= 0x55;
  return BglFile(member);
}

// A glossary of `entries` entries "wN", each with one alternate.
std::string LargeGlossary(int entries) {
  std::string stream = "F";
  for (int i = 0; i < entries; ++i) {
    const std::string word = "w" + std::to_string(i);
    stream +=
        Block(0x01, EntryPayload(word, "definition of " + word, {word + "s"}));
  }
  return BglFile(GzipMember(stream));
}

struct Result {
  int status = -1;  // exit status, -1 when ended by a signal
  std::string out;
  std::string err;
};

// A started glossmill-cli writing to files in `streams`.
class Process {
 public:
  Process(const std::vector<std::string>& args, const TempDir& streams)
      : out_(streams.File("out")), err_(streams.File("err")) {
    std::vector<char*> argv{const_cast<char*>(GLOSSMILL_CLI_PATH)};
    for (const std::string& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, GLOSSMILL_CLI_PATH, &actions, nullptr, argv.data(),
                    environ) != 0) {
      pid_ = -1;
      ADD_FAILURE() << "cannot start " << GLOSSMILL_CLI_PATH;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Process() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  pid_t pid() const { return pid_; }
  Result Wait() {
    int wait_status = 0;
    while (waitpid(pid_, &wait_status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    Result result;
    if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
    result.out = ReadFile(out_);
    result.err = ReadFile(err_);
    return result;
  }

 private:
  std::string out_;
  std::string err_;
  pid_t pid_ = -1;
};

class ConvertCommandTest : public ::testing::Test {
 protected:
  Result Run(const std::vector<std::string>& args) {
    return Process(args, streams_).Wait();
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    WriteFile(dir_.File(name), bytes);
    return dir_.File(name);
  }
  TempDir dir_;
  TempDir streams_;
};

// A glossary named "...bgl" has the name ".." without .bgl: its StarDict
// folder would be the folder it stands in (or -o DIR's parent). The FILE
// fails, and everything in the folders stays as it was.
TEST_F(ConvertCommandTest, GlossaryNamedDotDotBglIsRefused) {
  const std::string res = dir_.File("x/res");
  ASSERT_EQ(mkdir(dir_.File("x").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(res.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((res + "/sub").c_str(), 0755), 0);
  const std::string file = Write("x/res/...bgl", GoodGlossary());
  Write("x/res/notes.txt", "note");
  Write("x/res/sub/a.txt", "mine");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--to", "stardict", file},
        std::vector<std::string>{"--to", "stardict", "-o", res, file},
        std::vector<std::string>{"--to", "tab", file}}) {
    const Result result = Run(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "glossmill-cli: " + file +
                              ": cannot name an output \"..\" (the file's "
                              "name without .bgl); nothing written\n");
    EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"x"});
    EXPECT_EQ(ListDir(dir_.File("x")), std::vector<std::string>{"res"});
    EXPECT_EQ(ListDir(res),
              (std::vector<std::string>{"...bgl", "notes.txt", "sub"}));
    EXPECT_EQ(ReadFile(file), GoodGlossary());
    EXPECT_EQ(ReadFile(res + "/notes.txt"), "note");
    EXPECT_EQ(ReadFile(res + "/sub/a.txt"), "mine");
  }
}

TEST_F(ConvertCommandTest, ToTabWritesTextFilesAndIcon) {
  const std::string file = Write("words.bgl", GoodGlossary());
  const Result result = Run({"--to", "tab", file});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, file + ": 3 entries, 2 alternates, 1 file -> " +
                            dir_.File("words.tab") + "\n");
  EXPECT_EQ(ReadFile(dir_.File("words.tab")),
            "##name\tTest Words\n"
            "##author\tAnn\n"
            "##bgl_sourceCharset\tCP1252\n"
            "##bgl_targetCharset\tCP1252\n"
            "apple|apples|pomme\ta fruit\n"
            "pear\tanother\\tfruit\\nsweet\n"
            "a\\|b\tbar\n");
  EXPECT_EQ(ReadFile(dir_.File("words.files/pic.bmp")), "BMDATA");
  EXPECT_EQ(ReadFile(dir_.File("words.ico")),
            std::string("\x00\x00\x01\x00ICON", 8));
  EXPECT_EQ(ListDir(dir_.path()),
            (std::vector<std::string>{"words.bgl", "words.files", "words.ico",
                                      "words.tab"}));
}

// Character references, tags in headwords and repeated alternates, as
// readers meet them in each format: references become their characters
// (in HTML where they stand for no markup), the tags leave the headword
// and are counted in a warning, each term is listed once; JSON Lines keeps
// the stored headword in raw_term and the alternates as stored.
TEST_F(ConvertCommandTest, ReferencesTagsAndRepeatsInEveryFormat) {
  const std::string file = Write(
      "words.bgl",
      BglFile(GzipMember(
          "F" +
          Block(0x01, EntryPayload("Tom &amp; Jerry",
                                   "&#1588;&#1606;&#1575; &lt;x&gt;",
                                   {"caf&eacute;", "Tom &amp; Jerry",
                                    "caf&#233;"})) +
          Block(0x01, EntryPayload("cloven <Br><B> P </B>",
                                   "split &quotagents&quot")) +
          Block(0x44, ""))));
  const std::string warning =
      "glossmill-cli: " + file +
      ": warning: 1 headword holds HTML tags; written without them (a line "
      "break as a space)\n";
  const std::string shin_nun_alif = "\xD8\xB4\xD9\x86\xD8\xA7";
  const std::string cafe = "caf\xC3\xA9";

  Result result = Run({"-q", "--to", "tab", file});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, warning);
  const std::string tab = ReadFile(dir_.File("words.tab"));
  EXPECT_EQ(tab.substr(tab.find("\nTom") + 1),
            "Tom & Jerry|" + cafe + "\t" + shin_nun_alif +
                " &lt;x&gt;\n"
                "cloven P\tsplit \"agents\"\n");

  result = Run({"-q", "--to", "mdict", file});
  EXPECT_EQ(result.err, warning);
  EXPECT_EQ(ReadFile(dir_.File("words.mdict.txt")),
            "Tom & Jerry\r\n" + shin_nun_alif + " &lt;x&gt;\r\n</>\r\n" +
                cafe + "\r\n@@@LINK=Tom & Jerry\r\n</>\r\n" +
                "cloven P\r\nsplit \"agents\"\r\n</>\r\n");

  result = Run({"-q", "--to", "jsonl", file});
  EXPECT_EQ(result.err, warning);
  const std::string jsonl = ReadFile(dir_.File("words.jsonl"));
  EXPECT_NE(jsonl.find("{\"term\": \"Tom & Jerry\", \"alternates\": [\"" +
                       cafe + "\", \"Tom & Jerry\", \"" + cafe +
                       "\"], \"definition\": \"" + shin_nun_alif +
                       " &lt;x&gt;\", \"raw_term\": \"Tom &amp; Jerry\""),
            std::string::npos)
      << jsonl;
  EXPECT_NE(jsonl.find("\"raw_term\": \"cloven <Br><B> P </B>\""),
            std::string::npos)
      << jsonl;

  // sdcv prints a StarDict definition as it is stored.
  ASSERT_EQ(testing::RunProgram({"mkdir", "-p", dir_.File("data/dic"),
                                 dir_.File("home")})
                .status,
            0);
  result = Run({"-q", "--to", "stardict", "-o", dir_.File("data/dic"), file});
  EXPECT_EQ(result.err, warning);
  if (!testing::HasProgram("sdcv")) GTEST_SKIP() << "sdcv not installed";
  for (const auto& [word, shown] :
       {std::pair<std::string, std::string>{cafe, shin_nun_alif + " &lt;x&gt;"},
        {"Tom & Jerry", shin_nun_alif},
        {"cloven P", "split \"agents\""}}) {
    const testing::ProgramResult looked_up = testing::RunProgram(
        {"sdcv", "-n", "-x", "-e", "--data-dir", dir_.File("data"), word},
        {"HOME=" + dir_.File("home"), "LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
    EXPECT_EQ(looked_up.status, 0) << word;
    EXPECT_NE(looked_up.output.find(shown), std::string::npos)
        << word << ": " << looked_up.output;
    EXPECT_EQ(looked_up.output.find("&#"), std::string::npos)
        << looked_up.output;
  }
}

TEST_F(ConvertCommandTest, ToJsonlIntoOutputDir) {
  const std::string file = Write("words.bgl", GoodGlossary());
  TempDir out;
  const Result result = Run({"--to=jsonl", "-o", out.path(), file});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, file + ": 3 entries, 2 alternates, 1 file -> " +
                            out.File("words.jsonl") + "\n");
  const std::string text = ReadFile(out.File("words.jsonl"));
  EXPECT_EQ(text.substr(0, 39),
            "{\"info\": {\"title\": \"Test Words\", \"autho");
  EXPECT_NE(text.find("\n{\"term\": \"apple\", \"alternates\": [\"apples\", "
                      "\"pomme\"], \"definition\": \"a fruit\"}\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n{\"term\": \"pear\", \"alternates\": [], "
                      "\"definition\": \"another\\tfruit\\nsweet\"}\n"),
            std::string::npos);
  EXPECT_EQ(ReadFile(out.File("words.files/pic.bmp")), "BMDATA");
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"words.bgl"});
}

// Several formats, given again or separated by commas, in any case: one
// summary line each, in the order given, every output written.
TEST_F(ConvertCommandTest, SeveralFormatsEachReported) {
  const std::string file = Write("words.bgl", GoodGlossary());
  const char* const spellings[][4] = {
      {"--to", "stardict", "--to", "DSL"},
      {"--to", "StarDict,dsl", "-j", "1"},
  };
  for (const auto& spelling : spellings) {
    SCOPED_TRACE(spelling[1]);
    TempDir out;
    const Result result = Run({spelling[0], spelling[1], spelling[2],
                               spelling[3], "-o", out.path(), file});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err,
              file + ": 3 entries, 2 alternates, 1 file -> " +
                  out.File("words") + "\n" + file +
                  ": 3 entries, 2 alternates, 1 file -> " +
                  out.File("words.dsl") + "\n");
    EXPECT_EQ(ListDir(out.path()),
              (std::vector<std::string>{"words", "words.ann", "words.dsl",
                                        "words.dsl.files", "words.ico"}));
  }
}

// Attached files whose names meet (the same name twice, equal once
// filtered, the name of the glossary's second icon or about file), and
// -o naming a link to a folder: every attached file is written under a
// name of its own, the first of a name keeping it; the glossary's own
// files yield to them; the summary counts the attached files written,
// and every message names the output's folders as the user sees them.
TEST_F(ConvertCommandTest, AttachedFilesUnderNamesOfTheirOwn) {
  const auto attached = [](const char* name, const char* bytes) {
    return Block(0x12, testing::AttachmentPayload(name, bytes));
  };
  // No record that chooses an encoding stands first, so the metadata are
  // handed to the writers before the attached files.
  const std::string stream =
      "F" + InfoBlock(0x01, "Names") + InfoBlock(0x0B, "ICON1") + InfoBlock(0x24, "ICON2") +
      InfoBlock(0x24, "ICON3") + InfoBlock(0x41, std::string(".txt\0ABOUT", 10)) +
      Block(0x01, EntryPayload("word", "<img src=\"b.png\">")) +
      attached("b.png", "B1") + attached("b.png", "B2") +
      attached("a/b.png", "AB1") + attached("ab.png", "AB2") +
      attached("icon2.ico", "ATTACHED ICON") +
      attached("about.txt", "ATTACHED ABOUT") + attached(".hidden", "H") +
      Block(0x44, "");
  struct Case {
    const char* format;
    const char* files;  // the folder of the attached files, in -o DIR
    const char* icon;   // the first icon, in -o DIR
    const char* output;
    bool info_first;  // the format lists the names of its own files first
  };
  const Case cases[] = {
      {"stardict", "names/res", "names/names.ico", "names", false},
      {"tab", "names.files", "names.ico", "names.tab", false},
      {"jsonl", "names.files", "names.ico", "names.jsonl", true},
      {"mdict", "names.files", "names.ico", "names.mdict.txt", false},
      {"dsl", "names.dsl.files", "names.ico", "names.dsl", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    TempDir dir;
    TempDir real_out;
    const std::string file = dir.File("names.bgl");
    WriteFile(file, BglFile(GzipMember(stream)));
    const std::string out = dir.File("out");
    ASSERT_EQ(symlink(real_out.path().c_str(), out.c_str()), 0);
    const Result result = Run({"--to", c.format, "-o", out, file});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string files = real_out.File(c.files);
    // The glossary's own files are numbered where the attached files came
    // first, and the other way round.
    const char* const icon2 = c.info_first ? "icon2.ico" : "icon2-2.ico";
    const char* const about = c.info_first ? "about.txt" : "about-2.txt";
    const char* const attached_icon =
        c.info_first ? "icon2-2.ico" : "icon2.ico";
    const char* const attached_about =
        c.info_first ? "about-2.txt" : "about.txt";
    std::map<std::string, std::string> contents;
    for (const std::string& name : ListDir(files)) {
      contents[name] = ReadFile(files + "/" + name);
    }
    const std::map<std::string, std::string> expected_contents = {
        {"b.png", "B1"},
        {"b-2.png", "B2"},
        {"ab.png", "AB1"},
        {"ab-2.png", "AB2"},
        {attached_icon, "ATTACHED ICON"},
        {attached_about, "ATTACHED ABOUT"},
        {icon2, "ICON2"},
        {"icon3.ico", "ICON3"},
        {about, "ABOUT"},
    };
    EXPECT_EQ(contents, expected_contents);
    EXPECT_TRUE(FileExists(real_out.File(c.icon)));
    if (FileExists(real_out.File(c.icon))) {
      EXPECT_EQ(ReadFile(real_out.File(c.icon)), "ICON1");
    }

    // Six of the seven attached files written; the summary says so.
    const std::string shown_files = out + "/" + c.files;
    std::string expected = file + ": 1 entry, 0 alternates, 6 files -> " + out +
                           "/" + c.output + "\n";
    const auto numbered = [&](const std::string& name, const std::string& as) {
      expected += "glossmill-cli: " + file + ": warning: file \"" + name +
                  "\" saved into \"" + shown_files + "\" as \"" + as +
                  "\": an earlier file has the name \"" + name + "\"\n";
    };
    // In the order the folder's warnings come: the saves, then Keep's.
    numbered("b.png", "b-2.png");
    numbered("ab.png", "ab-2.png");
    if (c.info_first) {
      numbered("icon2.ico", "icon2-2.ico");
      numbered("about.txt", "about-2.txt");
    }
    expected += "glossmill-cli: " + file + ": warning: file \".hidden\" not " +
                "saved into \"" + shown_files +
                "\": its name starts with a dot\n";
    if (!c.info_first) {
      numbered("icon2.ico", "icon2-2.ico");
      numbered("about.txt", "about-2.txt");
    }
    EXPECT_EQ(result.err, expected);
  }
}

TEST_F(ConvertCommandTest, InfoDescribesAndWritesNothing) {
  const std::string file = Write("words.bgl", GoodGlossary());
  const Result result = Run({"--info", file});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out.substr(0, file.size() + 2), file + ":\n");
  for (const char* line :
       {"\n  title: Test Words\n", "\n  author: Ann\n", "\n  e-mail: -\n",
        "\n  entries: 3 found, none stored; type 1: 3\n", "\n  alternates: 2\n",
        "\n  attached files: 1\n", "\n  icons: 1\n", "\n  about file: none\n",
        "\n  skipped blocks: 0\n", "\n  crc: matches\n", "\n  damage: none\n",
        "\n  source encoding: CP1252 (the default)\n"}) {
    EXPECT_NE(result.out.find(line), std::string::npos) << line << result.out;
  }
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"words.bgl"});
}

// One row per exit status of one FILE, with the standard error it gives.
struct StatusCase {
  const char* what;
  std::vector<std::string> args;  // FILE is appended
  std::string glossary;           // "" = no file at all
  int status;
  std::string err;  // "$F" stands for FILE; compared in full
};

TEST_F(ConvertCommandTest, ExitStatuses) {
  const StatusCase cases[] = {
      {"read whole",
       {"--to", "tab"},
       GoodGlossary(),
       0,
       "$F: 3 entries, 2 alternates, 1 file -> $D/words.tab\n"},
      {"CRC wrong",
       {"--to", "tab"},
       CrcDamagedGlossary(),
       4,
       "$F: 3 entries, 2 alternates, 1 file -> $D/words.tab\n"
       "glossmill-cli: $F: warning: "},
      {"CRC wrong, --info",
       {"--info"},
       CrcDamagedGlossary(),
       4,
       "glossmill-cli: $F: warning: "},
      {"no such file",
       {"--to", "jsonl"},
       "",
       1,
       "glossmill-cli: $F: Cannot open file \"$F\". No such file or "
       "directory\n"},
      {"no glossary",
       {"--to", "jsonl"},
       "not a glossary at all",
       1,
       "glossmill-cli: $F: "},
      {"unknown encoding",
       {"--to", "tab", "--source-encoding", "NO-SUCH-CS"},
       GoodGlossary(),
       2,
       "glossmill-cli: unknown encoding 'NO-SUCH-CS' for --source-encoding\n"
       "Try 'glossmill-cli --help' for more information.\n"},
      {"stateful encoding",
       {"--to", "tab", "--source-encoding", "ISO-2022-JP"},
       GoodGlossary(),
       2,
       "glossmill-cli: encoding 'ISO-2022-JP' for --source-encoding cannot "
       "be read (a stateful encoding)\n"
       "Try 'glossmill-cli --help' for more information.\n"},
      {"encoding that does not keep ASCII",
       {"--info", "--target-encoding", "UTF-16"},
       GoodGlossary(),
       2,
       "glossmill-cli: encoding 'UTF-16' for --target-encoding cannot be "
       "read (it does not keep ASCII as it is)\n"
       "Try 'glossmill-cli --help' for more information.\n"},
      {"unpack option",
       {"--to", "tab", "--save-dat"},
       GoodGlossary(),
       2,
       "glossmill-cli: option '--save-dat' does not go with --to\n"
       "Try 'glossmill-cli --help' for more information.\n"},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string file = dir.File("words.bgl");
    if (!c.glossary.empty()) WriteFile(file, c.glossary);
    std::vector<std::string> args = c.args;
    args.push_back(file);
    const Result result = Run(args);
    EXPECT_EQ(result.status, c.status) << result.err;
    std::string err = c.err;
    for (size_t at; (at = err.find("$F")) != std::string::npos;) {
      err.replace(at, 2, file);
    }
    for (size_t at; (at = err.find("$D")) != std::string::npos;) {
      err.replace(at, 2, dir.path());
    }
    // Rows ending in a space give only the start of the text (the
    // reader's own wording follows).
    if (!err.empty() && err.back() == ' ') {
      EXPECT_EQ(result.err.substr(0, err.size()), err);
      EXPECT_EQ(result.err.back(), '\n');
    } else {
      EXPECT_EQ(result.err, err);
    }
    if (c.status == 1 || c.status == 2) {
      for (const std::string& name : ListDir(dir.path())) {
        EXPECT_EQ(name, "words.bgl") << "written on failure";
      }
    }
  }
}

// A glossary of no entries, with what a writer saves before them: an icon
// and an attached file.
std::string NoEntriesStream() {
  return "F" + InfoBlock(0x01, "No Words") +
         InfoBlock(0x0B, std::string("\x00\x00\x01\x00ICON", 8)) +
         Block(0x12, testing::AttachmentPayload("pic.bmp", "BMDATA")) +
         Block(0x44, "");
}

// No entries, in every format: no dictionary is made (StarDict's tools
// reject one of no words), nothing is left behind, one line says why; the
// status is 1, or 4 when damage is why none were read.
TEST_F(ConvertCommandTest, NoEntriesWritesNothing) {
  std::string crc_wrong = GzipMember(NoEntriesStream());
  crc_wrong[crc_wrong.size() - 8] ^= 0x55;
  // The member cut short right after its header: nothing inflates.
  const std::string cut = GzipMember(GoodStream()).substr(0, 12);
  struct Case {
    const char* what;
    std::string glossary;
    int status;
    std::string warning;  // the start of the warning that follows, if any
  };
  const Case cases[] = {
      {"no entries", BglFile(GzipMember(NoEntriesStream())), 1, ""},
      {"no entries, CRC wrong", BglFile(crc_wrong), 4,
       "glossmill-cli: $F: warning: "},
      {"cut short before the first", BglFile(cut), 4,
       "glossmill-cli: $F: warning: "},
  };
  for (const Case& c : cases) {
    for (const std::string& format : KnownFormatNames()) {
      SCOPED_TRACE(std::string(c.what) + ", " + format);
      TempDir dir;
      const std::string file = dir.File("words.bgl");
      WriteFile(file, c.glossary);
      const Result result = Run({"--to", format, file});
      EXPECT_EQ(result.status, c.status);
      const std::string line =
          "glossmill-cli: " + file + ": holds no entries; nothing written\n";
      ASSERT_EQ(result.err.substr(0, line.size()), line) << result.err;
      if (c.warning.empty()) {
        EXPECT_EQ(result.err, line);
      } else {
        std::string warning = c.warning;
        warning.replace(warning.find("$F"), 2, file);
        EXPECT_EQ(result.err.substr(line.size(), warning.size()), warning);
      }
      EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"words.bgl"});
    }
  }
}

// Text from the glossary and the file name reach the terminal escaped:
// no control byte but the lines' LFs, no byte of invalid UTF-8; valid
// UTF-8 (the Arabic of the file name) as it is.
TEST_F(ConvertCommandTest, PrintedTextIsEscaped) {
  const std::string arabic = "\xd9\x83\xd9\x84\xd9\x85\xd8\xa7\xd8\xaa";
  const std::string file =
      Write(arabic + "\xff.bgl",
            BglFile(GzipMember(
                "F" + InfoBlock(0x01, "\x1b]0;TITLE\x07Red\x1b[31m\tx\\y") +
                Block(0x01, EntryPayload("apple", "a fruit")) +
                Block(0x12, testing::AttachmentPayload(".\x1b[31mRED", "X")) +
                Block(0x44, ""))));
  const std::string shown = dir_.File(arabic + "\\xff.bgl");
  struct Case {
    std::vector<std::string> args;  // FILE is appended
    std::string out;                // found in standard output
    std::string err;                // found in standard error
  };
  const Case cases[] = {
      {{"--to", "tab"},
       "",
       shown + ": 1 entry, 0 alternates, 0 files -> " +
           dir_.File(arabic + "\\xff.tab\n")},
      {{"--to", "tab"}, "", "\".\\x1b[31mRED\""},  // a refused name
      {{"--info"},
       "\n  title: \\x1b]0;TITLE\\x07Red\\x1b[31m\\x09x\\\\y\n",
       ""},
      {{"--info"}, shown + ":\n", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(file);
    SCOPED_TRACE(args[0]);
    const Result result = Run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    for (const std::string& text : {result.out, result.err}) {
      for (const char byte : text) {
        const unsigned char u = static_cast<unsigned char>(byte);
        EXPECT_TRUE(u == '\n' || (u >= 0x20 && u != 0x7F && u != 0xFF))
            << "byte " << static_cast<int>(u) << " in " << text;
      }
    }
  }
}

TEST_F(ConvertCommandTest, WorstStatusOverSeveralFiles) {
  const std::string good = Write("good.bgl", GoodGlossary());
  const std::string other = Write("other.bgl", GoodGlossary());
  const std::string damaged = Write("damaged.bgl", CrcDamagedGlossary());
  const std::string missing = dir_.File("missing.bgl");
  EXPECT_EQ(Run({"--to", "tab", good, damaged, other}).status, 4);
  EXPECT_EQ(Run({"--to", "tab", damaged, missing, good}).status, 1);
  EXPECT_EQ(Run({"--info", good, good}).status, 0);
}

TEST_F(ConvertCommandTest, SummariesInFileOrderWithTwoJobs) {
  // The first FILE is by far the largest, so the later ones end first.
  std::vector<std::string> files = {Write("big.bgl", LargeGlossary(300000))};
  for (const char* name : {"s1.bgl", "s2.bgl", "s3.bgl", "s4.bgl"}) {
    files.push_back(Write(name, GoodGlossary()));
  }
  std::vector<std::string> args = {"--to", "tab", "-j", "2"};
  args.insert(args.end(), files.begin(), files.end());
  const Result result = Run(args);
  EXPECT_EQ(result.status, 0) << result.err;
  std::string expected = files[0] + ": 300000 entries, 300000 alternates, ";
  ASSERT_EQ(result.err.substr(0, expected.size()), expected) << result.err;
  std::string rest = result.err.substr(result.err.find('\n') + 1);
  std::string later;
  for (size_t i = 1; i < files.size(); ++i) {
    later += files[i] + ": 3 entries, 2 alternates, 1 file -> " +
             files[i].substr(0, files[i].size() - 4) + ".tab\n";
  }
  EXPECT_EQ(rest, later);
}

// Returns once a file whose name starts with `prefix` stands in `dir`,
// woken by each name made there (inotify); false when `dir` cannot be
// watched. A file that never comes is the test runner's timeout to catch.
bool WaitForFileStartingWith(const std::string& dir,
                             const std::string& prefix) {
  const int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0) return false;
  bool found = false;
  if (inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_TO) >= 0) {
    alignas(struct inotify_event) char events[4096];
    for (;;) {
      for (const std::string& name : ListDir(dir)) {
        if (name.compare(0, prefix.size(), prefix) == 0) found = true;
      }
      if (found) break;
      // Blocks until a name is made in `dir`; read again on a signal.
      if (read(watch, events, sizeof events) < 0 && errno != EINTR) break;
    }
  }
  close(watch);
  return found;
}

// The signal comes while the first FILE is being written (its temporary
// output is there; a million entries take a good while more): no output
// of it stays, the later FILE is not begun, the status is 130.
TEST_F(ConvertCommandTest, InterruptedLeavesNoOutput) {
  std::string blocks;
  for (int i = 0; i < 1000000; ++i) {
    blocks += Block(0x01, EntryPayload("word" + std::to_string(i),
                                       "a definition of some length"));
  }
  const std::string big_glossary = testing::BglFileWithBlocks(blocks);
  for (int signal_number : {SIGINT, SIGTERM}) {
    TempDir dir;
    const std::string big = dir.File("big.bgl");
    WriteFile(big, big_glossary);
    const std::string good = dir.File("good.bgl");
    WriteFile(good, GoodGlossary());
    Process process({"--to", "tab", "-j", "1", big, good}, streams_);
    ASSERT_TRUE(WaitForFileStartingWith(dir.path(), ".big.tab"));
    ASSERT_EQ(kill(process.pid(), signal_number), 0);
    const Result result = process.Wait();
    EXPECT_EQ(result.status, 130);
    EXPECT_EQ(result.err, "glossmill-cli: interrupted\n");
    EXPECT_EQ(ListDir(dir.path()),
              (std::vector<std::string>{"big.bgl", "good.bgl"}));
  }
}

// Standard output or standard error that raises the stop flag once what
// it was given names `file`: as a signal that comes once that FILE's
// outputs were moved into place (or, with --info, it was described).
class StopOnceNamed : public OutputSink {
 public:
  StopOnceNamed(volatile std::sig_atomic_t& stop, std::string file)
      : stop_(stop), file_(std::move(file)) {}
  void Write(std::string_view bytes) override {
    text.append(bytes);
    if (text.find(file_) != std::string::npos) stop_ = 1;
  }
  int ErrorNumber() const override { return 0; }
  std::string text;

 private:
  volatile std::sig_atomic_t& stop_;
  const std::string file_;
};

// A stop that comes after a FILE's outputs were committed: the outputs
// stand, so the status is the conversion's own, unless a later FILE was
// left undone (then it is 130 and that FILE's old output stays).
TEST(CompleteModeStop, AfterTheCommitTheOutcomeStands) {
  struct Case {
    const char* what;
    std::vector<std::string> args;  // "$1", "$2", "$D" stand for the FILEs
    const char* stop_after;         // the FILE whose first line raises the stop
    int status;
    bool interrupted;       // "glossmill-cli: interrupted" at the end
    const char* committed;  // an output that was replaced ("" none)
    const char* kept;       // one still as it was before ("" none)
  };
  const Case cases[] = {
      {"the only FILE", {"--to", "tab", "$1"}, "$1", 0, false, "first.tab", ""},
      {"the only FILE, damaged",
       {"--to", "tab", "$D"},
       "$D",
       4,
       false,
       "damaged.tab",
       ""},
      {"the last of two",
       {"--to", "tab", "-j", "1", "$2", "$1"},
       "$1",
       0,
       false,
       "first.tab",
       ""},
      {"--info", {"--info", "$1"}, "$1", 0, false, "", ""},
      {"a FILE still to come",
       {"--to", "tab", "-j", "1", "$1", "$2"},
       "$1",
       130,
       true,
       "first.tab",
       "second.tab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string first = dir.File("first.bgl");
    const std::string second = dir.File("second.bgl");
    const std::string damaged = dir.File("damaged.bgl");
    WriteFile(first, GoodGlossary());
    WriteFile(second, GoodGlossary());
    WriteFile(damaged, CrcDamagedGlossary());
    // Outputs of an earlier conversion, to be replaced or kept.
    for (const char* name : {"first.tab", "second.tab", "damaged.tab"}) {
      WriteFile(dir.File(name), "old\n");
    }
    const auto path = [&](const std::string& arg) {
      return arg == "$1"   ? first
             : arg == "$2" ? second
             : arg == "$D" ? damaged
                           : arg;
    };
    std::vector<std::string> arguments = {"glossmill-cli"};
    for (const std::string& arg : c.args) arguments.push_back(path(arg));
    std::vector<const char*> argv;
    for (const std::string& arg : arguments) argv.push_back(arg.c_str());
    const CliOptions options =
        ParseCliArgs(static_cast<int>(argv.size()), argv.data());
    volatile std::sig_atomic_t stop = 0;
    StopOnceNamed out(stop, path(c.stop_after));
    StopOnceNamed err(stop, path(c.stop_after));
    CliStreams streams{out, err, false, false};
    EXPECT_EQ(RunCompleteMode(options, streams, &stop), c.status) << err.text;
    EXPECT_EQ(stop, 1);
    const std::string interrupted = "glossmill-cli: interrupted\n";
    const bool ends_interrupted =
        err.text.size() >= interrupted.size() &&
        err.text.substr(err.text.size() - interrupted.size()) == interrupted;
    EXPECT_EQ(ends_interrupted, c.interrupted) << err.text;
    if (*c.committed != '\0') {
      EXPECT_NE(ReadFile(dir.File(c.committed)), "old\n") << c.committed;
    }
    if (*c.kept != '\0') {
      EXPECT_EQ(ReadFile(dir.File(c.kept)), "old\n") << c.kept;
    }
  }
}

// Whole runs over the real glossaries: every output line well formed, as
// many entries as the reader finds, every JSON line parsed by Python.
TEST_F(ConvertCommandTest, RealGlossaries) {
  const std::string corpus = testing::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus (GLOSSMILL_CORPUS_DIR)";
  std::vector<std::string> files;
  for (const std::string& name : ListDir(corpus)) {
    if (name.size() > 4 && name.substr(name.size() - 4) == ".bgl") {
      files.push_back(corpus + "/" + name);
    }
  }
  ASSERT_EQ(files.size(), 11u);
  TempDir out;
  for (const char* format : {"tab", "jsonl"}) {
    std::vector<std::string> args = {"--to", format, "-o", out.path()};
    args.insert(args.end(), files.begin(), files.end());
    const Result result = Run(args);
    EXPECT_EQ(result.status, 0) << result.err;
  }
  const std::string checker = out.File("check.py");
  WriteFile(
      checker,
      "import json, sys\n"
      "data = open(sys.argv[1], 'rb').read().decode('utf-8')\n"
      "lines = data.split('\\n')\n"
      "assert lines[-1] == ''\n"
      "objs = [json.loads(l) for l in lines[:-1]]\n"
      "assert set(objs[0]) == {'info'}\n"
      "print(len(objs) - 1, sum(len(o['alternates']) for o in objs[1:]))\n");
  for (const std::string& file : files) {
    const std::string stem =
        file.substr(file.rfind('/') + 1, file.size() - file.rfind('/') - 5);
    SCOPED_TRACE(stem);
    glossary::GlossaryReader reader(file, {});
    uint64_t entries = 0;
    uint64_t alternates = 0;
    uint64_t tab_entries = 0;  // entries a tab line can hold
    reader.ForEach(
        [&](const glossary::Entry& entry) {
          ++entries;
          alternates += entry.alternates.size();
          if (!entry.term.empty() && entry.definition.find_first_not_of(
                                         " \t\r\n") != std::string::npos) {
            ++tab_entries;
          }
        },
        nullptr);
    EXPECT_EQ(entries, reader.Report().entries);

    // Tab: info lines first, then one entry per line with exactly one
    // unescaped TAB, no CR.
    const std::string tab = ReadFile(out.File(stem + ".tab"));
    ASSERT_FALSE(tab.empty());
    ASSERT_EQ(tab.back(), '\n');
    uint64_t tab_lines = 0;
    bool info_done = false;
    size_t start = 0;
    for (size_t end; (end = tab.find('\n', start)) != std::string::npos;
         start = end + 1) {
      const std::string_view line(tab.data() + start, end - start);
      if (!info_done && line.substr(0, 2) == "##") continue;
      info_done = true;
      int tabs = 0;
      for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\') {
          ++i;
        } else if (line[i] == '\t') {
          ++tabs;
        }
      }
      EXPECT_EQ(tabs, 1) << line;
      EXPECT_EQ(line.find('\r'), std::string_view::npos);
      EXPECT_NE(line[0], '\t') << "empty headword";
      EXPECT_NE(line.back(), '\t') << "empty definition";
      ++tab_lines;
    }
    EXPECT_EQ(tab_lines, tab_entries);

    // JSON Lines: Python parses every line; entries and alternates as the
    // reader counts them.
    FILE* pipe =
        popen(("python3 " + checker + " " + out.File(stem + ".jsonl") + " 2>&1")
                  .c_str(),
              "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096] = {};
    const size_t got = fread(buffer, 1, sizeof buffer - 1, pipe);
    EXPECT_EQ(pclose(pipe), 0) << std::string(buffer, got);
    EXPECT_EQ(std::string(buffer, got), std::to_string(entries) + " " +
                                            std::to_string(alternates) + "\n");
  }
}

}  // namespace
}  // namespace glossmill
