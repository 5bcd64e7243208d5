#include "writers/dsl_writer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <future>
#include <mutex>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <string_view>
#include <system_error>
#include <thread>

#include "glossary/encodings.h"
#include "writers/dsl_markup.h"
#include "writers/output_rule.h"
#include "writers/stardict_order.h"
#include "writers/writer_warnings.h"

namespace glossmill {
namespace {

// Cards are written in batches of this many senses (some hundreds of
// KiB), a card of more spreading over several.
constexpr uint32_t kBatchSenses = 4096;

// Writes `text` in UTF-16LE at `to`, which has room for 2 * text.size()
// bytes, and returns where it ends; a byte that starts no UTF-8 sequence
// becomes U+FFFD. A loop over the code points: the pieces are short, and
// a conversion call per piece would cost more than the conversion.
char* WriteUtf16Le(std::string_view text, char* to) {
  auto put = [&to](uint32_t unit) {
    *to++ = static_cast<char>(unit & 0xFF);
    *to++ = static_cast<char>(unit >> 8);
  };
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  for (size_t at = 0; at < size;) {
    // ASCII, most of a card, sixteen or eight bytes at a time.
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    if (at + 16 <= size) {
      const __m128i bytes16 =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      if (_mm_movemask_epi8(bytes16) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                         _mm_unpacklo_epi8(bytes16, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16),
                         _mm_unpackhi_epi8(bytes16, zero));
        to += 32;
        at += 16;
        continue;
      }
    } else if (size >= 16) {
      // The last bytes, in the sixteen that end the text: when all are
      // ASCII, those before `at` among them were written two bytes each
      // just before `to`, and are written again the same.
      const __m128i bytes16 =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + size - 16));
      if (_mm_movemask_epi8(bytes16) == 0) {
        char* const piece = to - 2 * (at - (size - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(piece),
                         _mm_unpacklo_epi8(bytes16, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(piece + 16),
                         _mm_unpackhi_epi8(bytes16, zero));
        return piece + 32;
      }
    }
#endif
    if (at + 8 <= size) {
      uint64_t word;
      std::memcpy(&word, bytes + at, 8);
      if ((word & 0x8080808080808080ull) == 0) {
#ifdef __SSE2__
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(to),
            _mm_unpacklo_epi8(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + at)),
                zero));
#else
        for (int i = 0; i < 8; ++i) {
          to[2 * i] = static_cast<char>(bytes[at + i]);
          to[2 * i + 1] = 0;
        }
#endif
        to += 16;
        at += 8;
        continue;
      }
    }
#ifdef __SSE2__
    if (size >= 8 && at + 8 > size) {
      // The last bytes, in the eight that end the text, as above.
      uint64_t word;
      std::memcpy(&word, bytes + size - 8, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        char* const piece = to - 2 * (at - (size - 8));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(piece),
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(
                                  bytes + size - 8)),
                              zero));
        return piece + 16;
      }
    }
#endif
    const unsigned char lead = bytes[at];
    if (lead < 0x80) {
      put(lead);
      ++at;
      continue;
    }
    const size_t length = glossary::Utf8SequenceLength(text, at);
    uint32_t code_point;
    switch (length) {
      case 2:
        code_point = ((lead & 0x1Fu) << 6) | (bytes[at + 1] & 0x3Fu);
        break;
      case 3:
        code_point = ((lead & 0x0Fu) << 12) | ((bytes[at + 1] & 0x3Fu) << 6) |
                     (bytes[at + 2] & 0x3Fu);
        break;
      case 4:
        code_point = ((lead & 0x07u) << 18) | ((bytes[at + 1] & 0x3Fu) << 12) |
                     ((bytes[at + 2] & 0x3Fu) << 6) | (bytes[at + 3] & 0x3Fu);
        break;
      default:
        code_point = 0xFFFD;
    }
    at += length == 0 ? 1 : length;
    if (code_point >= 0x10000) {
      code_point -= 0x10000;
      put(0xD800 | (code_point >> 10));
      put(0xDC00 | (code_point & 0x3FF));
    } else {
      put(code_point);
    }
  }
  return to;
}

// Writes `number` in decimal digits at `out`; returns where they end.
char* Digits(uint32_t number, char* out) {
  char digits[10];
  char* const end = digits + sizeof digits;
  char* at = end;
  do {
    *--at = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  std::memcpy(out, at, static_cast<size_t>(end - at));
  return out + (end - at);
}

}  // namespace

// Values laid out by group (GroupInOrder): those of group g are
// values[starts[g]] up to values[starts[g + 1]].
struct Grouped {
  LargeVector<uint32_t> starts;
  LargeVector<uint32_t> values;
};

// UTF-16LE text put together in a block that grows as needed, kept from
// batch to batch (so that it soon stops growing) and in huge pages (so
// that growing costs few page faults).
class Utf16Text {
 public:
  Utf16Text() = default;
  ~Utf16Text() { FreeLarge(data_); }
  Utf16Text(const Utf16Text&) = delete;
  Utf16Text& operator=(const Utf16Text&) = delete;

  void Clear() { size_ = 0; }
  std::string_view View() const { return std::string_view(data_, size_); }

  // Appends `text` (UTF-8) in UTF-16LE.
  void Text(std::string_view text) {
    size_ =
        static_cast<size_t>(WriteUtf16Le(text, Room(2 * text.size())) - data_);
  }

 private:
  char* Room(size_t size) {
    if (capacity_ - size_ < size) Grow(size);
    return data_ + size_;
  }
  void Grow(size_t size) {
    const size_t capacity =
        std::max({capacity_ * 2, size_ + size, size_t{1} << 20});
    char* grown = static_cast<char*>(AllocateLarge(capacity));
    if (size_ != 0) std::memcpy(grown, data_, size_);
    FreeLarge(data_);
    data_ = grown;
    capacity_ = capacity;
  }

  char* data_ = nullptr;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

// Batches 0 .. count - 1 put together (each into a Utf16Text) by the
// threads that take part, and written in order by the one that calls Run.
// A few batches are held at most: a thread waits before putting together
// one that would be too far ahead of the writing.
class BatchRing {
 public:
  explicit BatchRing(size_t count) : count_(count) {}

  // Puts batches together until none is left, then writes the rest.
  // Throws what putting together or writing one threw, or what Help
  // failed with on another thread.
  template <typename PutTogether, typename Write>
  void Run(const PutTogether& put_together, const Write& write) {
    for (size_t b; (b = next_++) < count_;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        while (b >= written_ + kSlots) WriteOrWait(lock, write);
      }
      put_together(b, slots_[b % kSlots].text);
      MarkReady(b);
      std::unique_lock<std::mutex> lock(mutex_);
      while (WriteReady(lock, write)) {
      }
    }
    std::unique_lock<std::mutex> lock(mutex_);
    while (written_ < count_) WriteOrWait(lock, write);
  }

  // Puts batches together beside Run, until none is left or Stop.
  template <typename PutTogether>
  void Help(const PutTogether& put_together) {
    try {
      for (size_t b; (b = next_++) < count_;) {
        {
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait(lock,
                        [&] { return b < written_ + kSlots || stopping_; });
          if (stopping_) return;
        }
        put_together(b, slots_[b % kSlots].text);
        MarkReady(b);
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      failure_ = std::current_exception();
      changed_.notify_all();
    }
  }

  // Makes the other threads return (after the batch they are putting
  // together).
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }

 private:
  static constexpr size_t kSlots = 4;
  struct Slot {
    Utf16Text text;
    bool ready = false;
  };

  void MarkReady(size_t b) {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_[b % kSlots].ready = true;
    changed_.notify_all();
  }
  // Writes the next batch if it is ready; false when it is not.
  template <typename Write>
  bool WriteReady(std::unique_lock<std::mutex>& lock, const Write& write) {
    if (failure_) std::rethrow_exception(failure_);
    if (written_ == count_) return false;
    Slot& slot = slots_[written_ % kSlots];
    if (!slot.ready) return false;
    lock.unlock();
    write(slot.text);
    lock.lock();
    slot.ready = false;
    ++written_;
    changed_.notify_all();
    return true;
  }
  template <typename Write>
  void WriteOrWait(std::unique_lock<std::mutex>& lock, const Write& write) {
    if (!WriteReady(lock, write)) changed_.wait(lock);
  }

  const size_t count_;
  std::atomic<size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  Slot slots_[kSlots];
  size_t written_ = 0;
  bool stopping_ = false;
  std::exception_ptr failure_;
};

namespace {

// `text` made valid UTF-8: itself when it is (most texts), else a copy
// with U+FFFD in `storage`.
std::string_view Valid(std::string_view text, std::string& storage) {
  if (ValidUtf8Prefix(text) == text.size()) return text;
  storage = ValidUtf8(text);
  return storage;
}

// A header value: one line, no double quote (it would end the value).
std::string HeaderValue(std::string_view text) {
  std::string value;
  for (char c : ValidUtf8(text)) {
    if (c == '\n' || c == '\r' || c == '\t') {
      value += ' ';
    } else if (c == '"') {
      value += '\'';
    } else {
      value += c;
    }
  }
  return value;
}

// Body lines for the fields the reader split off: displayed headword,
// transcription and part of speech on one line; "" when none.
std::string FieldsLine(const glossary::Entry& entry) {
  auto one_line = [](std::string text) {  // NOLINT: a copy to change
    for (char& c : text) {
      if (c == '\n') c = ' ';
    }
    return text;
  };
  std::string line;
  if (!entry.title.empty()) {
    const std::string title = one_line(DslBody(entry.title));
    if (!title.empty()) line += "[b]" + title + "[/b]";
  }
  if (!entry.transcription.empty()) {
    const std::string transcription = one_line(DslBody(entry.transcription));
    if (!transcription.empty()) {
      if (!line.empty()) line += ' ';
      line += "[t]" + transcription + "[/t]";
    }
  }
  if (!entry.part_of_speech.empty()) {
    if (!line.empty()) line += ' ';
    line += "[p]" + DslText(entry.part_of_speech) + "[/p]";
  }
  return line;
}

// Appends `entry`'s body lines as its card holds them (each TAB, line,
// CR LF) to `out`; nothing when it has no body (AppendHeadwordBody then
// stands in). `slow` and `storage` are reused from entry to entry.
void AppendBody(const glossary::Entry& entry, ByteBuffer& out,
                std::string& slow, std::string& storage) {
  const std::string_view definition = entry.definition;
  if (entry.title.empty() && entry.transcription.empty() &&
      entry.part_of_speech.empty()) {
    // Most bodies are a line of plain text, written straight in.
    char* const room = out.Room(PlainDslCardLineRoom(definition.size()));
    char* const end = WritePlainDslCardLine(definition, room);
    if (end != nullptr) {
      out.Took(end);
      return;
    }
  }
  slow.clear();
  const std::string fields = FieldsLine(entry);
  if (!fields.empty()) {
    slow += '\t';
    slow += fields;
    slow += "\r\n";
  }
  AppendDslCardLines(Valid(definition, storage), slow);
  out.Append(slow);
}

// The body of an entry without one, which a card needs: its headword
// `shown`, as text.
void AppendHeadwordBody(std::string_view shown, ByteBuffer& out) {
  std::string text = ValidUtf8(shown);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return;  // no headword: no card either
  const size_t last = text.find_last_not_of(' ');
  out.Append("\t");
  out.Append(DslText(std::string_view(text).substr(begin, last - begin + 1)));
  out.Append("\r\n");
}

// The headword `entry`'s card shows: its own, or where that makes no
// headword line, its first alternate that does (an entry with none has no
// card), as MakeLines picks it while it makes the lines.
std::string_view ShownHeadword(const glossary::Entry& entry,
                               std::string& storage) {
  if (!DslHeadword(Valid(entry.term, storage)).empty()) return entry.term;
  for (const std::string& alternate : entry.alternates) {
    if (!DslHeadword(Valid(alternate, storage)).empty()) return alternate;
  }
  return entry.term;
}

// Items 0 .. count - 1 laid out by group (of `groups`), each group's in
// the order they came: a counting sort. An item whose group is
// KeyTable::kNone is left out.
template <typename GroupOf, typename ValueOf>
Grouped GroupInOrder(uint32_t groups, size_t count, const GroupOf& group_of,
                     const ValueOf& value_of) {
  Grouped grouped;
  grouped.starts.assign(size_t{groups} + 1, 0);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t group = group_of(i);
    if (group != KeyTable::kNone) ++grouped.starts[group];
  }
  uint32_t total = 0;
  for (uint32_t& start : grouped.starts) {
    const uint32_t size = start;
    start = total;
    total += size;
  }
  grouped.values.resize(total);
  LargeVector<uint32_t> next(grouped.starts.begin(), grouped.starts.end() - 1);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t group = group_of(i);
    if (group != KeyTable::kNone) grouped.values[next[group]++] = value_of(i);
  }
  return grouped;
}

}  // namespace

DslWriter::DslWriter(const OutputPlace& place)
    : place_(place),
      out_(CheckedOutputPath(place, ".dsl", ".dsl.files")),
      beside_(place.dir.empty() ? "." : place.dir, "", FolderLink::kFollowed),
      files_(OutputPath(place, ".dsl.files")) {
  // Room for the records of a million entries, so that they are not
  // copied as they grow: address space only, as the arrays are large ones
  // (their pages are used as they are written).
  constexpr size_t kEntries = size_t{1} << 20;
  senses_.reserve(kEntries);
  sense_cards_.reserve(kEntries);
  keys_.Reserve(kEntries, 16 * kEntries);
  key_cards_.reserve(kEntries);
  key_owners_.reserve(kEntries);
  card_keys_.reserve(kEntries / 2);
  alternate_keys_.reserve(kEntries / 2);
  worker_ = std::thread([this] { Work(); });
}

DslWriter::~DslWriter() { StopWork(); }

void DslWriter::StopWork() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

bool DslWriter::ReadsAgainFrom(const glossary::GlossaryReader& reader) {
  if (entries_added_) return false;
  reader_ = &reader;
  return true;
}

void DslWriter::Begin(const glossary::GlossaryInfo& info) {
  // The icons and the about file are saved at Finish, after the attached
  // files, so that they never take an attached file's name.
  info_ = info;
}

void DslWriter::Add(const glossary::Entry& entry) {
  entries_added_ = true;
  AddEntry(entry);
  if (entry_batch_.entries.size() == kBatchEntries) HandEntries();
}

void DslWriter::HandEntries() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !handed_full_ || failure_; });
  if (failure_) std::rethrow_exception(failure_);
  std::swap(handed_, entry_batch_);
  handed_full_ = true;
  changed_.notify_all();
  lock.unlock();
  entry_batch_.bytes.Clear();
  entry_batch_.ends.clear();
  entry_batch_.entries.clear();
}

void DslWriter::Work() {
  EntryBatch working;
  LineBatch lines;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return handed_full_ || stopping_; });
      if (!handed_full_) return;
      std::swap(working, handed_);
      handed_full_ = false;
    }
    changed_.notify_all();
    try {
      MakeLines(working, lines);
      LookUp(working, lines);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      failure_ = std::current_exception();
      changed_.notify_all();
      return;
    }
  }
}

void DslWriter::LookUp(const EntryBatch& entries, const LineBatch& batch) {
  const std::string_view terms = entries.bytes.View();
  auto line = [&](size_t i) { return batch.View(terms, batch.lines[i]); };
  uint32_t card = KeyTable::kNone;  // of the last headword
  keys_.InternEach(batch.lines.size(), line,
                   [&](size_t i, uint32_t key, bool added) {
                     if (batch.lines[i].alternate) {
                       AddAlternate(key, added, card);
                       return;
                     }
                     card = CardOf(key, added);
                     sense_cards_.push_back(card);
                   });
}

uint32_t DslWriter::CardOf(uint32_t key, bool added) {
  if (added) {
    key_cards_.push_back(KeyTable::kNone);
    key_owners_.push_back(KeyTable::kNone);
  }
  uint32_t& card = key_cards_[key];
  if (card == KeyTable::kNone) {
    card = static_cast<uint32_t>(card_keys_.size());
    card_keys_.push_back(key);
  } else {
    ++merged_;
  }
  return card;
}

void DslWriter::AddAlternate(uint32_t key, bool added, uint32_t card) {
  if (added) {
    key_cards_.push_back(KeyTable::kNone);
    key_owners_.push_back(card);
    alternate_keys_.push_back(key);
    return;
  }
  uint32_t& owner = key_owners_[key];
  if (owner == card) return;  // a line of this card already
  if (owner != KeyTable::kNone || key_cards_[key] != KeyTable::kNone) {
    ++alternates_left_out_;  // another card's line or headword
    return;
  }
  owner = card;
  alternate_keys_.push_back(key);
}

void DslWriter::AddEntry(const glossary::Entry& entry) {
  uint32_t sense;
  if (reader_ != nullptr) {
    // The body is read again by Finish.
    sense = static_cast<uint32_t>(entry.offset);
  } else {
    // The body lines as the card holds them, each indented and ended (a
    // number, when the card has several senses, goes after the first
    // TAB), after their size. (An entry that makes no headword line has
    // no card, and its body is left unread.)
    const size_t at = stored_.Size();
    if (at > UINT32_MAX - 4) throw std::bad_alloc();
    stored_.Append(std::string_view("\0\0\0\0", 4));
    AppendBody(entry, stored_, slow_lines_, storage_);
    if (stored_.Size() == at + 4) {
      AppendHeadwordBody(ShownHeadword(entry, storage_), stored_);
    }
    const uint32_t size = static_cast<uint32_t>(stored_.Size() - at - 4);
    std::memcpy(stored_.data() + at, &size, 4);
    sense = static_cast<uint32_t>(at);
  }
  // The terms as they are: the writer's thread makes the lines.
  EntryBatch& batch = entry_batch_;
  auto put = [&batch](std::string_view term) {
    batch.bytes.Append(term);
    batch.ends.push_back(static_cast<uint32_t>(batch.bytes.Size()));
  };
  put(entry.term);
  for (const std::string& alternate : entry.alternates) put(alternate);
  // Written in place: an item put together first and copied whole waits
  // for its two halves to be stored.
  EntryBatch::Item& item = batch.entries.emplace_back();
  item.sense = sense;
  item.terms = static_cast<uint32_t>(1 + entry.alternates.size());
}

void DslWriter::MakeLines(const EntryBatch& batch, LineBatch& lines) {
  lines.bytes.Clear();
  lines.lines.clear();
  const std::string_view bytes = batch.bytes.View();
  ByteBuffer& escaped = lines.bytes;
  // The line of a term: the term itself where it is one as it stands
  // (most are), else written into escaped.
  using Line = LineBatch::Line;
  auto make_line = [&](std::string_view term, bool alternate) {
    if (IsPlainDslHeadword(term)) {
      return Line{static_cast<uint32_t>(term.data() - bytes.data()),
                  static_cast<uint32_t>(term.size()), alternate, false};
    }
    const std::string_view valid = Valid(term, line_storage_);
    const size_t at = escaped.Size();
    escaped.Took(WriteDslHeadword(valid, escaped.Room(2 * valid.size())));
    return Line{static_cast<uint32_t>(at),
                static_cast<uint32_t>(escaped.Size() - at), alternate, true};
  };
  size_t term = 0;  // the entry's first, in batch.ends
  for (const EntryBatch::Item& item : batch.entries) {
    auto term_text = [&](size_t i) {
      const size_t begin = term + i == 0 ? 0 : batch.ends[term + i - 1];
      return bytes.substr(begin, batch.ends[term + i] - begin);
    };
    const size_t count = item.terms;
    Line headword = make_line(term_text(0), false);
    size_t alternates_from = 1;
    if (headword.size == 0) {
      // No headword left: the first alternate that makes one stands in
      // (as ShownHeadword tells).
      for (; alternates_from < count && headword.size == 0; ++alternates_from) {
        headword = make_line(term_text(alternates_from), false);
      }
      if (headword.size == 0) {
        ++skipped_;
        term += count;
        continue;
      }
    }
    lines.lines.push_back(headword);
    senses_.push_back(item.sense);
    for (size_t i = alternates_from; i < count; ++i) {
      const Line line = make_line(term_text(i), true);
      // (Views taken after the line: making it may move escaped.)
      if (line.size == 0 ||
          lines.View(bytes, line) == lines.View(bytes, headword)) {
        if (line.escaped) escaped.CutTo(line.begin);
        continue;
      }
      lines.lines.push_back(line);
    }
    term += count;
  }
}

void DslWriter::AddResource(const glossary::Resource& resource) {
  files_.Save(resource.name, resource.bytes);
}

void DslWriter::WriteCards(uint32_t first, uint32_t last, uint32_t card,
                           const Grouped& senses, const Grouped& alternates,
                           CardWork& work, Utf16Text& out) const {
  const LargeVector<uint32_t>& grouped = senses.values;
  const LargeVector<uint32_t>& sense_starts = senses.starts;
  // The cards are put together in UTF-8, then converted at once: long
  // runs convert faster than a piece at a time.
  ByteBuffer& text = work.text;
  text.Clear();
  // The body some senses ahead is asked for along with each: bodies lie
  // anywhere in memory, and reading each in turn would wait for most.
  // (Ahead of the batch's end too: the next batch's first bodies.)
  constexpr uint32_t kAhead = 48;
  const uint32_t senses_end = static_cast<uint32_t>(grouped.size());
  auto line = [&text](std::string_view bytes) {
    text.Append(bytes);
    text.Append("\r\n");
  };
  for (uint32_t at = first; at < last; ++at) {
    const uint32_t from = sense_starts[card];
    const uint32_t to = sense_starts[card + 1];
    if (at == from) {
      // The card's first sense: its headword and alternate lines first.
      line(keys_.Key(card_keys_[card]));
      for (uint32_t alternate = alternates.starts[card];
           alternate < alternates.starts[card + 1]; ++alternate) {
        line(keys_.Key(alternates.values[alternate]));
      }
    }
    if (at + kAhead < senses_end) {
      if (reader_ != nullptr) {
        work.definitions->Prefetch(grouped[at + kAhead]);
      } else {
        __builtin_prefetch(stored_.data() + grouped[at + kAhead]);
      }
    }
    const bool numbered = to - from > 1;
    if (numbered) {
      // "\t[b]N.[/b] ": the space is the body's first TAB, replaced.
      char prefix[32] = "\t[b]";
      char* const end = Digits(at - from + 1, prefix + 4);
      std::memcpy(end, ".[/b]", 5);
      text.Append(
          std::string_view(prefix, static_cast<size_t>(end + 5 - prefix)));
    }
    const size_t body_at = text.Size();
    const uint32_t sense = grouped[at];
    if (reader_ == nullptr) {
      uint32_t size;
      std::memcpy(&size, stored_.data() + sense, 4);
      text.Append(std::string_view(stored_.data() + sense + 4, size));
    } else {
      glossary::Entry& entry = work.entry;
      work.definitions->ReadDefinition(sense, entry);
      AppendBody(entry, text, work.slow, work.storage);
      if (text.Size() == body_at) {
        work.definitions->Read(sense, entry);
        AppendHeadwordBody(ShownHeadword(entry, work.storage), text);
      }
    }
    if (numbered) text.data()[body_at] = ' ';
    if (at + 1 == to) {
      // The card's last sense: the blank line that ends it.
      text.Append("\r\n");
      ++card;
    }
  }
  out.Clear();
  out.Text(text.View());
}

std::string DslWriter::Finish() {
  HandEntries();
  StopWork();
  if (failure_) std::rethrow_exception(failure_);
  std::string header;
  const std::string title = HeaderValue(info_.title);
  header += "#NAME \"" + (title.empty() ? place_.stem : title) + "\"\r\n";
  // DSL takes language names; a glossary that names none is read as
  // English, the language Lingvo assumes too.
  const std::string source = HeaderValue(info_.source_language);
  const std::string target = HeaderValue(info_.target_language);
  header +=
      "#INDEX_LANGUAGE \"" + (source.empty() ? "English" : source) + "\"\r\n";
  header += "#CONTENTS_LANGUAGE \"" + (target.empty() ? "English" : target) +
            "\"\r\n\r\n";
  out_.Write("\xFF\xFE");  // byte-order mark: UTF-16LE
  {
    Utf16Text text;
    text.Text(header);
    out_.Write(text.View());
  }

  const uint32_t cards = static_cast<uint32_t>(card_keys_.size());
  // The alternate lines of each card, in the order they came: those that
  // became another card's headword after they were given are left out.
  // Grouped on a thread of their own (where one can be had), beside the
  // senses.
  auto group_alternates = [&] {
    Grouped grouped = GroupInOrder(
        cards, alternate_keys_.size(),
        [&](size_t i) {
          const uint32_t key = alternate_keys_[i];
          return key_cards_[key] == KeyTable::kNone ? key_owners_[key]
                                                    : KeyTable::kNone;
        },
        [&](size_t i) { return alternate_keys_[i]; });
    alternates_left_out_ += alternate_keys_.size() - grouped.values.size();
    LargeVector<uint32_t>().swap(alternate_keys_);
    LargeVector<uint32_t>().swap(key_owners_);
    LargeVector<uint32_t>().swap(key_cards_);
    return grouped;
  };
  std::future<Grouped> alternates_apart;
  try {
    alternates_apart = std::async(std::launch::async, group_alternates);
  } catch (const std::system_error&) {
    // No thread: grouped below.
  }

  // The senses grouped by card, in the order they came, so that the cards
  // read them in order instead of chasing them.
  const Grouped senses = GroupInOrder(
      cards, senses_.size(), [&](size_t i) { return sense_cards_[i]; },
      [&](size_t i) { return senses_[i]; });
  LargeVector<uint32_t>().swap(sense_cards_);
  LargeVector<uint32_t>().swap(senses_);
  const Grouped alternates =
      alternates_apart.valid() ? alternates_apart.get() : group_alternates();
  const LargeVector<uint32_t>& sense_starts = senses.starts;

  // The cards in batches of kBatchSenses senses, put together in UTF-16
  // side by side on two threads and written in order by this one. A card
  // of more senses spreads over several batches, so that no batch needs
  // much memory (a headword may have tens of thousands of entries).
  const uint32_t total_senses = static_cast<uint32_t>(senses.values.size());
  const size_t batches =
      (size_t{total_senses} + kBatchSenses - 1) / kBatchSenses;
  // The card each batch begins in.
  std::vector<uint32_t> batch_cards;
  batch_cards.reserve(batches);
  for (uint32_t card = 0, first = 0; first < total_senses;
       first += kBatchSenses) {
    while (sense_starts[card + 1] <= first) ++card;
    batch_cards.push_back(card);
  }
  BatchRing ring(batches);
  CardWork works[2];
  for (CardWork& work : works) {
    if (reader_ != nullptr) work.definitions = reader_->Definitions();
  }
  auto put_together = [&](CardWork* work) {
    return [&, work](size_t b, Utf16Text& text) {
      const uint32_t first = static_cast<uint32_t>(b) * kBatchSenses;
      WriteCards(first, std::min(first + kBatchSenses, total_senses),
                 batch_cards[b], senses, alternates, *work, text);
    };
  };
  std::thread second;
  if (std::thread::hardware_concurrency() > 1 && batches > 1) {
    second = std::thread([&] { ring.Help(put_together(&works[1])); });
  }
  try {
    ring.Run(put_together(&works[0]),
             [&](const Utf16Text& text) { out_.Write(text.View()); });
  } catch (...) {
    ring.Stop();
    if (second.joinable()) second.join();
    throw;
  }
  if (second.joinable()) second.join();
  SaveInfoFiles(info_, beside_, place_.stem + ".ico", files_,
                place_.stem + ".dsl.files/");
  info_.icons.clear();
  info_.about.clear();
  out_.Commit();
  beside_.Keep();
  files_.Keep();
  return out_.path();
}

std::vector<std::string> DslWriter::Warnings() const {
  std::vector<std::string> warnings;
  if (skipped_ > 0) {
    warnings.push_back(EntriesWithoutHeadword(skipped_, place_.stem + ".dsl"));
  }
  AppendFolderWarnings(warnings, {&beside_, &files_});
  return warnings;
}

}  // namespace glossmill
