#include "glossary/glossary_reader.h"

#include <stdexcept>

#include "glossary/bgl_container.h"
#include "glossary/block_stream.h"
#include "glossary/encodings.h"
#include "glossary/entry_decoder.h"
#include "glossary/metadata.h"
#include "glossary/text.h"

namespace glossmill {
namespace glossary {
namespace {

// Types without a known meaning, which carry nothing to read: type 5 after
// the end block, type 6 before the first entry.
constexpr uint8_t kTypeQuiet5 = 5;
constexpr uint8_t kTypeQuiet6 = 6;

std::string Plural(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

struct GlossaryReader::State {
  std::string name;
  // Before the data: a decoding thread that fills them writes to the
  // check until the data stop it.
  ReadReport report;
  BglContainerCheck check;
  // Whether the data are decoded on a thread of their own, their checksum
  // taken by the first pass (check).
  bool filled = false;
  ByteStream data;  // the decompressed block stream, held once
  GlossaryInfo info;
  // Warnings of the container and the metadata, the first of every
  // report; ForEach adds those of the entries.
  std::vector<std::string> opening_warnings;
  uint64_t opening_undecodable = 0;
  uint64_t opening_malformed = 0;
  std::unique_ptr<TextDecoders> decoders;
  // Reused from entry to entry, so that their memory is too.
  Entry entry;
  RawEntry raw;
  std::string decoded;
};

GlossaryReader::GlossaryReader(const std::string& path,
                               const ReadOptions& options)
    : state_(std::make_unique<State>()) {
  state_->name = path;
  ByteStream file;
  file.LoadFromFile(path);
  // Decoded on a thread of its own, while the metadata are read behind it.
  StartBglContainer(std::move(file), path, state_->data, state_->report,
                    state_->check);
  state_->filled = true;
  Open(options);
}

GlossaryReader::GlossaryReader(std::string_view file_bytes,
                               const std::string& name,
                               const ReadOptions& options)
    : state_(std::make_unique<State>()) {
  state_->name = name;
  ByteStream file;
  if (!file_bytes.empty()) {
    file.WriteExact(file_bytes.data(), static_cast<int32_t>(file_bytes.size()));
  }
  // Small inputs (tests, fuzzing) spare a thread: decoded here.
  DecodeBglContainer(file, name, state_->data, state_->report);
  file.Release();  // only the decompressed data are needed from here on
  Open(options);
}

GlossaryReader::~GlossaryReader() = default;

void GlossaryReader::Open(const ReadOptions& options) {
  State& state = *state_;
  ReadReport& report = state.report;

  // The first pass: metadata only, following the data as they arrive, and
  // the data's checksum behind it, off the decoding thread.
  MetadataReader metadata;
  BlockStream blocks(state.data);
  BlockView block;
  bool warmed = false;
  while (blocks.Next(block)) {
    if (!metadata.Add(block)) ++state.opening_malformed;
    if (state.filled) {
      state.check.Advance(state.data, static_cast<int64_t>(blocks.Position()));
    }
    if (!warmed && (IsEntryType(block.type) || block.type == kTypeResource)) {
      // The metadata mostly stand before the first entry: the decoders
      // they choose are made now, while the data still arrive, so that
      // this thread keeps their tables (TextDecoder) for the choice made
      // at the end. A wrong guess costs only that wait.
      warmed = true;
      try {
        const EncodingChoices guess = ChooseEncodings(
            metadata.Facts(options.source_encoding, options.target_encoding));
        TextDecoders(guess.source.encoding, guess.target.encoding,
                     guess.default_encoding.encoding);
      } catch (const std::runtime_error&) {
        // An unknown override: reported below.
      }
    }
  }
  // The whole member decoded (the walk may end before the data do): the
  // container's findings are in the report from here on.
  (void)state.data.Size();
  if (state.filled) state.check.Finish(state.data, report);
  report.end_block = blocks.SawEndBlock();
  report.crossed_end = blocks.CrossedEnd();
  report.crossing_offset = blocks.CrossingOffset();
  if (blocks.CrossedEnd()) {
    report.warnings.push_back(
        "the block at byte " + std::to_string(blocks.CrossingOffset()) +
        " of the decompressed data runs past their end; nothing after it "
        "was read");
  }

  const EncodingChoices choices = ChooseEncodings(
      metadata.Facts(options.source_encoding, options.target_encoding));
  try {
    state.decoders = std::make_unique<TextDecoders>(
        choices.source.encoding, choices.target.encoding,
        choices.default_encoding.encoding);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(state.name + ": " + error.what());
  }
  state.opening_undecodable =
      metadata.Finish(choices, *state.decoders, state.info);
  report.icons = state.info.icons.size();
  state.opening_warnings = report.warnings;
  report.undecodable_texts = state.opening_undecodable;
  report.malformed_blocks = state.opening_malformed;
  report.skipped_blocks = state.opening_malformed;
  if (state.opening_malformed > 0) {
    report.warnings.push_back(Plural(state.opening_malformed,
                                     "metadata block was",
                                     "metadata blocks were") +
                              " too short to read and skipped");
  }
  if (state.opening_undecodable > 0) {
    report.warnings.push_back(
        Plural(state.opening_undecodable, "metadata text holds",
               "metadata texts hold") +
        " bytes not valid in their encoding; those bytes were left out");
  }
}

const GlossaryInfo& GlossaryReader::Info() const { return state_->info; }

const ReadReport& GlossaryReader::Report() const { return state_->report; }

void GlossaryReader::ForEach(
    const std::function<void(const Entry&)>& on_entry,
    const std::function<void(const Resource&)>& on_resource) {
  State& state = *state_;
  ReadReport& report = state.report;
  TextDecoders& decoders = *state.decoders;
  report.entries = 0;
  report.entries_by_type.clear();
  report.alternates = 0;
  report.resources = 0;
  report.unknown_blocks = 0;
  report.malformed_entries = 0;
  report.malformed_blocks = state.opening_malformed;
  uint64_t undecodable = 0;

  Entry& entry = state.entry;
  RawEntry& raw = state.raw;
  std::string& decoded = state.decoded;
  Resource resource;
  uint64_t by_type[16] = {};  // into report.entries_by_type at the end

  BlockStream blocks(state.data.Data(), static_cast<size_t>(state.data.Size()));
  BlockView block;
  while (blocks.Next(block)) {
    if (IsEntryType(block.type)) {
      if (!DecodeEntry(block.type, block.payload, block.size, raw)) {
        ++report.malformed_entries;
        continue;
      }
      bool clean = DecodeTerm(raw.term, decoders, entry.raw_term, entry.term);
      size_t kept = 0;
      for (std::string_view stored : raw.alternates) {
        if (kept == entry.alternates.size()) entry.alternates.emplace_back();
        clean &= DecodeTerm(stored, decoders, decoded, entry.alternates[kept]);
        // An alternate of no text names nothing.
        if (!entry.alternates[kept].empty()) ++kept;
      }
      entry.alternates.resize(kept);
      clean &= DecodeDefinition(raw.definition, decoders, entry);
      entry.block_type = block.type;
      entry.offset = block.offset;
      if (!clean) ++undecodable;
      ++report.entries;
      ++by_type[block.type];
      report.alternates += kept;
      if (on_entry) on_entry(entry);
    } else if (block.type == kTypeResource) {
      // A 1-byte name length, the name, the file's bytes.
      if (block.size < 1 || block.size - 1 < block.payload[0]) {
        ++report.malformed_blocks;
        continue;
      }
      const size_t name_size = block.payload[0];
      resource.name.clear();
      if (!decoders.Source().Append(block.payload + 1, name_size,
                                    resource.name)) {
        ++undecodable;
      }
      resource.bytes = {
          reinterpret_cast<const char*>(block.payload) + 1 + name_size,
          static_cast<size_t>(block.size - 1 - name_size)};
      ++report.resources;
      if (on_resource) on_resource(resource);
    } else if (block.type != kTypeMetadata && block.type != kTypeInfo &&
               block.type != kTypeEnd && block.type != kTypeQuiet5 &&
               block.type != kTypeQuiet6) {
      ++report.unknown_blocks;
    }
  }

  for (int type = 0; type < 16; ++type) {
    if (by_type[type] != 0) report.entries_by_type[type] = by_type[type];
  }
  report.undecodable_texts = state.opening_undecodable + undecodable;
  report.skipped_blocks = report.malformed_entries + report.malformed_blocks +
                          report.unknown_blocks;
  report.warnings = state.opening_warnings;
  if (report.malformed_entries > 0) {
    report.warnings.push_back(
        Plural(report.malformed_entries, "entry has", "entries have") +
        " a field running past the end of its block; skipped");
  }
  if (report.malformed_blocks > 0) {
    report.warnings.push_back(Plural(report.malformed_blocks,
                                     "file or metadata block is",
                                     "file or metadata blocks are") +
                              " too short to read; skipped");
  }
  if (report.unknown_blocks > 0) {
    report.warnings.push_back(Plural(report.unknown_blocks,
                                     "block of an unknown type was",
                                     "blocks of unknown types were") +
                              " skipped");
  }
  if (report.undecodable_texts > 0) {
    report.warnings.push_back(
        Plural(report.undecodable_texts, "text holds", "texts hold") +
        " bytes not valid in their encoding; those bytes were left out");
  }
}

}  // namespace glossary
}  // namespace glossmill
