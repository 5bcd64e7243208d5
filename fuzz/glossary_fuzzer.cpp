// libFuzzer target: the complete mode's reader over a glossary in memory.
//
//   glossary_fuzzer --make-seeds=DIR   writes the seed corpus to DIR, exits
//   glossary_fuzzer [libFuzzer flags] CORPUS...   fuzzes, as libFuzzer does
//
// Input layout: the first byte chooses encoding overrides (bit 0: source
// CP1251, bit 1: target UTF-8), every further byte is the BGL file.
//
// After each read it checks the reader's promises, and aborts (so libFuzzer
// keeps the input) when one is broken:
// - construction succeeds, or throws std::runtime_error naming the file;
// - every text handed out is valid UTF-8; headwords and alternates have no
//   control bytes but TAB and VT and no white space at either end, and no
//   alternate is empty;
// - the report's counts are those of the entries and files handed out, its
//   per-type counts add up, and a second ForEach yields the same;
// - ForEachEarly, where it holds, yields what ForEach does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/glossary_seed_corpus.h"
#include "glossary/glossary_reader.h"

namespace {

using glossmill::glossary::Entry;
using glossmill::glossary::GlossaryReader;
using glossmill::glossary::ReadOptions;
using glossmill::glossary::ReadReport;
using glossmill::glossary::Resource;

constexpr char kName[] = "fuzz.bgl";

using glossmill::fuzz::Check;
using glossmill::fuzz::Fail;

void CheckText(const std::string& text, const char* what) {
  Check(glossmill::IsValidUtf8(text), what, "not UTF-8");
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f';
}

void CheckTerm(const std::string& term, const char* what) {
  CheckText(term, what);
  for (char c : term) {
    const auto byte = static_cast<unsigned char>(c);
    Check(byte >= 0x20 || c == '\t' || c == '\v', what, "a control byte");
  }
  if (!term.empty()) {
    Check(!IsSpace(term.front()) && !IsSpace(term.back()), what,
          "white space at an end");
  }
}

struct Counts {
  bool held = true;  // ForEachEarly held (always, for ForEach)
  uint64_t entries = 0;
  uint64_t alternates = 0;
  uint64_t resources = 0;
  uint64_t resource_bytes = 0;
};

bool Same(const Counts& a, const Counts& b) {
  return a.entries == b.entries && a.alternates == b.alternates &&
         a.resources == b.resources && a.resource_bytes == b.resource_bytes;
}

// Reads with ForEachEarly when `early` (and the reader reads early), else
// ForEach, and checks what it hands out.
Counts ReadAndCheck(GlossaryReader& reader, bool early) {
  Counts counts;
  const auto on_entry = [&](const Entry& entry) {
    ++counts.entries;
    counts.alternates += entry.alternates.size();
    CheckTerm(entry.term, "term");
    CheckText(entry.raw_term, "raw term");
    for (const std::string& alternate : entry.alternates) {
      CheckTerm(alternate, "alternate");
      Check(!alternate.empty(), "an empty alternate");
    }
    CheckText(entry.definition, "definition");
    CheckText(entry.part_of_speech, "part of speech");
    CheckText(entry.title, "title");
    CheckText(entry.transcription, "transcription");
    Check(entry.definition.find('\r') == std::string::npos, "CR kept");
  };
  const auto on_resource = [&](const Resource& resource) {
    ++counts.resources;
    counts.resource_bytes += resource.bytes.size();
    CheckText(resource.name, "resource name");
  };
  if (early && reader.ReadsEarly()) {
    counts.held = reader.ForEachEarly(on_entry, on_resource);
    // What was handed out before a later metadata block is dropped by the
    // caller.
    if (!counts.held) return counts;
  } else {
    reader.ForEach(on_entry, on_resource);
  }
  const ReadReport& report = reader.Report();
  Check(report.entries == counts.entries, "entries counted wrong");
  Check(report.alternates == counts.alternates, "alternates counted wrong");
  Check(report.resources == counts.resources, "files counted wrong");
  uint64_t by_type = 0;
  for (const auto& [type, count] : report.entries_by_type) by_type += count;
  Check(by_type == report.entries, "entries by type do not add up");
  Check(report.skipped_blocks == report.malformed_entries +
                                     report.malformed_blocks +
                                     report.unknown_blocks,
        "skipped blocks do not add up");
  Check(report.Damaged() == !report.warnings.empty(), "damage flag");
  Check(report.icons == reader.Info().icons.size(), "icons counted wrong");
  return counts;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  glossmill::fuzz::MakeSeedsWhenAsked(*argc, *argv,
                                      glossmill::fuzz::MakeGlossarySeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadOptions options;
  std::string_view file;
  if (size > 0) {
    if (data[0] & 0x01) options.source_encoding = "CP1251";
    if (data[0] & 0x02) options.target_encoding = "UTF-8";
    file = {reinterpret_cast<const char*>(data) + 1, size - 1};
  }
  try {
    GlossaryReader reader(file, kName, options);
    const Counts early = ReadAndCheck(reader, true);
    const Counts first = ReadAndCheck(reader, false);
    const Counts second = ReadAndCheck(reader, false);
    Check(Same(first, second), "a second ForEach differs");
    Check(!early.held || Same(early, first), "ForEachEarly differs");
  } catch (const std::runtime_error& error) {
    const std::string message = error.what();
    Check(message.rfind(std::string(kName) + ": ", 0) == 0,
          "an error not naming the file", message);
  }
  return 0;
}
