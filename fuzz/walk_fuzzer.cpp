// libFuzzer target: the unpack run's start search, walk and entry decoding
// over a block stream in memory; no file, no view, no output is made, so
// that an input costs microseconds.
//
//   walk_fuzzer --make-seeds=DIR   writes the seed corpus to DIR, exits
//   walk_fuzzer [libFuzzer flags] CORPUS...   fuzzes, as libFuzzer does
//
// Input layout: the first byte chooses the entry options (bit 0: the "$"
// rule, bit 1: the inside term, bit 2: the outside terms), every further
// byte is the decompressed data of a glossary.
//
// It checks the promises of each step, and aborts (so libFuzzer keeps the
// input) when one is broken:
// - a start found lies within the candidates, and the position is on its
//   code byte;
// - every step moves the position forward; a rejected position has one to
//   four log lines, none other has any;
// - a block's code is a block code, it stands where the step began, and
//   its payload lies inside the data, right before the new position;
// - an entry's definition is a piece of its payload, and an empty term
//   leaves the headline empty.
// The seeds are the data of the unpack run's seed glossaries.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"
#include "blocks/block_codes.h"
#include "blocks/block_reader.h"
#include "blocks/block_walker.h"
#include "blocks/start_search.h"
#include "extract/entry_decoder.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/seed_corpus.h"

namespace {

using glossmill::ByteStream;
using glossmill::EntryOptions;
using glossmill::EntryText;
using glossmill::WalkState;
using glossmill::WalkStep;

using glossmill::fuzz::Check;
using glossmill::fuzz::Fail;

// Whether `piece` is a view of the bytes of `whole`.
bool IsPieceOf(std::string_view piece, std::string_view whole) {
  if (piece.empty()) return true;
  return piece.data() >= whole.data() &&
         piece.data() + piece.size() <= whole.data() + whole.size();
}

void CheckEntry(std::string_view payload, const EntryOptions& options,
                EntryText& text) {
  glossmill::DecodeEntry(payload, options, text);
  Check(IsPieceOf(text.definition, payload),
        "the definition is no piece of the payload");
  if (payload.empty() || payload[0] == 0) {
    Check(text.headline.empty(), "a headline without a term");
  }
}

// What the walk of one input works in, kept from input to input so that
// an input costs no allocation once the largest has been seen.
struct WalkBuffers {
  ByteStream data;
  WalkStep step;
  EntryText text;
};

void WalkInput(const uint8_t* bytes, size_t size, WalkBuffers& buffers) {
  EntryOptions options;
  if (size > 0) {
    options.remove_dollar = bytes[0] & 1;
    options.inside_terms = bytes[0] & 2;
    options.outside_terms = bytes[0] & 4;
    ++bytes;
    --size;
  }
  ByteStream& data = buffers.data;
  data.Clear();
  if (size > 0) data.WriteExact(bytes, static_cast<int32_t>(size));
  data.SetPosition(0);
  const std::string_view whole(reinterpret_cast<const char*>(data.Data()),
                               size);

  WalkState state;
  const std::optional<std::string> found =
      glossmill::FindBlockStart(data, state);
  if (!found) return;
  Check(data.Position() >= 1 &&
            data.Position() <= glossmill::kLastStartCandidate + 1,
        "a start outside the candidates");
  Check(glossmill::IsReadPoint(bytes[data.Position()]),
        "the start is no block code");

  WalkStep& step = buffers.step;
  EntryText& text = buffers.text;
  for (;;) {
    const int64_t before = data.Position();
    const bool more = glossmill::WalkBlock(data, state, step);
    Check(more == (step.kind != WalkStep::Kind::End), "an end not reported");
    if (!more) break;
    Check(data.Position() > before, "a step that does not move");
    if (step.kind == WalkStep::Kind::Rejected) {
      Check(step.log_line_count >= 1 &&
                step.log_line_count <= WalkStep::kMaxLogLines,
            "a rejected position without its lines");
    } else {
      Check(step.log_line_count == 0, "log lines for a block");
      Check(glossmill::IsReadPoint(step.code), "a block of no block code");
      Check(step.code_position == before, "a block that is not the step's");
      Check(IsPieceOf(step.payload, whole), "a payload outside the data");
      Check(step.payload.data() + step.payload.size() ==
                whole.data() + data.Position(),
            "the position is not right after the payload");
      if (!step.IsAttachedFile()) CheckEntry(step.payload, options, text);
    }
    const int32_t position = data.Position();
    if (position >= 0 && !data.HasByteAt(position)) break;
  }
}

// The decompressed data of a seed glossary: its option byte, then what its
// gzip member inflates to, as far as it does.
std::string WalkSeedOf(const std::string& unpack_seed) {
  std::string seed = unpack_seed.substr(0, 1);
  const size_t member = unpack_seed.find("\x1F\x8B\x08", 1);
  if (member == std::string::npos) return seed;
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return seed;
  stream.next_in =
      reinterpret_cast<Bytef*>(const_cast<char*>(unpack_seed.data() + member));
  stream.avail_in = static_cast<uInt>(unpack_seed.size() - member);
  char out[4096];
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(out);
    stream.avail_out = sizeof out;
    result = inflate(&stream, Z_NO_FLUSH);
    seed.append(out, sizeof out - stream.avail_out);
    if (stream.avail_out == sizeof out && result == Z_OK) break;
  }
  inflateEnd(&stream);
  return seed;
}

std::vector<glossmill::fuzz::Seed> WalkSeeds() {
  std::vector<glossmill::fuzz::Seed> seeds = glossmill::fuzz::MakeSeeds();
  for (glossmill::fuzz::Seed& seed : seeds) seed.bytes = WalkSeedOf(seed.bytes);
  return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  glossmill::fuzz::MakeSeedsWhenAsked(*argc, *argv, WalkSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static WalkBuffers buffers;
  WalkInput(data, size, buffers);
  return 0;
}
