// Loading benchmark. Generates a deterministic glossary of 1,000,000
// realistic entries in a temporary folder, then measures
//   - raw inflate of its member with plain zlib in 32 KB chunks (the floor),
//     with the output thrown away and with it kept in fresh memory,
//   - DecodeMemberHere on the member held in memory (the calling thread),
//   - the file read whole (ByteStream::LoadFromFile, as both loaders read
//     it), and beside it the file mapped and each page read once, the
//     floor of getting the compressed bytes into reach,
//   - StartBglLoad on the file, waited for to the end of its data (the
//     member decoded on a thread of its own, as every run decodes it),
//   - the same, read 64 KB at a time as the data arrive (the reader waits
//     on the decoder, as a walk does),
// and the peak resident memory of a fresh process that only calls
// StartBglLoad, beside the file size plus the decompressed size.
//
// Usage: load_bench [--entries=N] [Google Benchmark flags]
// The process re-runs itself with --load-child <file> and with --idle-child
// to measure memory in a process of its own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "container/bgl_loader.h"
#include "container/member_fill.h"
#include "testing/glossary_builder.h"

namespace glossmill {
namespace {

constexpr int kChunk = 32768;
constexpr double kMegabyte = 1024.0 * 1024.0;

// The peak resident set of this process in KB (VmHWM), -1 when unknown.
long PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Runs this program again with `args` and returns what it printed.
std::string RunSelf(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("load_bench"));
    for (const std::string& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string printed;
  char buffer[256];
  ssize_t got;
  while ((got = read(fds[0], buffer, sizeof buffer)) > 0) {
    printed.append(buffer, static_cast<size_t>(got));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("child run failed");
  }
  return printed;
}

// Raw inflate of `deflate` with zlib alone, 32 KB in and out at a time.
// Each output chunk is copied to `kept` when given (room enough for every
// byte), else thrown away. Returns the number of bytes produced.
size_t PlainChunkedInflate(const std::string& deflate,
                           uint8_t* kept = nullptr) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) std::abort();
  std::vector<uint8_t> out(kChunk);
  size_t produced = 0;
  int result = Z_OK;
  for (size_t fed = 0; fed < deflate.size() && result != Z_STREAM_END;
       fed += kChunk) {
    stream.next_in =
        reinterpret_cast<Bytef*>(const_cast<char*>(deflate.data() + fed));
    stream.avail_in =
        static_cast<uInt>(std::min<size_t>(kChunk, deflate.size() - fed));
    do {
      stream.next_out = out.data();
      stream.avail_out = kChunk;
      result = inflate(&stream, Z_NO_FLUSH);
      if (result < 0) std::abort();
      const size_t got = kChunk - stream.avail_out;
      if (kept != nullptr) std::memcpy(kept + produced, out.data(), got);
      produced += got;
    } while (result != Z_STREAM_END && stream.avail_in > 0);
  }
  inflateEnd(&stream);
  return produced;
}

// Keeps the real time per iteration of every benchmark it reports.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  explicit RecordingReporter(OutputOptions options)
      : ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        // The unit is set to milliseconds for every benchmark here.
        milliseconds[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
  }
  std::map<std::string, double> milliseconds;
};

int RunBenchmarks(int argc, char** argv) {
  int entries = 1000000;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--entries=", 10) == 0) {
      entries = std::atoi(argv[i] + 10);
    } else {
      args.push_back(argv[i]);
    }
  }
  int arg_count = static_cast<int>(args.size());
  benchmark::Initialize(&arg_count, args.data());

  testing::GeneratedGlossary glossary;
  glossary.entries = entries;
  glossary.realistic = true;
  std::string data = testing::GenerateBlockStream(glossary);
  const size_t data_size = data.size();
  const std::string member = testing::GzipMember(data);
  data.clear();
  data.shrink_to_fit();
  const testing::TempDir dir;
  const std::string path = dir.File("generated.bgl");
  testing::WriteFile(path, testing::BglFile(member));
  const size_t file_size = 0x40 + member.size();
  // The header has no optional fields: the deflate data follow its 10
  // bytes and end before the 8-byte trailer.
  const std::string deflate = member.substr(10, member.size() - 18);
  std::printf(
      "Generated glossary: %d entries, file %.1f MB, decompressed "
      "%.1f MB\n",
      entries, file_size / kMegabyte, data_size / kMegabyte);

  const std::string raw_name = "raw inflate, plain zlib, 32 KB chunks";
  const std::string kept_name = "same, bytes kept in a fresh buffer";
  const std::string decode_name = "DecodeMemberHere";
  const std::string load_name = "StartBglLoad, to its end";
  const std::string read_name = "StartBglLoad, read as it arrives";
  const std::string file_name = "file read whole (LoadFromFile)";
  const std::string map_name = "file mapped, each page read once";
  benchmark::RegisterBenchmark(
      raw_name.c_str(),
      [&](benchmark::State& state) {
        for (auto _ : state) {
          benchmark::DoNotOptimize(PlainChunkedInflate(deflate));
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                static_cast<int64_t>(data_size));
      })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();

  // The same with the bytes kept: the cost of first touching fresh memory
  // for the whole output, which any decoder that keeps the data pays.
  benchmark::RegisterBenchmark(
      kept_name.c_str(),
      [&](benchmark::State& state) {
        for (auto _ : state) {
          void* kept = mmap(nullptr, data_size, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
          if (kept == MAP_FAILED) std::abort();
          // In huge pages where the system has them, as the streams use.
          (void)madvise(kept, data_size, MADV_HUGEPAGE);
          benchmark::DoNotOptimize(
              PlainChunkedInflate(deflate, static_cast<uint8_t*>(kept)));
          munmap(kept, data_size);
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                static_cast<int64_t>(data_size));
      })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();

  benchmark::RegisterBenchmark(file_name.c_str(),
                               [&](benchmark::State& state) {
                                 for (auto _ : state) {
                                   ByteStream file;
                                   file.LoadFromFile(path);
                                   benchmark::DoNotOptimize(file.Data());
                                 }
                               })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();

  benchmark::RegisterBenchmark(
      map_name.c_str(),
      [&](benchmark::State& state) {
        for (auto _ : state) {
          const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
          struct stat info;
          if (fd < 0 || fstat(fd, &info) != 0) std::abort();
          const size_t size = static_cast<size_t>(info.st_size);
          void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
          if (mapped == MAP_FAILED) std::abort();
          close(fd);
          const auto* bytes = static_cast<const volatile uint8_t*>(mapped);
          uint8_t sum = 0;
          for (size_t at = 0; at < size; at += 4096) sum += bytes[at];
          benchmark::DoNotOptimize(sum);
          munmap(mapped, size);
        }
      })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();

  ByteStream member_stream;
  member_stream.WriteExact(member.data(), static_cast<int32_t>(member.size()));
  benchmark::RegisterBenchmark(
      decode_name.c_str(),
      [&](benchmark::State& state) {
        for (auto _ : state) {
          member_stream.SetPosition(0);
          ByteStream output;
          DecodeMemberHere(member_stream, output);
          benchmark::DoNotOptimize(output.Data());
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                static_cast<int64_t>(data_size));
      })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();

  benchmark::RegisterBenchmark(
      load_name.c_str(),
      [&](benchmark::State& state) {
        for (auto _ : state) {
          ByteStream output;
          StartBglLoad(path, output);
          benchmark::DoNotOptimize(output.Size());
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                static_cast<int64_t>(data_size));
      })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();

  benchmark::RegisterBenchmark(
      read_name.c_str(),
      [&](benchmark::State& state) {
        std::vector<uint8_t> piece(65536);
        for (auto _ : state) {
          ByteStream output;
          StartBglLoad(path, output);
          int64_t read = 0;
          for (int32_t got;
               (got = output.Read(piece.data(),
                                  static_cast<int32_t>(piece.size()))) > 0;) {
            read += got;
          }
          benchmark::DoNotOptimize(read);
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                static_cast<int64_t>(data_size));
      })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();

  RecordingReporter reporter(isatty(STDOUT_FILENO)
                                 ? benchmark::ConsoleReporter::OO_ColorTabular
                                 : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Memory, each in a process of its own so nothing of this one counts.
  const long idle_kb = std::atol(RunSelf({"--idle-child"}).c_str());
  const long load_kb = std::atol(RunSelf({"--load-child", path}).c_str());

  std::printf("\n%-40s %12s %12s\n", "step", "ms", "MB/s out");
  for (const std::string& name : {raw_name, kept_name, file_name, map_name,
                                  decode_name, load_name, read_name}) {
    const auto found = reporter.milliseconds.find(name);
    if (found == reporter.milliseconds.end()) continue;
    std::printf("%-40s %12.1f %12.1f\n", name.c_str(), found->second,
                data_size / kMegabyte / (found->second / 1000.0));
  }
  const double sum_mb = (file_size + data_size) / kMegabyte;
  std::printf("\n%-40s %12s\n", "memory of one load", "MB");
  std::printf("%-40s %12.1f\n", "file size", file_size / kMegabyte);
  std::printf("%-40s %12.1f\n", "decompressed size", data_size / kMegabyte);
  std::printf("%-40s %12.1f\n", "file + decompressed", sum_mb);
  std::printf("%-40s %12.1f\n", "peak RSS, process that loads (VmHWM)",
              load_kb / 1024.0);
  std::printf("%-40s %12.1f\n", "peak RSS, idle process (VmHWM)",
              idle_kb / 1024.0);
  std::printf("%-40s %12.1f  (%.1f above file + decompressed)\n",
              "peak RSS of the load itself", (load_kb - idle_kb) / 1024.0,
              (load_kb - idle_kb) / 1024.0 - sum_mb);
  return 0;
}

}  // namespace
}  // namespace glossmill

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--idle-child") == 0) {
    std::printf("%ld\n", glossmill::PeakResidentKb());
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--load-child") == 0) {
    glossmill::ByteStream output;
    glossmill::StartBglLoad(argv[2], output);
    if (output.Size() == 0) return 1;
    std::printf("%ld\n", glossmill::PeakResidentKb());
    return 0;
  }
  return glossmill::RunBenchmarks(argc, argv);
}
