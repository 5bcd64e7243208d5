#include "glossary/glossary_reader.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/plural.h"
#include "glossary/bgl_container.h"
#include "glossary/block_stream.h"
#include "glossary/encodings.h"
#include "glossary/entry_decoder.h"
#include "glossary/html_text.h"
#include "glossary/metadata.h"
#include "glossary/text.h"

namespace glossmill {
namespace glossary {
namespace {

// Types without a known meaning, which carry nothing to read: type 5 after
// the end block, type 6 before the first entry.
constexpr uint8_t kTypeQuiet5 = 5;
constexpr uint8_t kTypeQuiet6 = 6;

// The headword and alternates of `raw` decoded into `entry`, `decoded`
// reused from entry to entry. Returns false when bytes had to be skipped.
bool DecodeTerms(const RawEntry& raw, TextDecoders& decoders,
                 std::string& decoded, Entry& entry) {
  bool clean = DecodeTerm(raw.term, decoders, entry.raw_term, entry.term);
  size_t kept = 0;
  for (std::string_view stored : raw.alternates) {
    if (kept == entry.alternates.size()) entry.alternates.emplace_back();
    clean &= DecodeTerm(stored, decoders, decoded, entry.alternates[kept]);
    // An alternate of no text names nothing.
    if (!entry.alternates[kept].empty()) ++kept;
  }
  entry.alternates.resize(kept);
  return clean;
}

// The entries pass: what it does with each block and what it counts,
// worded into the report at its end.
class EntryPass {
 public:
  using OnEntry = std::function<void(const Entry&)>;
  using OnResource = std::function<void(const Resource&)>;

  // Counts into `report` (its entry counts reset here); `entry`, `raw` and
  // `decoded` are the reader's, reused from entry to entry.
  EntryPass(TextDecoders& decoders, ReadReport& report, Entry& entry,
            RawEntry& raw, std::string& decoded, const OnEntry& on_entry,
            const OnResource& on_resource)
      : decoders_(decoders),
        report_(report),
        entry_(entry),
        raw_(raw),
        decoded_(decoded),
        on_entry_(on_entry),
        on_resource_(on_resource) {
    report.entries = 0;
    report.entries_by_type.clear();
    report.alternates = 0;
    report.resources = 0;
    report.headwords_with_markup = 0;
    report.unknown_blocks = 0;
    report.malformed_entries = 0;
  }

  void Take(const BlockView& block) {
    if (IsEntryType(block.type)) {
      TakeEntry(block);
    } else if (block.type == kTypeResource) {
      TakeResource(block);
    } else if (block.type != kTypeMetadata && block.type != kTypeInfo &&
               block.type != kTypeEnd && block.type != kTypeQuiet5 &&
               block.type != kTypeQuiet6) {
      ++report_.unknown_blocks;
    }
  }

  // Words the counts into the report, after the opening's warnings
  // (`opening_warnings`, `opening_malformed` and `opening_undecodable`
  // metadata blocks and texts); `stored_entries` is the count of entries
  // the metadata state, when they do.
  void Close(const std::vector<std::string>& opening_warnings,
             uint64_t opening_malformed, uint64_t opening_undecodable,
             const std::optional<uint32_t>& stored_entries) {
    ReadReport& report = report_;
    for (int type = 0; type < 16; ++type) {
      if (by_type_[type] != 0) report.entries_by_type[type] = by_type_[type];
    }
    report.malformed_blocks = opening_malformed + malformed_resources_;
    report.undecodable_texts = opening_undecodable + undecodable_;
    report.skipped_blocks = report.malformed_entries + report.malformed_blocks +
                            report.unknown_blocks;
    report.warnings = opening_warnings;
    if (report.malformed_entries > 0) {
      report.warnings.push_back(
          Counted(report.malformed_entries, "entry has", "entries have") +
          " a field running past the end of its block; skipped");
    }
    if (report.malformed_blocks > 0) {
      report.warnings.push_back(Counted(report.malformed_blocks,
                                       "file or metadata block is",
                                       "file or metadata blocks are") +
                                " too short to read; skipped");
    }
    if (report.unknown_blocks > 0) {
      report.warnings.push_back(Counted(report.unknown_blocks,
                                       "block of an unknown type was",
                                       "blocks of unknown types were") +
                                " skipped");
    }
    if (report.undecodable_texts > 0) {
      report.warnings.push_back(
          Counted(report.undecodable_texts, "text holds", "texts hold") +
          " bytes not valid in their encoding; those bytes were left out");
    }
    if (empty_alternates_ > 0) {
      report.warnings.push_back(Counted(empty_alternates_, "empty alternate was",
                                       "empty alternates were") +
                                " skipped");
    }
    // Fewer entries than the glossary holds: some were lost to damage,
    // wherever it was (more is no loss: the count may be off by one).
    if (stored_entries && report.entries < *stored_entries) {
      report.warnings.push_back(
          Counted(report.entries, "entry was", "entries were") +
          " found where the glossary states " +
          std::to_string(*stored_entries) + "; the rest could not be read");
    }
  }

 private:
  void TakeEntry(const BlockView& block) {
    if (!DecodeEntry(block.type, block.payload, block.size, raw_)) {
      ++report_.malformed_entries;
      return;
    }
    Entry& entry = entry_;
    bool clean = DecodeTerms(raw_, decoders_, decoded_, entry);
    const size_t kept = entry.alternates.size();
    clean &= DecodeDefinition(raw_.definition, decoders_, entry);
    entry.block_type = block.type;
    entry.offset = block.offset;
    if (!clean) ++undecodable_;
    ++report_.entries;
    ++by_type_[block.type];
    report_.alternates += kept;
    if (HoldsTag(entry.raw_term)) ++report_.headwords_with_markup;
    empty_alternates_ += raw_.empty_alternates;
    if (on_entry_) on_entry_(entry);
  }

  void TakeResource(const BlockView& block) {
    // A 1-byte name length, the name, the file's bytes.
    if (block.size < 1 || block.size - 1 < block.payload[0]) {
      ++malformed_resources_;
      return;
    }
    const size_t name_size = block.payload[0];
    resource_.name.clear();
    if (!decoders_.Source().Append(block.payload + 1, name_size,
                                   resource_.name)) {
      ++undecodable_;
    }
    resource_.bytes = {
        reinterpret_cast<const char*>(block.payload) + 1 + name_size,
        static_cast<size_t>(block.size - 1 - name_size)};
    ++report_.resources;
    if (on_resource_) on_resource_(resource_);
  }

  TextDecoders& decoders_;
  ReadReport& report_;
  Entry& entry_;
  RawEntry& raw_;
  std::string& decoded_;
  const OnEntry& on_entry_;
  const OnResource& on_resource_;
  Resource resource_;
  uint64_t by_type_[16] = {};  // into report.entries_by_type at the end
  uint64_t malformed_resources_ = 0;
  uint64_t undecodable_ = 0;
  uint64_t empty_alternates_ = 0;  // of the entries read, skipped
};

// Throws std::runtime_error naming `name` when an override names an
// encoding iconv does not know, or one the texts cannot be read in
// (UnusableEncoding).
void CheckOverrides(const std::string& name, const ReadOptions& options) {
  for (const std::string* encoding :
       {&options.source_encoding, &options.target_encoding}) {
    if (encoding->empty()) continue;
    const std::string why = UnusableEncoding(*encoding);
    if (why == "unknown encoding") {
      throw std::runtime_error(name + ": unknown encoding " + *encoding);
    }
    if (!why.empty()) {
      throw std::runtime_error(name + ": cannot read texts in " + *encoding +
                               " (" + why + ")");
    }
  }
}

bool SameEncodings(const EncodingChoices& a, const EncodingChoices& b) {
  return a.source.encoding == b.source.encoding &&
         a.target.encoding == b.target.encoding &&
         a.default_encoding.encoding == b.default_encoding.encoding;
}

}  // namespace

struct GlossaryReader::State {
  std::string name;
  ReadOptions options;
  // Before the data: a decoding thread that fills them writes to the
  // check until the data stop it.
  ReadReport report;
  BglContainerCheck check;
  // Whether the data are decoded on a thread of their own, their checksum
  // taken by the first pass (check).
  bool filled = false;
  ByteStream data;         // the decompressed block stream, held once
  uint64_t data_size = 0;  // kept when the data are let go

  // The first pass: the metadata, following the data as they arrive, and
  // the data's checksum behind it, off the decoding thread. It stops at
  // the first entry (`at_first`, taken by the pass already) until the rest
  // is asked for.
  MetadataReader metadata;
  std::unique_ptr<BlockStream> walk;
  BlockView at_first;
  bool past_head = false;            // the pass beyond the first entry
  bool metadata_after_head = false;  // a metadata block beyond it
  // The encodings chosen by the metadata before the first entry, their
  // decoders, and the info they make; whether the head looks like it
  // holds all that chooses them (see ReadHead).
  EncodingChoices guess;
  std::unique_ptr<TextDecoders> guess_decoders;
  GlossaryInfo head_info;
  bool head_trusted = false;
  bool opened = false;  // the first pass at its end, the info made

  GlossaryInfo info;
  EncodingChoices choices;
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

  // The first pass's step: the metadata and the checksum of a block.
  void Pass(const BlockView& block) {
    if (!metadata.Add(block)) ++opening_malformed;
    if (past_head && (block.type == kTypeMetadata || block.type == kTypeInfo)) {
      metadata_after_head = true;
    }
    if (filled) check.Advance(data, static_cast<int64_t>(walk->Position()));
  }
  // Walks to the first entry and, where the head is trusted, makes the
  // decoders and the info its metadata choose.
  void ReadHead();
  // The decoders of `chosen`. Throws std::runtime_error naming the file
  // when iconv does not know one of them (only an override can be such).
  std::unique_ptr<TextDecoders> MakeDecoders(
      const EncodingChoices& chosen) const;
  // Walks the first pass to its end and reads the metadata. Once. Asks
  // `stop` (when not empty) every few thousand blocks; returns false when
  // it said to stop, the pass left where it was.
  bool FinishOpening(const std::function<bool()>& stop = nullptr);
};

void GlossaryReader::State::ReadHead() {
  walk = std::make_unique<BlockStream>(data);
  bool at_an_entry = false;
  while (!at_an_entry && walk->Next(at_first)) {
    Pass(at_first);
    at_an_entry = IsEntryType(at_first.type);
  }
  if (!at_an_entry) {
    FinishOpening();
    return;
  }
  past_head = true;
  const EncodingFacts facts =
      metadata.Facts(options.source_encoding, options.target_encoding);
  // Glossaries hold their info records (title, languages, charsets, ...)
  // either before the entries or after them all; a head with metadata
  // but none of the records that choose encodings is the second kind. One
  // that holds them, or no metadata at all, or both encodings given by
  // the user, is trusted: its entries may be read before the rest.
  head_trusted =
      (!options.source_encoding.empty() && !options.target_encoding.empty()) ||
      facts.source_charset || facts.target_charset || facts.source_language ||
      facts.target_language || facts.utf8_flag || metadata.Empty();
  if (!head_trusted) return;
  // The decoders are made now, while the data still arrive: this thread
  // keeps their tables (TextDecoder), for the choice made at the end too.
  guess = ChooseEncodings(facts);
  guess_decoders = MakeDecoders(guess);
  (void)metadata.Finish(guess, *guess_decoders, head_info);
}

std::unique_ptr<TextDecoders> GlossaryReader::State::MakeDecoders(
    const EncodingChoices& chosen) const {
  try {
    return std::make_unique<TextDecoders>(chosen.source.encoding,
                                          chosen.target.encoding,
                                          chosen.default_encoding.encoding);
  } catch (const std::runtime_error& error) {
    // Only an override can name an encoding iconv does not know.
    throw std::runtime_error(name + ": " + error.what());
  }
}

bool GlossaryReader::State::FinishOpening(const std::function<bool()>& stop) {
  if (opened) return true;
  // Blocks between two questions to `stop`: well under a millisecond.
  constexpr unsigned kBlocksPerQuestion = 4096;
  unsigned blocks = 0;
  BlockView block;
  while (walk->Next(block)) {
    Pass(block);
    if (++blocks == kBlocksPerQuestion) {
      blocks = 0;
      if (stop && stop()) return false;
    }
  }
  if (stop && stop()) return false;
  opened = true;
  // The whole member decoded (the walk may end before the data do): the
  // container's findings are in the report from here on.
  data_size = static_cast<uint64_t>(data.Size());
  if (filled) check.Finish(data, report);
  report.end_block = walk->SawEndBlock();
  report.crossed_end = walk->CrossedEnd();
  report.crossing_offset = walk->CrossingOffset();
  if (walk->CrossedEnd()) {
    report.warnings.push_back(
        "the block at byte " + std::to_string(walk->CrossingOffset()) +
        " of the decompressed data runs past their end; nothing after it "
        "was read");
  }
  walk.reset();

  choices = ChooseEncodings(
      metadata.Facts(options.source_encoding, options.target_encoding));
  decoders = guess_decoders && SameEncodings(guess, choices)
                 ? std::move(guess_decoders)
                 : MakeDecoders(choices);
  opening_undecodable = metadata.Finish(choices, *decoders, info);
  report.icons = info.icons.size();
  opening_warnings = report.warnings;
  report.undecodable_texts = opening_undecodable;
  report.malformed_blocks = opening_malformed;
  report.skipped_blocks = opening_malformed;
  if (opening_malformed > 0) {
    report.warnings.push_back(Counted(opening_malformed, "metadata block was",
                                     "metadata blocks were") +
                              " too short to read and skipped");
  }
  if (opening_undecodable > 0) {
    report.warnings.push_back(
        Counted(opening_undecodable, "metadata text holds",
               "metadata texts hold") +
        " bytes not valid in their encoding; those bytes were left out");
  }
  return true;
}

GlossaryReader::GlossaryReader(const std::string& path,
                               const ReadOptions& options)
    : state_(std::make_unique<State>()) {
  CheckOverrides(path, options);
  state_->name = path;
  state_->options = options;
  ByteStream file;
  file.LoadFromFile(path);
  // Decoded on a thread of its own, while the metadata are read behind it.
  StartBglContainer(std::move(file), path, state_->data, state_->report,
                    state_->check);
  state_->filled = true;
  state_->ReadHead();
}

GlossaryReader::GlossaryReader(std::string_view file_bytes,
                               const std::string& name,
                               const ReadOptions& options)
    : state_(std::make_unique<State>()) {
  CheckOverrides(name, options);
  state_->name = name;
  state_->options = options;
  ByteStream file;
  if (!file_bytes.empty()) {
    file.WriteExact(file_bytes.data(), static_cast<int32_t>(file_bytes.size()));
  }
  // Small inputs (tests, fuzzing) spare a thread: decoded here.
  DecodeBglContainer(file, name, state_->data, state_->report);
  file.Release();  // only the decompressed data are needed from here on
  state_->ReadHead();
}

GlossaryReader::~GlossaryReader() = default;

const GlossaryInfo& GlossaryReader::Info() const {
  state_->FinishOpening();
  return state_->info;
}

bool GlossaryReader::WaitForMetadata(const std::function<bool()>& stop) {
  return state_->FinishOpening(stop);
}

uint64_t GlossaryReader::DataSize() const {
  state_->FinishOpening();
  return state_->data_size;
}

const ReadReport& GlossaryReader::Report() const {
  state_->FinishOpening();
  return state_->report;
}

void GlossaryReader::ForEach(
    const std::function<void(const Entry&)>& on_entry,
    const std::function<void(const Resource&)>& on_resource) {
  State& state = *state_;
  state.FinishOpening();
  EntryPass pass(*state.decoders, state.report, state.entry, state.raw,
                 state.decoded, on_entry, on_resource);
  BlockStream blocks(state.data.Data(), static_cast<size_t>(state.data.Size()));
  BlockView block;
  while (blocks.Next(block)) pass.Take(block);
  pass.Close(state.opening_warnings, state.opening_malformed,
             state.opening_undecodable, state.info.stored_entry_count);
}

void GlossaryReader::ReleaseData() {
  State& state = *state_;
  state.FinishOpening();
  state.data.Release();
}

bool GlossaryReader::ReadsEarly() const {
  const State& state = *state_;
  return !state.opened && state.head_trusted;
}

const GlossaryInfo& GlossaryReader::EarlyInfo() const {
  return state_->head_info;
}

int64_t GlossaryReader::ExpectedDataSize() const {
  return state_->data.ExpectedSize();
}

bool GlossaryReader::ForEachEarly(
    const std::function<void(const Entry&)>& on_entry,
    const std::function<void(const Resource&)>& on_resource) {
  State& state = *state_;
  EntryPass pass(*state.guess_decoders, state.report, state.entry, state.raw,
                 state.decoded, on_entry, on_resource);
  // The files before the first entry, which the first pass went over;
  // then the first pass and the entries in one walk, from the first entry.
  BlockStream head(state.data.Data(),
                   static_cast<size_t>(state.at_first.offset));
  BlockView block;
  while (head.Next(block)) pass.Take(block);
  pass.Take(state.at_first);
  while (state.walk->Next(block)) {
    state.Pass(block);
    pass.Take(block);
  }
  state.FinishOpening();
  if (state.metadata_after_head) return false;
  pass.Close(state.opening_warnings, state.opening_malformed,
             state.opening_undecodable, state.info.stored_entry_count);
  return true;
}

}  // namespace glossary
}  // namespace glossmill
