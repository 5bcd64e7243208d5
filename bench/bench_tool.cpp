// bench_tool: the steps of the whole-run benchmark that need the core, each
// in a process of its own so that bench/whole_runs.py can time it and read
// its peak memory from the system.
//
//   bench_tool generate OUT.bgl ENTRIES [INVALID_RUN]
//       writes a realistic generated glossary (all entry codes, extra
//       terms, attached files of a few KB and one of 3 MB; INVALID_RUN
//       non-block bytes in one run when given) and prints
//       "decompressed=N file=N".
//   bench_tool generate-narrow OUT.bgl ENTRIES
//       the same glossary with code 1A where 1B would stand, so that every
//       entry is one the complete mode reads (it reads 1B blocks in the
//       wide layout).
//   bench_tool inflate FILE
//       reads FILE whole and inflates its member with plain zlib through
//       32 KB input and output chunks, the output thrown away: the floor
//       any run stands on. Prints "decompressed=N seconds=S".
//   bench_tool inflate-kept FILE
//       the same with the output kept in memory, as the run must keep it.
//   bench_tool load FILE
//       StartBglLoad alone, waited for to its end, as the run calls it with
//       the .dat copy: file read, member decoded alongside. Prints
//       "decompressed=N seconds=S".
//   bench_tool measure [--quiet] [--accept-status N] COMMAND [ARGS...]
//       runs COMMAND (its standard output dropped with --quiet), then
//       prints "wall=S maxrss=BYTES" for it: the child's peak resident
//       memory as the system counts it. A child counts the memory of the
//       process it was started from as well, so it is started from this
//       small one rather than from the script (whose own memory would
//       set the floor); "bench_tool measure true" shows that floor.
//       A status other than 0 fails, but for the one --accept-status
//       names.
//   bench_tool headless FILE
//       performs one PerformUnpackRun on FILE with the window's start
//       options and a view that only counts what it is shown; outputs go
//       beside FILE. Prints "lines=N entries=N seconds=S".
//
// A benchmark helper, not a test: nothing is checked beyond what makes the
// figures meaningless when it fails (a run that does not reach "Done...").
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/run_state.h"
#include "app/unpack_run.h"
#include "app/unpack_view.h"
#include "base/byte_stream.h"
#include "container/bgl_loader.h"
#include "testing/glossary_builder.h"

namespace glossmill {
namespace {

constexpr int kChunk = 32768;
// Size of the one large attached file of every generated glossary.
constexpr int kLargeAttachment = 3 * 1024 * 1024;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

int Generate(const std::string& path, int entries, int invalid_run,
             bool narrow_only) {
  testing::GeneratedGlossary spec;
  spec.entries = entries;
  spec.realistic = true;
  spec.attachments = 40;
  spec.large_attachment = kLargeAttachment;
  spec.invalid_run = invalid_run;
  spec.narrow_only = narrow_only;
  std::string data = testing::GenerateBlockStream(spec);
  const size_t decompressed = data.size();
  std::string file = testing::BglFile(testing::GzipMember(data));
  data.clear();
  data.shrink_to_fit();
  testing::WriteFile(path, file);
  std::printf("decompressed=%zu file=%zu\n", decompressed, file.size());
  return 0;
}

// Inflates the member of the BGL file at `path`; the file's header has no
// optional gzip fields (the generator writes none).
int Inflate(const std::string& path, bool keep) {
  const auto start = std::chrono::steady_clock::now();
  ByteStream file;
  file.LoadFromFile(path);
  if (file.Size() < 6) return 1;
  const int32_t member = file.Data()[5];
  if (file.Size() < member + 18 || file.Data()[member + 3] != 0) {
    std::fprintf(stderr, "bench_tool: not a generated glossary\n");
    return 1;
  }
  const uint8_t* deflate = file.Data() + member + 10;
  const size_t deflate_size = static_cast<size_t>(file.Size() - member - 18);

  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return 1;
  std::vector<uint8_t> out(kChunk);
  ByteStream kept;
  size_t produced = 0;
  int result = Z_OK;
  for (size_t fed = 0; fed < deflate_size && result != Z_STREAM_END;
       fed += kChunk) {
    // zlib reads each input chunk where it lies in the file image.
    const size_t piece = std::min<size_t>(kChunk, deflate_size - fed);
    stream.next_in = const_cast<uint8_t*>(deflate + fed);
    stream.avail_in = static_cast<uInt>(piece);
    do {
      stream.next_out = out.data();
      stream.avail_out = kChunk;
      result = inflate(&stream, Z_NO_FLUSH);
      if (result < 0) {
        inflateEnd(&stream);
        return 1;
      }
      const size_t got = kChunk - stream.avail_out;
      if (keep) kept.WriteExact(out.data(), static_cast<int32_t>(got));
      produced += got;
    } while (result != Z_STREAM_END && stream.avail_in > 0);
  }
  inflateEnd(&stream);
  std::printf("decompressed=%zu seconds=%.6f\n", produced, SecondsSince(start));
  return result == Z_STREAM_END ? 0 : 1;
}

// The least view a run can have: it answers the window's start options and
// counts the lines it is given, keeping the last three.
class CountingView : public UnpackView {
 public:
  explicit CountingView(std::string path) : path_(std::move(path)) {}

  std::optional<std::string> PickInputFile() override { return path_; }
  void ClearLog() override { lines_ = 0; }
  void AddLogLine(std::string_view text) override {
    last_[lines_ % 3].assign(text);
    ++lines_;
  }
  void SetLabelNumber(Label label, int32_t number) override {
    labels_[static_cast<int>(label)] = number;
  }
  void SetProgressMax(int32_t max) override { max_ = max; }
  void SetProgressPosition(int32_t position) override { position_ = position; }
  void ShowModalMessage(std::string_view text) override {
    std::fprintf(stderr, "bench_tool: %.*s\n", static_cast<int>(text.size()),
                 text.data());
  }
  void PumpEvents() override {}
  bool IsOptionOn(Option option) override { return OptionStartState(option); }
  void SaveLogText(const std::string&) override {}

  int64_t Lines() const { return lines_; }
  const std::string& LastLine() const { return last_[(lines_ + 2) % 3]; }

 private:
  std::string path_;
  int64_t lines_ = 0;
  std::string last_[3];
  int32_t labels_[4] = {};
  int32_t max_ = 0;
  int32_t position_ = 0;
};

int Headless(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  CountingView view(path);
  UnpackRun run(view);
  const RunOutcome outcome = PerformUnpackRun(run);
  const double seconds = SecondsSince(start);
  if (outcome != RunOutcome::Summary || view.LastLine() != "Done...") {
    std::fprintf(stderr, "bench_tool: the run did not reach its summary\n");
    return 1;
  }
  std::printf("lines=%lld entries=%d seconds=%.6f\n",
              static_cast<long long>(view.Lines()), run.DefinitionCount,
              seconds);
  return 0;
}

int Load(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  ByteStream data;
  StartBglLoad(path, data);
  std::printf("decompressed=%d seconds=%.6f\n", data.Size(),
              SecondsSince(start));
  return 0;
}

int Measure(int argc, char** argv) {
  int first = 2;
  const bool quiet = argc > first && std::strcmp(argv[first], "--quiet") == 0;
  if (quiet) ++first;
  // An exit status besides 0 that counts as a finished run (e.g. 4 of a
  // conversion that read a glossary with damage).
  int accepted = 0;
  if (argc > first + 1 && std::strcmp(argv[first], "--accept-status") == 0) {
    accepted = std::atoi(argv[first + 1]);
    first += 2;
  }
  if (first >= argc) return 2;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                     O_WRONLY, 0);
  }
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  const int error =
      posix_spawnp(&pid, argv[first], &actions, nullptr, argv + first, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    std::fprintf(stderr, "bench_tool: cannot run %s: %s\n", argv[first],
                 std::strerror(error));
    return 1;
  }
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 1;
  }
  const double seconds = SecondsSince(start);
  if (!WIFEXITED(status) ||
      (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != accepted)) {
    std::fprintf(stderr, "bench_tool: %s failed\n", argv[first]);
    return 1;
  }
  std::printf("wall=%.6f maxrss=%lld\n", seconds,
              static_cast<long long>(usage.ru_maxrss) * 1024);
  return 0;
}

int Usage() {
  std::fprintf(
      stderr,
      "usage: bench_tool generate OUT.bgl ENTRIES [INVALID_RUN]\n"
      "       bench_tool generate-narrow OUT.bgl ENTRIES\n"
      "       bench_tool inflate|inflate-kept|load|headless FILE\n"
      "       bench_tool measure [--quiet] [--accept-status N] COMMAND "
      "[ARGS...]\n");
  return 2;
}

}  // namespace
}  // namespace glossmill

int main(int argc, char** argv) {
  using namespace glossmill;
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  try {
    if (command == "measure") return Measure(argc, argv);
    if (command == "generate" && (argc == 4 || argc == 5)) {
      return Generate(argv[2], std::atoi(argv[3]),
                      argc == 5 ? std::atoi(argv[4]) : 0, false);
    }
    if (command == "generate-narrow" && argc == 4) {
      return Generate(argv[2], std::atoi(argv[3]), 0, true);
    }
    if (argc != 3) return Usage();
    if (command == "inflate") return Inflate(argv[2], false);
    if (command == "inflate-kept") return Inflate(argv[2], true);
    if (command == "load") return Load(argv[2]);
    if (command == "headless") return Headless(argv[2]);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "bench_tool: %s\n", failure.what());
    return 1;
  }
  return Usage();
}
