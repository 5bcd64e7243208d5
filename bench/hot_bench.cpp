// The hot functions of an unpack run, each per call, on generated data:
//   - WalkBlock per block, over a realistic stream of entry blocks, with
//     what the run does with each block (HandleNextBlock: look-ahead,
//     DecodeEntry, the dictionary text, the count);
//   - DecodeEntry per entry, on the payloads of that stream, with the
//     entry's three lines written;
//   - FindBlockStart over all 700,001 candidate positions of data that hold
//     no start: once with no 0x46 byte at all, once with a pattern that is
//     equal at every third position but whose look-ahead fails;
//   - HexText and AppendHexText per number, and a label's decimal number
//     with std::to_chars.
// The dictionary text goes to a file in a temporary folder, emptied between
// passes. Google Benchmark flags apply (--benchmark_filter=...).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/run_state.h"
#include "app/unpack_run.h"
#include "app/unpack_view.h"
#include "base/byte_stream.h"
#include "base/hex_text.h"
#include "base/text_output.h"
#include "blocks/block_codes.h"
#include "blocks/block_reader.h"
#include "blocks/block_walker.h"
#include "blocks/start_search.h"
#include "extract/entry_decoder.h"
#include "testing/glossary_builder.h"

namespace glossmill {
namespace {

// Answers the window's start options and drops everything it is shown.
class NullView : public UnpackView {
 public:
  std::optional<std::string> PickInputFile() override { return std::nullopt; }
  void ClearLog() override {}
  void AddLogLine(std::string_view) override { ++lines; }
  void SetLabelNumber(Label, int32_t number) override {
    benchmark::DoNotOptimize(number);
  }
  void SetProgressMax(int32_t) override {}
  void SetProgressPosition(int32_t) override {}
  void ShowModalMessage(std::string_view) override {}
  void PumpEvents() override {}
  bool IsOptionOn(Option option) override { return OptionStartState(option); }
  void SaveLogText(const std::string&) override {}

  int64_t lines = 0;
};

// A realistic block stream of entries only (attached files would write
// files of their own), the same for every benchmark.
const std::string& EntryStream() {
  static const std::string stream = [] {
    testing::GeneratedGlossary spec;
    spec.entries = 100000;
    spec.realistic = true;
    spec.attachments = 0;
    return testing::GenerateBlockStream(spec);
  }();
  return stream;
}

// The payloads of the entry blocks of `stream`, which must be clean: "F",
// then blocks one after another.
std::vector<std::string> EntryPayloads(const std::string& stream) {
  ByteStream data;
  data.WriteExact(stream.data(), static_cast<int32_t>(stream.size()));
  data.SetPosition(1);
  std::vector<std::string> payloads;
  while (data.Position() < data.Size()) {
    uint8_t code = 0;
    data.ReadByte(code);
    const int32_t length = ReadBlockLength(code, data);
    std::string payload(static_cast<size_t>(length), '\0');
    data.ReadExact(payload.data(), length);
    if (kEntryCodes.Contains(code)) payloads.push_back(std::move(payload));
  }
  return payloads;
}

// Reports the time per item: `items` is what one iteration handles.
benchmark::Counter PerItem(double items) {
  return benchmark::Counter(items,
                            benchmark::Counter::kIsIterationInvariantRate |
                                benchmark::Counter::kInvert);
}

void BM_WalkBlock(benchmark::State& state) {
  const testing::TempDir dir;
  const std::string text_path = dir.File("walk.bgl.TXT");
  NullView view;
  UnpackRun run(view);
  run.InputPath = dir.File("walk.bgl");
  const std::string& stream = EntryStream();
  run.BglData.WriteExact(stream.data(), static_cast<int32_t>(stream.size()));
  int64_t blocks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    run.DictionaryText.Open(text_path);  // emptied for every pass
    run.BglData.SetPosition(1);          // the first block's code
    run.WalkState = WalkState();
    blocks = 0;
    state.ResumeTiming();
    while (HandleNextBlock(run)) ++blocks;
  }
  run.DictionaryText.Close();
  state.counters["per_block"] = PerItem(static_cast<double>(blocks));
  state.counters["blocks"] = static_cast<double>(blocks);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          run.BglData.Size());
}
BENCHMARK(BM_WalkBlock)->Unit(benchmark::kMillisecond);

void BM_DecodeEntry(benchmark::State& state) {
  const testing::TempDir dir;
  const std::string text_path = dir.File("decode.bgl.TXT");
  const std::vector<std::string> payloads = EntryPayloads(EntryStream());
  TextOutput text_output;
  EntryText text;
  const EntryOptions options;  // the window's start states
  for (auto _ : state) {
    state.PauseTiming();
    text_output.Open(text_path);
    state.ResumeTiming();
    for (const std::string& payload : payloads) {
      DecodeEntry(payload, options, text);
      text_output.WriteLine(text.headline);
      text_output.WriteLine(text.definition);
      text_output.WriteLine("");
    }
  }
  text_output.Close();
  state.counters["per_entry"] = PerItem(static_cast<double>(payloads.size()));
}
BENCHMARK(BM_DecodeEntry)->Unit(benchmark::kMillisecond);

// FindBlockStart on `data` (which must hold no start), 700,001 positions.
void SearchWithoutStart(benchmark::State& state, const std::string& bytes) {
  ByteStream data;
  data.WriteExact(bytes.data(), static_cast<int32_t>(bytes.size()));
  WalkState walk_state;
  for (auto _ : state) {
    data.SetPosition(0);
    if (FindBlockStart(data, walk_state)) {
      state.SkipWithError("a start was found");
      break;
    }
  }
  state.counters["per_position"] =
      PerItem(static_cast<double>(kLastStartCandidate + 1));
}

void BM_FindBlockStart_NoCandidate(benchmark::State& state) {
  std::string bytes;
  for (int i = 0; i < kLastStartCandidate + 16; ++i) {
    bytes.push_back(static_cast<char>('a' + i % 26));
  }
  SearchWithoutStart(state, bytes);
}
BENCHMARK(BM_FindBlockStart_NoCandidate)->Unit(benchmark::kMicrosecond);

void BM_FindBlockStart_EveryThirdRejected(benchmark::State& state) {
  // 46 01 00: pattern "4601", length 0, look-ahead 46, which it refuses.
  std::string bytes;
  while (bytes.size() < kLastStartCandidate + 16) bytes.append("F\x01\x00", 3);
  SearchWithoutStart(state, bytes);
}
BENCHMARK(BM_FindBlockStart_EveryThirdRejected)->Unit(benchmark::kMicrosecond);

// Positions as a walk meets them: growing, of five to seven digits.
constexpr int kNumbers = 4096;
int64_t NumberAt(int i) {
  return 0x10000 + int64_t{i} * 2654435761 % 0x2000000;
}

void BM_HexText(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(HexText(NumberAt(i)));
    i = (i + 1) % kNumbers;
  }
}
BENCHMARK(BM_HexText);

void BM_AppendHexText(benchmark::State& state) {
  std::string line;
  int i = 0;
  for (auto _ : state) {
    line.assign(" - AbsPos: ");
    AppendHexText(line, NumberAt(i));
    benchmark::DoNotOptimize(line.data());
    i = (i + 1) % kNumbers;
  }
}
BENCHMARK(BM_AppendHexText);

// A label's number as the window words it, with the standard formatter.
void BM_DecimalToChars(benchmark::State& state) {
  std::string label;
  int i = 0;
  for (auto _ : state) {
    label.assign("File Current Position: ");
    char digits[24];
    const char* end =
        std::to_chars(digits, digits + sizeof digits, NumberAt(i)).ptr;
    label.append(digits, static_cast<size_t>(end - digits));
    benchmark::DoNotOptimize(label.data());
    i = (i + 1) % kNumbers;
  }
}
BENCHMARK(BM_DecimalToChars);

}  // namespace
}  // namespace glossmill

BENCHMARK_MAIN();
