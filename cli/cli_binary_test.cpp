// Runs the built glossmill-cli as its own process: what reaches the real
// standard output and standard error (files here, so no terminal and no
// progress bar), exit statuses, signals and a closed standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "blocks/block_codes.h"
#include "testing/glossary_builder.h"

extern char** environ;

namespace glossmill {
namespace {

using testing::AttachmentPayload;
using testing::BglFile;
using testing::BglFileWithBlocks;
using testing::Block;
using testing::EntryPayload;
using testing::FileExists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::string GoodGlossary() {
  return BglFileWithBlocks(
      Block(kCodeEntry01, EntryPayload("apple", "a fruit")) +
      Block(kCodeEntry01, EntryPayload("pear", "another fruit")) +
      Block(kCodeFile12, AttachmentPayload("pic.bin", "PIXELS")) +
      Block(kCodeEntry01, EntryPayload("end", "end")));
}

constexpr char kGoodText[] =
    "apple\r\na fruit\r\n\r\npear\r\nanother fruit\r\n\r\n";

// Stands for a standard stream the process starts with closed.
constexpr int kClosed = -2;

// A started glossmill-cli. Its standard output and standard error go to
// the given files or descriptors.
class CliProcess {
 public:
  // `out_fd`, when not -1, becomes standard output instead of `out_path`
  // (kClosed: none); `err_fd` likewise for standard error.
  CliProcess(const std::vector<std::string>& args, const std::string& out_path,
             const std::string& err_path, int out_fd = -1, int err_fd = -1) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(GLOSSMILL_CLI_PATH));
    for (const std::string& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const auto set_up = [&actions](int target, int fd,
                                   const std::string& path) {
      if (fd == kClosed) {
        posix_spawn_file_actions_addclose(&actions, target);
      } else if (fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, fd, target);
      } else {
        posix_spawn_file_actions_addopen(&actions, target, path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
      }
    };
    set_up(STDOUT_FILENO, out_fd, out_path);
    set_up(STDERR_FILENO, err_fd, err_path);
    const int result = posix_spawn(&pid_, GLOSSMILL_CLI_PATH, &actions, nullptr,
                                   argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
      pid_ = -1;
      ADD_FAILURE() << "posix_spawn: " << result;
    }
  }
  ~CliProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for the end; returns the wait status.
  int Wait() {
    struct rusage usage {};
    return Wait(usage);
  }
  // The same, with what the process used in `usage`.
  int Wait(struct rusage& usage) {
    int status = 0;
    while (wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
};

struct Result {
  int status = -1;  // exit status, or -1 when ended by a signal
  std::string out;
  std::string err;
};

class CliBinaryTest : public ::testing::Test {
 protected:
  Result Run(const std::vector<std::string>& args) {
    CliProcess process(args, OutPath(), ErrPath());
    return Collect(process.Wait());
  }
  Result Collect(int wait_status) {
    Result result;
    if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
    result.out = ReadFile(OutPath());
    result.err = ReadFile(ErrPath());
    return result;
  }
  std::string OutPath() const { return streams_.File("out"); }
  std::string ErrPath() const { return streams_.File("err"); }
  std::string Good(const std::string& name = "good.bgl") {
    const std::string path = dir_.File(name);
    WriteFile(path, GoodGlossary());
    return path;
  }

  TempDir dir_;
  TempDir streams_;  // kept apart so dir_ holds only the run's files
};

TEST_F(CliBinaryTest, Version) {
  const Result result = Run({"--version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            std::string("glossmill-cli ") + GLOSSMILL_VERSION + "\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(CliBinaryTest, UsageError) {
  const Result result = Run({"--frobnicate", Good()});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "glossmill-cli: unknown option '--frobnicate'\n"
            "Try 'glossmill-cli --help' for more information.\n");
  EXPECT_FALSE(FileExists(dir_.File("good.bgl.TXT")));
}

TEST_F(CliBinaryTest, SeveralFilesInOrder) {
  const std::string good = Good();
  const std::string empty = dir_.File("empty.bgl");
  WriteFile(empty, testing::BglFile(testing::GzipMember("")));
  const std::string missing = dir_.File("missing.bgl");
  // The same glossary again, in a folder of its own: its outputs may not
  // overwrite the first one's.
  ASSERT_EQ(mkdir(dir_.File("again").c_str(), 0777), 0);
  const std::string again = Good("again/good.bgl");
  const Result result = Run({"--log", good, empty, missing, again});
  EXPECT_EQ(result.status, 1);
  // No progress bar: standard error is no terminal.
  EXPECT_EQ(result.err, "glossmill-cli: " + empty +
                            ": ReadPoint not found.\n"
                            "glossmill-cli: " +
                            missing + ": Cannot open file \"" + missing +
                            "\". No such file or directory\n");
  // Every log line, LF-terminated, in the order of the runs; the copy of
  // the last run's log ends the same way.
  EXPECT_EQ(result.out.substr(0, 24), "Unzip file ... good.bgl\n");
  EXPECT_NE(result.out.find("searching begin of the file ...\n"
                            "Unzip file ... missing.bgl\n"
                            "Unzip file ... good.bgl\n"),
            std::string::npos);
  const std::string tail =
      "Wait... saving file ... good.bgl.txt\n2 definition find\nDone...\n";
  ASSERT_GE(result.out.size(), tail.size());
  EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail);
  const std::string memo = ReadFile(good + ".MEMO.LOG");
  EXPECT_EQ(memo.substr(0, 25), "Unzip file ... good.bgl\r\n");
  EXPECT_EQ(ReadFile(good + ".TXT"), kGoodText);
  EXPECT_EQ(ReadFile(dir_.File("pic.bin")), "PIXELS");
}

// A reader that closes the pipe early (| head) is no failure: the run
// finishes with its outputs complete and the status says how it went. A
// standard output that refuses for another reason (a full disk) lost lines
// the user asked for: that is reported, after the run finished too.
TEST_F(CliBinaryTest, StandardOutputThatStopsTakingLines) {
  struct Row {
    const char* what;
    bool closed_pipe;  // else /dev/full
    int status;
    std::string err;
  };
  const Row rows[] = {
      {"reader gone", true, 0, ""},
      {"disk full", false, 1,
       "glossmill-cli: Cannot write standard output. No space left on "
       "device\n"},
  };
  for (const Row& row : rows) {
    const std::string good = Good();
    int out_fd = -1;
    int pipe_fds[2] = {-1, -1};
    if (row.closed_pipe) {
      ASSERT_EQ(pipe(pipe_fds), 0);
      close(pipe_fds[0]);  // nobody will ever read
      out_fd = pipe_fds[1];
    } else {
      out_fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
      ASSERT_GE(out_fd, 0);
    }
    CliProcess process({"--log", good}, "", ErrPath(), out_fd);
    close(out_fd);
    const int wait_status = process.Wait();
    ASSERT_TRUE(WIFEXITED(wait_status)) << row.what << ": ended by a signal";
    EXPECT_EQ(WEXITSTATUS(wait_status), row.status) << row.what;
    EXPECT_EQ(ReadFile(ErrPath()), row.err) << row.what;
    EXPECT_EQ(ReadFile(good + ".TXT"), kGoodText) << row.what;
    const std::string memo = ReadFile(good + ".MEMO.LOG");
    EXPECT_EQ(memo.substr(memo.size() - 9), "Done...\r\n") << row.what;
  }
}

// Started with standard output or standard error closed, the program
// must not let an output file take the descriptor: the dictionary text
// holds the entries alone, whatever the run logs or reports.
TEST_F(CliBinaryTest, ClosedStandardStreamsNeverReachAnOutputFile) {
  struct Row {
    const char* what;
    bool close_out;
    bool close_err;
    bool found;  // a glossary with a block stream, or one without
  };
  const Row rows[] = {
      {"stdout closed", true, false, true},
      {"stderr closed, no block stream", false, true, false},
      {"both closed", true, true, true},
  };
  for (const Row& row : rows) {
    TempDir dir;
    const std::string input = dir.File("a.bgl");
    WriteFile(input, row.found ? GoodGlossary()
                               : BglFileWithBlocks(std::string(40, '\x7f')));
    CliProcess process({"--log", input}, OutPath(), ErrPath(),
                       row.close_out ? kClosed : -1,
                       row.close_err ? kClosed : -1);
    const int wait_status = process.Wait();
    ASSERT_TRUE(WIFEXITED(wait_status)) << row.what;
    EXPECT_EQ(WEXITSTATUS(wait_status), row.found ? 0 : 3) << row.what;
    EXPECT_EQ(ReadFile(input + ".TXT"), row.found ? kGoodText : "") << row.what;
    const std::string log = ReadFile(input + ".LOG");
    EXPECT_EQ(log.find("Unzip file"), std::string::npos) << row.what;
    EXPECT_EQ(log.find("ReadPoint not found."), std::string::npos) << row.what;
  }
}

// A FIFO (which would block the open), a directory or a device is refused
// at once, named, before any output is made; the later FILE still runs.
TEST_F(CliBinaryTest, InputThatIsNoRegularFileIsRefused) {
  const std::string fifo = dir_.File("f.bgl");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir_.File("folder.bgl");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  for (const std::string& input : {fifo, folder, std::string("/dev/zero")}) {
    const std::string good = Good();
    const Result result = Run({"--log", "--save-dat", input, good});
    EXPECT_EQ(result.status, 1) << input;
    EXPECT_EQ(result.err, "glossmill-cli: " + input + ": not a regular file\n");
    for (const char* suffix : {".TXT", ".LOG", ".MEMO.LOG", ".dat"}) {
      EXPECT_FALSE(FileExists(input + suffix)) << input << suffix;
    }
    EXPECT_EQ(ReadFile(good + ".TXT"), kGoodText);
  }
}

// Whether `signal_number` is still waiting for delivery to `pid`.
bool SignalPending(pid_t pid, int signal_number) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const unsigned long long bit = 1ull << (signal_number - 1);
  while (std::getline(status, line)) {
    if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
      if (std::stoull(line.substr(7), nullptr, 16) & bit) return true;
    }
  }
  return false;
}

// A glossary whose run logs far more than a pipe holds: a run of bytes
// that are no block, one log line each.
std::string TalkativeGlossary() {
  testing::GeneratedGlossary spec;
  spec.entries = 100;
  spec.attachments = 0;
  spec.invalid_run = 20000;
  return testing::BglFile(
      testing::GzipMember(testing::GenerateBlockStream(spec)));
}

// The read end of a pipe that the process writes its log lines into.
// While nobody reads, the process blocks once the pipe is full, in the
// middle of its run; Drain lets it go on.
class StalledOutput {
 public:
  StalledOutput() {
    int fds[2];
    if (pipe(fds) != 0) ADD_FAILURE() << "pipe";
    read_end_ = fds[0];
    write_end_ = fds[1];
  }
  ~StalledOutput() {
    if (read_end_ >= 0) close(read_end_);
    if (write_end_ >= 0) close(write_end_);
  }
  StalledOutput(const StalledOutput&) = delete;
  StalledOutput& operator=(const StalledOutput&) = delete;

  // The descriptor for the process; the test's own copy is closed once the
  // process has it.
  int WriteEnd() const { return write_end_; }
  void CloseWriteEnd() {
    close(write_end_);
    write_end_ = -1;
  }
  // Returns once the pipe has filled up (the writer is blocked); false
  // when its fill cannot be read. The pipe gives no event for a fill, so
  // it is looked at again each time this thread has let others run; a
  // writer that never fills it is the test runner's timeout to catch.
  bool WaitUntilFull() {
    const int capacity = fcntl(read_end_, F_GETPIPE_SZ);
    for (;;) {
      int queued = 0;
      if (ioctl(read_end_, FIONREAD, &queued) != 0) return false;
      if (queued >= capacity) return true;
      std::this_thread::yield();
    }
  }
  // Reads everything up to the end of the pipe (the process ended).
  std::string Drain() {
    std::string text;
    char buffer[65536];
    for (;;) {
      const ssize_t got = read(read_end_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return text;
      text.append(buffer, static_cast<size_t>(got));
    }
  }

 private:
  int read_end_ = -1;
  int write_end_ = -1;
};

class CliSignalTest : public CliBinaryTest,
                      public ::testing::WithParamInterface<int> {
 protected:
  // Starts glossmill-cli on `files` with its standard output stalled, and
  // returns once it is blocked in the middle of the first run.
  std::unique_ptr<CliProcess> StartStalled(
      const std::vector<std::string>& files, StalledOutput& output) {
    auto process =
        std::make_unique<CliProcess>(files, "", ErrPath(), output.WriteEnd());
    output.CloseWriteEnd();
    EXPECT_TRUE(output.WaitUntilFull());
    return process;
  }
  std::string Talkative() {
    const std::string path = dir_.File("talkative.bgl");
    WriteFile(path, TalkativeGlossary());
    return path;
  }
};

// The run is surely going (blocked on its log lines) when the signal
// comes: it ends at its next pump, outputs closed; the later FILE is
// skipped.
TEST_P(CliSignalTest, StopsTheRunAndSkipsLaterFiles) {
  const int signal_number = GetParam();
  const std::string talkative = Talkative();
  const std::string good = Good();
  StalledOutput output;
  std::unique_ptr<CliProcess> process = StartStalled({talkative, good}, output);
  ASSERT_EQ(kill(process->pid(), signal_number), 0);
  while (SignalPending(process->pid(), signal_number)) {
    std::this_thread::yield();  // delivered once the process runs
  }
  const std::string out = output.Drain();
  const int wait_status = process->Wait();
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), 130);
  EXPECT_EQ(ReadFile(ErrPath()), "glossmill-cli: interrupted\n");
  EXPECT_EQ(out.substr(0, 29), "Unzip file ... talkative.bgl\n");
  EXPECT_EQ(out.find("Done..."), std::string::npos);
  EXPECT_EQ(out.find("Unzip file ... good.bgl"), std::string::npos);
  EXPECT_TRUE(FileExists(talkative + ".TXT"));
  EXPECT_FALSE(FileExists(good + ".TXT"));
}

TEST_P(CliSignalTest, SecondSignalEndsTheProcess) {
  const int signal_number = GetParam();
  StalledOutput output;
  std::unique_ptr<CliProcess> process = StartStalled({Talkative()}, output);
  // The run is blocked in a write, so no pump can act on the first signal;
  // once it is delivered, a second one ends the process.
  ASSERT_EQ(kill(process->pid(), signal_number), 0);
  while (SignalPending(process->pid(), signal_number)) {
    std::this_thread::yield();  // delivered once the process runs
  }
  ASSERT_EQ(kill(process->pid(), signal_number), 0);
  const int wait_status = process->Wait();
  ASSERT_TRUE(WIFSIGNALED(wait_status));
  EXPECT_EQ(WTERMSIG(wait_status), signal_number);
}

TEST_P(CliSignalTest, SignalIgnoredAtStartStaysIgnored) {
  const int signal_number = GetParam();
  const std::string talkative = Talkative();
  const std::string good = Good();
  // As a shell starts a job in the background: the child inherits the
  // ignored disposition.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(sigaction(signal_number, &ignore, &previous), 0);
  StalledOutput output;
  std::unique_ptr<CliProcess> process = StartStalled({talkative, good}, output);
  ASSERT_EQ(sigaction(signal_number, &previous, nullptr), 0);
  ASSERT_EQ(kill(process->pid(), signal_number), 0);
  output.Drain();
  const int wait_status = process->Wait();
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), 0);
  EXPECT_EQ(ReadFile(ErrPath()), "");
  EXPECT_EQ(ReadFile(good + ".TXT"), kGoodText);
  const std::string text = ReadFile(talkative + ".TXT");
  EXPECT_EQ(text.size() - text.rfind("\r\n\r\n"), 4u);  // ended whole
}

INSTANTIATE_TEST_SUITE_P(InterruptAndTerminate, CliSignalTest,
                         ::testing::Values(SIGINT, SIGTERM));

// The one entry of a repeated glossary, and its text in the .TXT.
const std::string kRepeatedEntry = Block(
    kCodeEntry01, EntryPayload("word", "a definition of about forty bytes"));
constexpr char kRepeatedText[] =
    "word\r\na definition of about forty bytes\r\n\r\n";

// A BGL file whose data are `entries` copies of one entry block (and the
// last block): data of hundreds of MB that take a run seconds, in a file
// of a few MB. The member is deflated piece by piece, so the data are
// never held. Returns the data's size.
int64_t WriteRepeatedGlossary(const std::string& path, int entries) {
  z_stream stream{};
  // Window bits 31: a gzip member with its header and trailer.
  EXPECT_EQ(deflateInit2(&stream, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  std::string file = BglFile("");
  const size_t member_start = file.size();
  int64_t size = 0;
  const auto deflate_piece = [&](const std::string& piece, int flush) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    stream.avail_in = static_cast<uInt>(piece.size());
    size += static_cast<int64_t>(piece.size());
    int result;
    do {
      char out[65536];
      stream.next_out = reinterpret_cast<Bytef*>(out);
      stream.avail_out = sizeof out;
      result = deflate(&stream, flush);
      file.append(out, sizeof out - stream.avail_out);
    } while (stream.avail_out == 0 ||
             (flush == Z_FINISH && result != Z_STREAM_END));
  };
  constexpr int kPerPiece = 16384;
  std::string piece;
  for (int i = 0; i < kPerPiece; ++i) piece += kRepeatedEntry;
  deflate_piece("F", Z_NO_FLUSH);
  for (int done = 0; done + kPerPiece <= entries; done += kPerPiece) {
    deflate_piece(piece, Z_NO_FLUSH);
  }
  std::string rest;
  for (int i = 0; i < entries % kPerPiece; ++i) rest += kRepeatedEntry;
  deflate_piece(rest + Block(kCodeEntry01, EntryPayload("last", "end")),
                Z_FINISH);
  deflateEnd(&stream);
  EXPECT_GT(file.size(), member_start);
  WriteFile(path, file);
  return size;
}

// Blocks until a file named `name` is created in the folder `dir` watches
// (an inotify descriptor) or `alive` (a descriptor the process holds open)
// reaches its end; returns whether the file came.
bool WaitForFileCreated(int watch, int alive, const std::string& name) {
  for (;;) {
    struct pollfd fds[2] = {{watch, POLLIN, 0}, {alive, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[0].revents & POLLIN) {
      alignas(struct inotify_event) char events[4096];
      const ssize_t got = read(watch, events, sizeof events);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<inotify_event*>(events + at);
        if (event->len > 0 && name == event->name) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
      continue;
    }
    // Output or the end on `alive`: the process did not get there.
    return false;
  }
}

// Runs on a glossary of about 500 MB of data (written once for all).
class CliStopTest : public CliBinaryTest,
                    public ::testing::WithParamInterface<int> {
 protected:
  static void SetUpTestSuite() {
    glossary_dir_ = new TempDir;
    glossary_size_ =
        WriteRepeatedGlossary(glossary_dir_->File("large.bgl"), 12000000);
  }
  static void TearDownTestSuite() {
    delete glossary_dir_;
    glossary_dir_ = nullptr;
  }

  // The glossary, linked into the test's folder (the outputs go there).
  std::string LargeGlossary() {
    const std::string path = dir_.File("large.bgl");
    EXPECT_EQ(symlink(glossary_dir_->File("large.bgl").c_str(), path.c_str()),
              0);
    return path;
  }

  static TempDir* glossary_dir_;
  static int64_t glossary_size_;
};

TempDir* CliStopTest::glossary_dir_ = nullptr;
int64_t CliStopTest::glossary_size_ = 0;

// A signal while the data are being decoded (right when the dictionary
// text is created, with hundreds of MB still to decode) ends the run at
// once: status 130, the outputs closed with whole entries, and decoding
// stopped there, which the process's peak memory shows (the data decoded
// to the end would be resident).
TEST_P(CliStopTest, SignalWhileDecodingStopsDecoding) {
  const int signal_number = GetParam();
  const std::string input = LargeGlossary();
  const int64_t size = glossary_size_;
  ASSERT_GT(size, 500 * 1000 * 1000);
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir_.path().c_str(), IN_CREATE), 0);
  int alive[2];
  ASSERT_EQ(pipe2(alive, O_CLOEXEC), 0);
  // The process's standard error is the pipe: its end means it is gone.
  CliProcess process({input}, OutPath(), "", -1, alive[1]);
  close(alive[1]);
  const bool created = WaitForFileCreated(watch, alive[0], "large.bgl.TXT");
  close(watch);
  ASSERT_TRUE(created) << "no dictionary text was created";
  ASSERT_EQ(kill(process.pid(), signal_number), 0);
  std::string err;
  char buffer[4096];
  for (ssize_t got; (got = read(alive[0], buffer, sizeof buffer)) > 0;) {
    err.append(buffer, static_cast<size_t>(got));
  }
  close(alive[0]);
  struct rusage usage {};
  const int wait_status = process.Wait(usage);
  ASSERT_TRUE(WIFEXITED(wait_status)) << "ended by a signal";
  EXPECT_EQ(WEXITSTATUS(wait_status), 130);
  EXPECT_EQ(err, "glossmill-cli: interrupted\n");
  // Whole entries only (none, when the signal came before the first).
  const std::string text = ReadFile(input + ".TXT");
  std::string entries;
  while (entries.size() < text.size()) entries += kRepeatedText;
  EXPECT_EQ(text, entries);
  // A small share of the data was decoded (ru_maxrss counts KiB).
  EXPECT_LT(static_cast<int64_t>(usage.ru_maxrss) * 1024, size / 4);
}

// On a terminal, the progress bar shows the data's size from its first
// drawing on, while the data are still being decoded; a signal then ends
// the run and erases the bar.
TEST_P(CliStopTest, ProgressBarShowsTheSizeWhileDecoding) {
  const int signal_number = GetParam();
  const std::string input = LargeGlossary();
  const int64_t size = glossary_size_;
  int terminal = -1;
  int terminal_side = -1;
  ASSERT_EQ(openpty(&terminal, &terminal_side, nullptr, nullptr, nullptr), 0);
  CliProcess process({input}, OutPath(), "", -1, terminal_side);
  close(terminal_side);
  // Everything up to the end of the first drawing of the bar.
  std::string err;
  char buffer[4096];
  while (err.find("\033[K") == std::string::npos) {
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;  // the process ended before drawing a bar
    err.append(buffer, static_cast<size_t>(got));
  }
  ASSERT_NE(err.find("\033[K"), std::string::npos) << err;
  ASSERT_EQ(err.substr(0, 1), "\r");
  const std::string bar = err.substr(0, err.find("\033[K"));
  EXPECT_NE(bar.find("/" + std::to_string(size) + " bytes  entries "),
            std::string::npos)
      << bar;
  ASSERT_EQ(kill(process.pid(), signal_number), 0);
  for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) {
    err.append(buffer, static_cast<size_t>(got));
  }
  close(terminal);
  const int wait_status = process.Wait();
  ASSERT_TRUE(WIFEXITED(wait_status)) << "ended by a signal";
  EXPECT_EQ(WEXITSTATUS(wait_status), 130);
  // The terminal turns LF into CR LF.
  const std::string end = "\r\033[Kglossmill-cli: interrupted\r\n";
  ASSERT_GE(err.size(), end.size());
  EXPECT_EQ(err.substr(err.size() - end.size()), end);
}

INSTANTIATE_TEST_SUITE_P(InterruptAndTerminate, CliStopTest,
                         ::testing::Values(SIGINT, SIGTERM));

}  // namespace
}  // namespace glossmill
