#include "glossary/glossary_reader.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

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

// Data from this size on are decoded a batch ahead on a second thread (by
// default): below it a thread costs more than it saves.
constexpr size_t kDecodeAheadFrom = size_t{1} << 20;
// Batches of items between the decoding thread and the caller, and items
// per batch: enough for each side to run on while the other catches up.
constexpr size_t kDecodeAheadBatches = 3;
constexpr size_t kDecodeAheadBatchSize = 256;

std::string Plural(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// What ForEach hands out for one block.
struct Item {
  bool is_resource = false;
  Entry entry;
  Resource resource;
};

struct ItemCounts {
  uint64_t entries = 0;
  std::map<int, uint64_t> entries_by_type;
  uint64_t alternates = 0;
  uint64_t resources = 0;
  uint64_t unknown_blocks = 0;
  uint64_t malformed_entries = 0;
  uint64_t malformed_blocks = 0;
  uint64_t undecodable = 0;  // texts with bytes left out
};

// Decodes entry and file blocks into items, reusing the item's memory, and
// counts what it meets.
class ItemDecoder {
 public:
  explicit ItemDecoder(TextDecoders& decoders) : decoders_(decoders) {}

  // Decodes `block` into `item`. Returns false when the block yields no
  // item (metadata, unknown types, malformed blocks).
  bool Decode(const BlockView& block, Item& item) {
    if (IsEntryType(block.type)) return DecodeEntryBlock(block, item);
    if (block.type == kTypeResource) return DecodeResourceBlock(block, item);
    if (block.type != kTypeMetadata && block.type != kTypeInfo &&
        block.type != kTypeEnd && block.type != kTypeQuiet5 &&
        block.type != kTypeQuiet6) {
      ++counts_.unknown_blocks;
    }
    return false;
  }

  const ItemCounts& Counts() const { return counts_; }

 private:
  bool DecodeEntryBlock(const BlockView& block, Item& item) {
    if (!DecodeEntry(block.type, block.payload, block.size, raw_)) {
      ++counts_.malformed_entries;
      return false;
    }
    Entry& entry = item.entry;
    item.is_resource = false;
    bool clean = true;
    entry.raw_term.clear();
    clean &=
        DecodeText(raw_.term, decoders_.Source(), decoders_, entry.raw_term);
    CleanTerm(entry.raw_term, entry.term);
    size_t kept = 0;
    for (std::string_view stored : raw_.alternates) {
      decoded_.clear();
      clean &= DecodeText(stored, decoders_.Source(), decoders_, decoded_);
      if (kept == entry.alternates.size()) entry.alternates.emplace_back();
      CleanTerm(decoded_, entry.alternates[kept]);
      // An alternate of no text names nothing.
      if (!entry.alternates[kept].empty()) ++kept;
    }
    entry.alternates.resize(kept);
    clean &= DecodeDefinition(raw_.definition, decoders_, entry);
    entry.block_type = block.type;
    entry.offset = block.offset;
    if (!clean) ++counts_.undecodable;
    ++counts_.entries;
    ++counts_.entries_by_type[block.type];
    counts_.alternates += kept;
    return true;
  }

  bool DecodeResourceBlock(const BlockView& block, Item& item) {
    // A 1-byte name length, the name, the file's bytes.
    if (block.size < 1 || block.size - 1 < block.payload[0]) {
      ++counts_.malformed_blocks;
      return false;
    }
    const size_t name_size = block.payload[0];
    Resource& resource = item.resource;
    item.is_resource = true;
    resource.name.clear();
    if (!decoders_.Source().Append(block.payload + 1, name_size,
                                   resource.name)) {
      ++counts_.undecodable;
    }
    resource.bytes = {
        reinterpret_cast<const char*>(block.payload) + 1 + name_size,
        static_cast<size_t>(block.size - 1 - name_size)};
    ++counts_.resources;
    return true;
  }

  TextDecoders& decoders_;
  ItemCounts counts_;
  RawEntry raw_;
  std::string decoded_;
};

// Decodes the items of `data` on a thread of its own, a batch ahead of
// `deliver`, which runs on the calling thread in the order the blocks
// stand: decoding and whatever the caller does with an item then take
// their time side by side. Returns false, having done nothing, when no
// thread can be had. An exception from `deliver` stops the decoding and is
// rethrown; one from the decoding is rethrown here.
template <typename Deliver>
bool DecodeAhead(const uint8_t* data, size_t size, ItemDecoder& decoder,
                 Deliver& deliver) {
  struct Batch {
    std::vector<Item> items;
    size_t count = 0;
    bool last = false;
  };
  std::array<Batch, kDecodeAheadBatches> batches;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Batch*> free_batches;  // for the decoder to fill
  std::deque<Batch*> full_batches;  // for the caller to deliver
  bool stop = false;
  std::exception_ptr failure;
  for (Batch& batch : batches) {
    batch.items.resize(kDecodeAheadBatchSize);
    free_batches.push_back(&batch);
  }

  auto produce = [&] {
    try {
      BlockStream blocks(data, size);
      BlockView block;
      bool more = true;
      while (more) {
        Batch* batch;
        {
          std::unique_lock<std::mutex> lock(mutex);
          changed.wait(lock, [&] { return stop || !free_batches.empty(); });
          if (stop) return;
          batch = free_batches.front();
          free_batches.pop_front();
        }
        batch->count = 0;
        while (batch->count < batch->items.size() &&
               (more = blocks.Next(block))) {
          if (decoder.Decode(block, batch->items[batch->count])) {
            ++batch->count;
          }
        }
        batch->last = !more;
        {
          std::lock_guard<std::mutex> lock(mutex);
          full_batches.push_back(batch);
        }
        changed.notify_all();
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex);
      failure = std::current_exception();
      stop = true;  // the caller delivers what is full, then stops
    }
    changed.notify_all();
  };

  std::thread producer;
  try {
    producer = std::thread(produce);
  } catch (const std::system_error&) {
    return false;
  }
  auto finish = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    changed.notify_all();
    producer.join();
  };
  try {
    for (bool last = false; !last;) {
      Batch* batch;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop || !full_batches.empty(); });
        if (full_batches.empty()) break;  // the decoder failed
        batch = full_batches.front();
        full_batches.pop_front();
      }
      for (size_t i = 0; i < batch->count; ++i) deliver(batch->items[i]);
      last = batch->last;
      {
        std::lock_guard<std::mutex> lock(mutex);
        free_batches.push_back(batch);
      }
      changed.notify_all();
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  if (failure) std::rethrow_exception(failure);
  return true;
}

struct GlossaryReader::State {
  std::string name;
  ByteStream data;  // the decompressed block stream, held once
  GlossaryInfo info;
  ReadReport report;
  // Warnings of the container and the metadata, the first of every
  // report; ForEach adds those of the entries.
  std::vector<std::string> opening_warnings;
  uint64_t opening_undecodable = 0;
  uint64_t opening_malformed = 0;
  std::unique_ptr<TextDecoders> decoders;
  ReadOptions options;
};

GlossaryReader::GlossaryReader(const std::string& path,
                               const ReadOptions& options)
    : state_(std::make_unique<State>()) {
  state_->name = path;
  ByteStream file;
  file.LoadFromFile(path);
  Open(file, options);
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
  Open(file, options);
}

GlossaryReader::~GlossaryReader() = default;

void GlossaryReader::Open(ByteStream& file, const ReadOptions& options) {
  State& state = *state_;
  state.options = options;
  ReadReport& report = state.report;
  DecodeBglContainer(file, state.name, state.data, report);
  file.Release();  // only the decompressed data are needed from here on

  // The first pass: metadata only.
  MetadataReader metadata;
  BlockStream blocks(state.data.Data(), static_cast<size_t>(state.data.Size()));
  BlockView block;
  while (blocks.Next(block)) {
    if (!metadata.Add(block)) ++state.opening_malformed;
  }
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
  const uint8_t* data = state.data.Data();
  const size_t size = static_cast<size_t>(state.data.Size());
  ItemDecoder decoder(*state.decoders);
  auto deliver = [&](const Item& item) {
    if (item.is_resource) {
      if (on_resource) on_resource(item.resource);
    } else if (on_entry) {
      on_entry(item.entry);
    }
  };
  const bool ahead = state.options.decode_thread == DecodeThread::kAlways ||
                     (state.options.decode_thread == DecodeThread::kAuto &&
                      size >= kDecodeAheadFrom);
  if (!ahead || !DecodeAhead(data, size, decoder, deliver)) {
    BlockStream blocks(data, size);
    BlockView block;
    Item item;
    while (blocks.Next(block)) {
      if (decoder.Decode(block, item)) deliver(item);
    }
  }

  const ItemCounts& counts = decoder.Counts();
  report.entries = counts.entries;
  report.entries_by_type = counts.entries_by_type;
  report.alternates = counts.alternates;
  report.resources = counts.resources;
  report.unknown_blocks = counts.unknown_blocks;
  report.malformed_entries = counts.malformed_entries;
  report.malformed_blocks = state.opening_malformed + counts.malformed_blocks;
  const uint64_t undecodable = counts.undecodable;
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
