// Bad input through the core and the command-line front end: files that
// cannot be read or used, outputs that cannot be made or written, a
// decompression bomb, and attached-file names that try to escape. Each ends
// with a clear message, leaves nothing half-written open, and writes
// nothing outside the input's folder.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/unpack_run.h"
#include "base/byte_stream.h"
#include "base/errors.h"
#include "base/text_output.h"
#include "blocks/block_codes.h"
#include "cli/cli.h"
#include "cli/cli_test_util.h"
#include "container/member_fill.h"
#include "testing/glossary_builder.h"
#include "testing/test_util.h"
#include "testing/unpack/fake_view.h"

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
using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The descriptors this process holds open on anything under `dir`.
std::vector<std::string> OpenFilesUnder(const std::string& dir) {
  std::vector<std::string> open_files;
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return open_files;
  while (const dirent* entry = readdir(fds)) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string path(target, static_cast<size_t>(n));
    if (path.rfind(dir + "/", 0) == 0) open_files.push_back(path);
  }
  closedir(fds);
  return open_files;
}

// The glossmill-cli binary as a child process, with its file size limited
// to `file_size_limit` bytes (0: no limit) and SIGXFSZ ignored, as when the
// disk fills up; waited for to its end (a child that never ends is the
// test runner's timeout to catch). A child that does not exit by itself
// has status -1.
CliResult RunCliBinary(const std::vector<std::string>& args,
                       const std::string& streams_dir,
                       rlim_t file_size_limit = 0) {
  const std::string out_path = streams_dir + "/out";
  const std::string err_path = streams_dir + "/err";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(GLOSSMILL_CLI_PATH));
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(125);
    if (file_size_limit != 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit;
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = file_size_limit;
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    execv(GLOSSMILL_CLI_PATH, argv.data());
    _exit(127);
  }
  CliResult result;
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return result;
  }
  int wait_status = 0;
  pid_t done;
  while ((done = waitpid(pid, &wait_status, 0)) < 0 && errno == EINTR) {
  }
  if (done == pid && WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  }
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

// A good glossary of many entries and no attached file; its dictionary
// text is about 600 KB.
std::string LargeGlossary() {
  testing::GeneratedGlossary glossary;
  glossary.entries = 2000;
  glossary.attachments = 0;
  return BglFile(GzipMember(testing::GenerateBlockStream(glossary)));
}

// The input's folder and, beside it, a folder of the test's own (the
// child's standard streams); nothing else may appear in their parent.
class BadInputTest : public ::testing::Test {
 protected:
  BadInputTest() : dir_(root_.File("in")), streams_(root_.File("streams")) {
    EXPECT_EQ(mkdir(dir_.c_str(), 0777), 0);
    EXPECT_EQ(mkdir(streams_.c_str(), 0777), 0);
  }
  ~BadInputTest() override {
    chmod(dir_.c_str(), 0777);  // so that it can be removed
  }

  std::string Input(const std::string& name = "words.bgl") const {
    return dir_ + "/" + name;
  }
  // What every run must leave: no descriptor open on the input's folder,
  // and nothing new beside it.
  void ExpectNothingLeftOpen() {
    EXPECT_EQ(OpenFilesUnder(root_.path()), std::vector<std::string>{});
    EXPECT_EQ(ListDir(root_.path()),
              (std::vector<std::string>{"in", "streams"}));
  }

  TempDir root_;
  const std::string dir_;
  const std::string streams_;
};

// Files that cannot be unpacked at all: the run stops before any output is
// made, with the failure's own text.
TEST_F(BadInputTest, UnusableFilesFailWithTheirReason) {
  const std::string missing = Input("missing.bgl");
  const std::string folder = Input("folder.bgl");
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  const std::string empty = Input("empty.bgl");
  WriteFile(empty, "");
  const std::string five = Input("five.bgl");
  WriteFile(five, std::string("\x12\x34\x00\x01\x00", 5));
  // A file whose every read fails: the process's own memory, read from
  // address 0, which is never mapped.
  const std::string unreadable = "/proc/self/mem";
  const struct {
    std::string path;
    std::string error;
  } kCases[] = {
      {missing,
       "Cannot open file \"" + missing + "\". No such file or directory"},
      {folder, "not a regular file"},
      {unreadable,
       "Cannot open file \"" + unreadable + "\". Input/output error"},
      {empty, "Stream read error"},  // no member offset byte
      {five, "Stream read error"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const std::vector<std::string> before = ListDir(dir_);
    const CliResult result = RunCliInProcess({"--log", "--save-dat", c.path});
    EXPECT_EQ(result.status, kExitFailure);
    EXPECT_EQ(result.err, "glossmill-cli: " + c.path + ": " + c.error + "\n");
    EXPECT_EQ(result.out, "Unzip file ... " + InputFileName(c.path) + "\n");
    EXPECT_EQ(ListDir(dir_), before);  // no output of any kind
    EXPECT_FALSE(FileExists(c.path + ".TXT"));
    ExpectNothingLeftOpen();
  }
}

// Without read permission. Root reads files of any mode, so this case can
// only run as another user; the read failure itself is covered above.
TEST_F(BadInputTest, FileWithoutReadPermission) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads files of any mode";
  const std::string input = Input();
  WriteFile(input,
            BglFileWithBlocks(Block(kCodeEntry01, EntryPayload("a", "b"))));
  ASSERT_EQ(chmod(input.c_str(), 0), 0);
  const CliResult result = RunCliInProcess({input});
  EXPECT_EQ(result.status, kExitFailure);
  EXPECT_EQ(result.err, "glossmill-cli: Cannot open file \"" + input +
                            "\". Permission denied\n");
  EXPECT_EQ(ListDir(dir_), std::vector<std::string>{"words.bgl"});
  ExpectNothingLeftOpen();
}

// The outputs cannot be created beside the input. As another user the
// folder is made read-only; root may write in any folder, so there a
// folder stands under each output's name instead, which no one can open
// for writing.
TEST_F(BadInputTest, OutputsThatCannotBeCreated) {
  const std::string input = Input();
  WriteFile(input, LargeGlossary());
  const bool as_root = geteuid() == 0;
  const std::string reason = as_root ? "Is a directory" : "Permission denied";
  if (as_root) {
    for (const char* suffix : {".TXT", ".dat"}) {
      ASSERT_EQ(mkdir((input + suffix).c_str(), 0777), 0);
    }
  } else {
    ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  }
  const std::vector<std::string> before = ListDir(dir_);
  const struct {
    std::vector<std::string> args;
    std::string failing;  // the output that cannot be created
  } kCases[] = {
      {{"--log", input}, input + ".TXT"},
      // The decompressed data are dumped first, before any text output.
      {{"--log", "--save-dat", input}, input + ".dat"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.failing);
    const CliResult result = RunCliInProcess(c.args);
    EXPECT_EQ(result.status, kExitFailure);
    EXPECT_EQ(result.err, "glossmill-cli: " + input +
                              ": Cannot create file \"" + c.failing + "\". " +
                              reason + "\n");
    EXPECT_EQ(ListDir(dir_), before);
    ExpectNothingLeftOpen();
  }
}

// Another glossmill-cli process holds the dictionary text (its lock): this
// run refuses to empty or share it and fails at once.
TEST_F(BadInputTest, OutputHeldByAnotherProcess) {
  const std::string input = Input();
  WriteFile(input, LargeGlossary());
  TextOutput held;
  held.Open(input + ".TXT");
  held.WriteLine("the other run's line");
  const CliResult result = RunCliBinary({"--log", input}, streams_);
  EXPECT_EQ(result.status, kExitFailure);
  EXPECT_EQ(result.err, "glossmill-cli: " + input + ": Cannot create file \"" +
                            input + ".TXT\". " + std::strerror(EWOULDBLOCK) +
                            "\n");
  held.Close();
  EXPECT_EQ(ReadFile(input + ".TXT"), "the other run's line\r\n");
  EXPECT_FALSE(FileExists(input + ".LOG"));  // never got that far
}

// The file system fills up while the run writes (a file size limit, with
// SIGXFSZ ignored, so that writes fail with EFBIG as on a full disk). The
// run fails with the output's name and the system's reason; the dictionary
// text keeps every byte written before, a prefix of the good text.
TEST_F(BadInputTest, FileSystemFillingUpWhileWriting) {
  const std::string input = Input();
  WriteFile(input, LargeGlossary());
  const CliResult good = RunCliBinary({input}, streams_);
  ASSERT_EQ(good.status, kExitOk) << good.err;
  const std::string good_text = ReadFile(input + ".TXT");
  ASSERT_GT(good_text.size(), 300000u);
  ASSERT_EQ(unlink((input + ".TXT").c_str()), 0);

  const rlim_t limit = 200000;
  const struct {
    const char* why;
    std::vector<std::string> args;
    std::string error;
  } kCases[] = {
      {"dictionary text",
       {input},
       "Cannot write file \"" + input + ".TXT\". File too large"},
      // The dump is larger than the limit: it is written first and fails
      // before any text output is made.
      {"decompressed data", {"--save-dat", input}, kStreamWriteError},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const CliResult result = RunCliBinary(c.args, streams_, limit);
    EXPECT_EQ(result.status, kExitFailure);
    const std::string tail = "glossmill-cli: " + input + ": " + c.error + "\n";
    ASSERT_GE(result.err.size(), tail.size()) << result.err;
    EXPECT_EQ(result.err.substr(result.err.size() - tail.size()), tail);
  }
  // The text was cut at the limit, after every byte before it.
  const std::string text = ReadFile(input + ".TXT");
  EXPECT_EQ(text.size(), limit);
  EXPECT_TRUE(good_text.compare(0, text.size(), text) == 0);
  ExpectNothingLeftOpen();
}

#ifdef GLOSSMILL_ADDRESS_SANITIZER
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// A small member (a few MB) that inflates past 2 GiB. Decoding stops at
// the stream's size limit (out of room), the loader absorbs that, and the run
// goes on with the 2 GiB it has (all zeros: not found), its memory bounded by
// that limit. Needs about 2.3 GiB of memory and some seconds: CTest runs it
// alone, as decompression_bomb_test (label "memory"). The work is done in a
// child process, whose peak memory is its own.
TEST_F(BadInputTest, DecompressionBombStopsAtTheStreamLimit) {
  constexpr int kMebibytes = 2200;
  std::string member("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  member += testing::ZeroDeflate("", kMebibytes);
  member += std::string(8, '\0');  // trailer, never reached
  ASSERT_LT(member.size(), size_t{4} << 20);
  const std::string input = Input();
  WriteFile(input, BglFile(member));

  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(pipe_fds[0]);
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::string report = std::to_string(usage.ru_maxrss) + "|";  // KiB
    {
      // The member alone: the stream limit is what stops it.
      ByteStream in;
      in.WriteExact(member.data(), static_cast<int32_t>(member.size()));
      in.SetPosition(0);
      ByteStream out;
      try {
        const MemberFillEnd end = DecodeMemberHere(in, out);
        report += end.ending.kind == MemberEnding::Kind::OutOfRoom
                      ? "out of room|"
                      : "other ending|";
      } catch (const std::exception& error) {
        report += std::string("other: ") + error.what() + "|";
      }
      report += std::to_string(out.Size()) + "|";
    }
    FakeView view;
    view.pick = input;
    {
      UnpackRun run(view);
      try {
        report += PerformUnpackRun(run) == RunOutcome::NotFound ? "not found|"
                                                                : "summary|";
      } catch (const std::exception& error) {
        report += std::string("failed: ") + error.what() + "|";
      }
    }
    report += view.labels[Label::Label3] + "|";
    getrusage(RUSAGE_SELF, &usage);
    report += std::to_string(usage.ru_maxrss);
    (void)!write(pipe_fds[1], report.data(), report.size());
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string report;
  char buffer[256];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    report.append(buffer, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  int wait_status = 0;
  ASSERT_EQ(waitpid(pid, &wait_status, 0), pid);
  ASSERT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0)
      << "the child crashed; report so far: " << report;

  std::vector<std::string> fields;
  for (size_t start = 0, bar;; start = bar + 1) {
    bar = report.find('|', start);
    fields.push_back(report.substr(start, bar - start));
    if (bar == std::string::npos) break;
  }
  ASSERT_EQ(fields.size(), 6u) << report;
  EXPECT_EQ(fields[1], "out of room");
  // Every inflate step's output (at most 32 KB) that fit below 2^31 bytes
  // was written.
  const int64_t limit = ByteStream::kMaxSize;
  const int64_t decoded = std::stoll(fields[2]);
  EXPECT_GT(decoded, limit - 32768);
  EXPECT_LE(decoded, limit);
  EXPECT_EQ(fields[3], "not found");
  EXPECT_EQ(fields[4], "File Size Total: " + fields[2]);
  // The decoded bytes are held once, never copied: the peak memory of the
  // child grew by little more than the limit (and, under AddressSanitizer,
  // the shadow of the memory touched, an eighth of it).
  const int64_t growth = (std::stoll(fields[5]) - std::stoll(fields[0])) * 1024;
  const int64_t shadow = kAddressSanitizer ? limit / 8 : 0;
  EXPECT_LT(growth, limit + shadow + (int64_t{128} << 20)) << report;
  EXPECT_EQ(ReadFile(input + ".TXT"), "");
}

// Attached-file names that try every way out of the input's folder, and
// things planted in the folder under attachments' names. No file outside
// the folder is touched, no link is followed, nothing blocks, and only
// plain new files are written.
TEST_F(BadInputTest, AttachedFilesNeverEscape) {
  const std::string input = Input();
  const std::string outside = root_.File("streams");  // a sibling folder
  WriteFile(outside + "/victim", "precious");
  // A link to a file outside, a dangling link to a new file outside, and a
  // FIFO without a reader, each under an attachment's name.
  ASSERT_EQ(symlink((outside + "/victim").c_str(), Input("link.bin").c_str()),
            0);
  ASSERT_EQ(symlink((outside + "/created").c_str(), Input("dangling").c_str()),
            0);
  ASSERT_EQ(mkfifo(Input("pipe").c_str(), 0666), 0);
  const std::string absolute = outside + "/absolute";
  const std::vector<std::string> names = {
      "../x",           // filters to "..x": hidden, not written
      "../streams/up",  // likewise
      "/etc/x",         // filters to "etcx", inside the folder
      absolute,         // loses its slashes, inside the folder
      "a\\b",           // "ab"
      ".profile",       // hidden files are never planted
      "..",
      "words.bgl",      // the input itself
      "words.bgl.TXT",  // and its outputs
      "link.bin",
      "dangling",
      "pipe",
  };
  std::string blocks = Block(kCodeEntry01, EntryPayload("first", "one")) +
                       Block(kCodeEntry01, EntryPayload("second", "two"));
  for (const std::string& name : names) {
    blocks += Block(kCodeFile12, AttachmentPayload(name, "planted"));
  }
  blocks += Block(kCodeEntry01, EntryPayload("third", "three")) +
            Block(kCodeEntry01, EntryPayload("end", "end"));
  const std::string glossary = BglFileWithBlocks(blocks);
  WriteFile(input, glossary);

  const bool etc_x_before = FileExists("/etc/x");
  const CliResult result =
      RunCliBinary({"--log", "--save-dat", input}, streams_);
  EXPECT_EQ(result.status, kExitOk) << result.err;
  // Each name left unwritten gets a warning, in the order of the blocks.
  std::string warnings;
  for (const char* name : {"..x", "..streamsup", ".profile", ".."}) {
    warnings += "glossmill-cli: " + input + ": warning: attached file \"" +
                name + "\" not written: a name starting with '.' would be " +
                "hidden\n";
  }
  for (const char* name : {"words.bgl", "words.bgl.TXT"}) {
    warnings += "glossmill-cli: " + input + ": warning: attached file \"" +
                name + "\" not written: it is the glossary's own name or an " +
                "output's\n";
  }
  for (const char* name : {"link.bin", "dangling", "pipe"}) {
    warnings += "glossmill-cli: " + input + ": warning: attached file \"" +
                name + "\" not written: something that is not a regular " +
                "file stands there\n";
  }
  EXPECT_EQ(result.err, warnings);

  EXPECT_EQ(ReadFile(outside + "/victim"), "precious");
  EXPECT_EQ(ListDir(outside),
            (std::vector<std::string>{"err", "out", "victim"}));
  EXPECT_EQ(ListDir(root_.path()), (std::vector<std::string>{"in", "streams"}));
  EXPECT_EQ(FileExists("/etc/x"), etc_x_before);
  EXPECT_EQ(ReadFile(input), glossary);
  EXPECT_EQ(ReadFile(input + ".TXT"),
            "first\r\none\r\n\r\nsecond\r\ntwo\r\n\r\nthird\r\nthree\r\n\r\n");
  std::string absolute_name;
  for (char c : absolute) {
    if (c != '/') absolute_name += c;
  }
  std::vector<std::string> expected = {"ab",
                                       absolute_name,
                                       "dangling",
                                       "etcx",
                                       "link.bin",
                                       "pipe",
                                       "words.bgl",
                                       "words.bgl.LOG",
                                       "words.bgl.MEMO.LOG",
                                       "words.bgl.TXT",
                                       "words.bgl.dat"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListDir(dir_), expected);
  for (const char* written : {"ab", "etcx"}) {
    EXPECT_EQ(ReadFile(Input(written)), "planted");
  }
  EXPECT_EQ(ReadFile(Input(absolute_name)), "planted");
  // What was planted is still what it was.
  struct stat info;
  ASSERT_EQ(lstat(Input("link.bin").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(lstat(Input("dangling").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(lstat(Input("pipe").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ExpectNothingLeftOpen();
}

// A glossary of four entries with the attached files `attachments` (name,
// content) between the second and the third; the fourth is never handled.
std::string GlossaryWithAttachments(
    const std::vector<std::pair<std::string, std::string>>& attachments) {
  std::string blocks = Block(kCodeEntry01, EntryPayload("first", "one")) +
                       Block(kCodeEntry01, EntryPayload("second", "two"));
  for (const auto& [name, content] : attachments) {
    blocks += Block(kCodeFile12, AttachmentPayload(name, content));
  }
  blocks += Block(kCodeEntry01, EntryPayload("third", "three")) +
            Block(kCodeEntry01, EntryPayload("end", "end"));
  return BglFileWithBlocks(blocks);
}

// Where a symbolic link points and whether it is still a link.
std::string LinkTarget(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return "";
  char target[4096];
  const ssize_t n = readlink(path.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

// A symbolic link under one of the run's own outputs' names, to a file or
// to nothing yet, is never written through: the run fails as for an output
// it cannot create, naming the link, and the link and what it points to
// stay as they were.
TEST_F(BadInputTest, OutputsAreNeverWrittenThroughALink) {
  const std::string outside = root_.File("streams");
  const struct {
    const char* suffix;
    bool target_exists;  // a link to a file, or a dangling one
    const char* option;  // that makes the output
  } kCases[] = {
      {".TXT", true, "-q"},         {".TXT", false, "--log"},
      {".LOG", true, "--log"},      {".LOG", false, "--log"},
      {".MEMO.LOG", true, "--log"}, {".MEMO.LOG", false, "--log"},
      {".dat", true, "--save-dat"}, {".dat", false, "--save-dat"},
  };
  int number = 0;
  for (const auto& c : kCases) {
    const std::string folder = Input("case" + std::to_string(++number));
    SCOPED_TRACE(folder + " " + c.suffix);
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    const std::string input = folder + "/words.bgl";
    WriteFile(input, GlossaryWithAttachments({}));
    const std::string link = input + c.suffix;
    const std::string target = outside + "/target" + std::to_string(number);
    if (c.target_exists) WriteFile(target, "precious");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

    const CliResult result = RunCliInProcess({c.option, input});

    EXPECT_EQ(result.status, kExitFailure);
    EXPECT_EQ(result.err, "glossmill-cli: " + input +
                              ": Cannot create file \"" + link + "\". " +
                              std::strerror(ELOOP) + "\n");
    EXPECT_EQ(LinkTarget(link), target);
    EXPECT_EQ(FileExists(target), c.target_exists);
    if (c.target_exists) {
      EXPECT_EQ(ReadFile(target), "precious");
    }
    ExpectNothingLeftOpen();
  }
}

// What stands under an attached file's name when the run starts.
enum class Before { Nothing, File, LinkToFile };

// One row: what stands at the attachment's path before the run, the
// glossary's one or two attachments of that name, and what the run leaves.
struct BeforeCase {
  const char* what;
  Before before;
  const char* there;    // the file's content, or the link target's
  const char* first;    // the first attachment's content
  const char* second;   // a later attachment's of the same name, or null
  const char* after;    // the content under the name, or the link target's
  const char* refusal;  // the reason each warning gives, or null
  int warnings;         // how many there are
  int status;
};

void PrintTo(const BeforeCase& c, std::ostream* out) { *out << c.what; }

constexpr char kNotRegular[] =
    "something that is not a regular file stands there";
constexpr char kDifferent[] = "a different file of that name is there already";

const BeforeCase kBeforeCases[] = {
    {"nothing", Before::Nothing, "", "attached", nullptr, "attached", nullptr,
     0, kExitOk},
    // The run's own file is replaced by a later attachment of the name.
    {"nothing, two of the name", Before::Nothing, "", "the first, longer",
     "second", "second", nullptr, 0, kExitOk},
    {"a link to a file", Before::LinkToFile, "precious", "attached", nullptr,
     "precious", kNotRegular, 1, kExitOk},
    {"the same bytes", Before::File, "attached", "attached", nullptr,
     "attached", nullptr, 0, kExitOk},
    // A file found there stays the user's for the whole run.
    {"the same bytes, then others", Before::File, "attached", "attached",
     "changed", "attached", kDifferent, 1, kExitOk},
    {"other bytes", Before::File, "the user's thesis", "attached", nullptr,
     "the user's thesis", kDifferent, 1, kExitOk},
    {"other bytes of the same length", Before::File, "attachex", "attached",
     nullptr, "attachex", kDifferent, 1, kExitOk},
    {"fewer bytes", Before::File, "attach", "attached", nullptr, "attach",
     kDifferent, 1, kExitOk},
    {"an empty file", Before::File, "", "attached", nullptr, "", kDifferent, 1,
     kExitOk},
    {"other bytes, two of the name", Before::File, "the user's thesis",
     "attached", "attached again", "the user's thesis", kDifferent, 2, kExitOk},
};

// Each row beside the glossary (false) and in -o DIR (true).
class AttachedFileBeforeTest
    : public BadInputTest,
      public ::testing::WithParamInterface<std::tuple<BeforeCase, bool>> {};

// An attached file never replaces what stood under its name before the
// run: the same bytes are left as they are, silently, other bytes are left
// too and named in a warning, and neither changes the status. Only a file
// that the run itself wrote is replaced by a later attachment of its name.
TEST_P(AttachedFileBeforeTest, NeverReplacesWhatWasThere) {
  const auto& [c, output_dir] = GetParam();
  const std::string input = Input();
  const std::string folder = output_dir ? Input("out") : dir_;
  if (output_dir) {
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  }
  const std::string path = folder + "/thesis.odt";
  const std::string target = root_.File("streams") + "/thesis.odt";
  struct stat before_info {};
  if (c.before == Before::File) {
    WriteFile(path, c.there);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(stat(path.c_str(), &before_info), 0);
  } else if (c.before == Before::LinkToFile) {
    WriteFile(target, c.there);
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  }
  std::vector<std::pair<std::string, std::string>> attachments = {
      {"thesis.odt", c.first}};
  if (c.second != nullptr) attachments.emplace_back("thesis.odt", c.second);
  WriteFile(input, GlossaryWithAttachments(attachments));

  std::vector<std::string> args = {"-q"};
  if (output_dir) args.insert(args.end(), {"-o", folder});
  args.push_back(input);
  const CliResult result = RunCliInProcess(args);

  EXPECT_EQ(result.status, c.status);
  std::string warnings;
  for (int i = 0; i < c.warnings; ++i) {
    warnings +=
        "glossmill-cli: " + input +
        ": warning: attached file \"thesis.odt\" not written: " + c.refusal +
        "\n";
  }
  EXPECT_EQ(result.err, warnings);
  EXPECT_EQ(ReadFile(folder + "/words.bgl.TXT"),
            "first\r\none\r\n\r\nsecond\r\ntwo\r\n\r\nthird\r\nthree\r\n\r\n");
  if (c.before == Before::LinkToFile) {
    EXPECT_EQ(LinkTarget(path), target);
    EXPECT_EQ(ReadFile(target), c.after);
  } else {
    EXPECT_EQ(ReadFile(path), c.after);
  }
  if (c.before == Before::File) {
    // The very file that was there, untouched: not written, not replaced.
    struct stat after_info {};
    ASSERT_EQ(stat(path.c_str(), &after_info), 0);
    EXPECT_EQ(after_info.st_ino, before_info.st_ino);
    EXPECT_EQ(after_info.st_mode, before_info.st_mode);
    EXPECT_EQ(after_info.st_mtim.tv_sec, before_info.st_mtim.tv_sec);
    EXPECT_EQ(after_info.st_mtim.tv_nsec, before_info.st_mtim.tv_nsec);
  }
  if (output_dir) {
    EXPECT_EQ(ListDir(folder),
              (std::vector<std::string>{"thesis.odt", "words.bgl.TXT"}));
    EXPECT_EQ(ListDir(dir_), (std::vector<std::string>{"out", "words.bgl"}));
  } else {
    EXPECT_EQ(
        ListDir(folder),
        (std::vector<std::string>{"thesis.odt", "words.bgl", "words.bgl.TXT"}));
  }
  EXPECT_EQ(ListDir(root_.File("streams")).size(),
            c.before == Before::LinkToFile ? 1u : 0u);
  ExpectNothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(WhatStoodThere, AttachedFileBeforeTest,
                         ::testing::Combine(::testing::ValuesIn(kBeforeCases),
                                            ::testing::Bool()));

}  // namespace
}  // namespace glossmill
