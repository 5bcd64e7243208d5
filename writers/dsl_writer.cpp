#include "writers/dsl_writer.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <string_view>
#include <thread>

#include "glossary/encodings.h"
#include "writers/dsl_markup.h"
#include "writers/stardict_order.h"

namespace glossmill {
namespace {

// Appends `text` in UTF-16LE; a byte that starts no UTF-8 sequence
// becomes U+FFFD. A loop over the code points: a card is short, and a
// conversion call per card would cost more than the conversion.
void AppendUtf16Le(std::string_view text, std::string& out) {
  const size_t start = out.size();
  // Every UTF-8 byte makes at most two bytes of UTF-16.
  out.resize(start + text.size() * 2);
  char* to = out.data() + start;
  auto put = [&to](uint32_t unit) {
    *to++ = static_cast<char>(unit & 0xFF);
    *to++ = static_cast<char>(unit >> 8);
  };
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t at = 0; at < text.size();) {
    // ASCII, most of a card, sixteen or eight bytes at a time.
#ifdef __SSE2__
    if (at + 16 <= text.size()) {
      const __m128i bytes16 =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      if (_mm_movemask_epi8(bytes16) == 0) {
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                         _mm_unpacklo_epi8(bytes16, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16),
                         _mm_unpackhi_epi8(bytes16, zero));
        to += 32;
        at += 16;
        continue;
      }
    }
#endif
    if (at + 8 <= text.size()) {
      uint64_t word;
      std::memcpy(&word, bytes + at, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        for (int i = 0; i < 8; ++i) {
          to[2 * i] = static_cast<char>(bytes[at + i]);
          to[2 * i + 1] = 0;
        }
        to += 16;
        at += 8;
        continue;
      }
    }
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
  out.resize(to - out.data());
}

// Converts the cards, handed over in batches of UTF-8, to UTF-16LE and
// writes them to `out` on a thread of its own, so that converting and
// writing one batch go on while the next is put together. The batches'
// buffers go back and forth, so none is allocated after the first few.
class Utf16Converter {
 public:
  // Batches of about this many bytes are handed over.
  static constexpr size_t kBatchSize = 1 << 20;

  // The converter is the only user of `out` until Finish returns.
  explicit Utf16Converter(OutputFile& out)
      : out_(out), thread_([this] { Run(); }) {}
  // Stops the thread once it has converted what it was handed.
  ~Utf16Converter() {
    if (thread_.joinable()) Finish(false);
  }
  Utf16Converter(const Utf16Converter&) = delete;
  Utf16Converter& operator=(const Utf16Converter&) = delete;

  // Hands `batch` over (it comes back empty, with an earlier batch's
  // room). Throws what converting or writing an earlier batch failed with.
  void Hand(std::string& batch) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !full_ || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    pending_.swap(batch);
    batch.clear();
    full_ = true;
    changed_.notify_all();
  }

  // Waits until every batch is written; throws as Hand does.
  void Finish() { Finish(true); }

 private:
  void Finish(bool rethrow) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
    if (rethrow && failure_) std::rethrow_exception(failure_);
  }

  void Run() {
    std::string working;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return full_ || done_; });
        if (!full_) return;
        working.swap(pending_);
        full_ = false;
      }
      changed_.notify_all();
      try {
        AppendUtf16Le(working, out_.Buffer());
        out_.FlushIfFull();
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = std::current_exception();
        changed_.notify_all();
        return;
      }
      working.clear();
    }
  }

  OutputFile& out_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string pending_;  // the batch handed over, when full_
  bool full_ = false;
  bool done_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: started once the rest is set
};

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
  auto one_line = [](std::string text) {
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

// Open addressing over 64-bit hashes of lines, to tell which alternate
// lines earlier cards already hold. 0 marks an empty slot.
class LineHashSet {
 public:
  // Adds `hash`; false when it was there.
  bool Insert(uint64_t hash) {
    if (hash == 0) hash = 1;
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      if (slots_[at] == hash) return false;
      if (slots_[at] == 0) {
        slots_[at] = hash;
        ++count_;
        return true;
      }
    }
  }

 private:
  void Grow() {
    std::vector<uint64_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
    count_ = 0;
    for (uint64_t hash : old) {
      if (hash != 0) Insert(hash);
    }
  }

  std::vector<uint64_t> slots_;
  size_t count_ = 0;
};

uint64_t LineHash(std::string_view line) {
  // FNV-1a: cheap and well spread for short lines.
  uint64_t hash = 1469598103934665603ull;
  for (char c : line) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  return hash;
}

template <typename OnLine>
void ForEachLine(std::string_view text, const OnLine& on_line) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    on_line(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

DslWriter::DslWriter(const OutputPlace& place)
    : place_(place),
      out_(OutputPath(place, ".dsl")),
      beside_(place.dir.empty() ? "." : place.dir),
      files_(OutputPath(place, ".dsl.files")),
      spool_(place.dir) {}

DslWriter::~DslWriter() = default;

void DslWriter::Begin(const glossary::GlossaryInfo& info) {
  info_ = info;
  info_.icons.clear();
  info_.about.clear();
  SaveInfoFiles(info, beside_, place_.stem + ".ico", files_,
                place_.stem + ".dsl.files/");
}

void DslWriter::Add(const glossary::Entry& entry) {
  const std::string* shown = &entry.term;
  std::string storage;
  std::string headword = DslHeadword(Valid(entry.term, storage));
  size_t alternates_from = 0;
  if (headword.empty()) {
    // No headword left: the first alternate that makes one stands in.
    for (; alternates_from < entry.alternates.size(); ++alternates_from) {
      shown = &entry.alternates[alternates_from];
      headword = DslHeadword(Valid(*shown, storage));
      if (!headword.empty()) break;
    }
    if (headword.empty()) {
      ++skipped_;
      return;
    }
    ++alternates_from;
  }
  std::string& alternates = alternates_;
  alternates.clear();
  for (size_t i = alternates_from; i < entry.alternates.size(); ++i) {
    const std::string line = DslHeadword(Valid(entry.alternates[i], storage));
    if (line.empty() || line == headword) continue;
    if (!alternates.empty()) alternates += '\n';
    alternates += line;
  }
  // The body lines as the card holds them, each indented and ended; a
  // number, when the card has several senses, goes after the first TAB.
  std::string& lines = lines_;
  lines.clear();
  const std::string fields = FieldsLine(entry);
  if (!fields.empty()) {
    lines += '\t';
    lines += fields;
    lines += "\r\n";
  }
  AppendDslCardLines(Valid(entry.definition, storage), lines);
  if (lines.empty()) {
    // No definition: the headword stands as the body, which a card needs.
    std::string text = ValidUtf8(*shown);
    for (char& c : text) {
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    const size_t begin = text.find_first_not_of(' ');
    const size_t end = text.find_last_not_of(' ');
    lines += '\t';
    lines += DslText(std::string_view(text).substr(begin, end - begin + 1));
    lines += "\r\n";
  }

  const uint64_t at = spool_.Append(alternates);
  spool_.Append(lines);
  senses_.push_back(Sense{at, static_cast<uint32_t>(alternates.size()),
                          static_cast<uint32_t>(lines.size())});
  headwords_ += headword;
  headword_ends_.push_back(static_cast<uint32_t>(headwords_.size()));
}

void DslWriter::AddResource(const glossary::Resource& resource) {
  files_.Save(resource.name, resource.bytes);
}

std::string DslWriter::Finish() {
  std::string& out = out_.Buffer();
  out += "\xFF\xFE";  // byte-order mark: UTF-16LE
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
  AppendUtf16Le(header, out);

  // The senses grouped by card, cards in the order their headwords first
  // came, senses in theirs: a counting sort, so that what follows reads
  // them in order instead of chasing them through memory.
  // Each sense's card: its headword's number, in the order headwords
  // first came. Looked up all at once, so that the table's memory is asked
  // for ahead.
  std::vector<uint32_t> sense_cards(senses_.size());
  std::vector<uint32_t> start;  // first senses per card, then where each
                                // card starts
  const std::string_view headwords(headwords_);
  // Sized for every headword at once, so that the table never grows (each
  // growth places every card's headword again).
  cards_.Reserve(senses_.size(), headwords_.size());
  cards_.ReserveSlots(senses_.size());
  cards_.InternEach(
      senses_.size(),
      [&](size_t i) {
        const uint32_t begin = i == 0 ? 0 : headword_ends_[i - 1];
        return headwords.substr(begin, headword_ends_[i] - begin);
      },
      [&](size_t i, uint32_t card, bool added) {
        sense_cards[i] = card;
        if (added) {
          start.push_back(1);
        } else {
          ++start[card];
          ++merged_;
        }
      });
  std::string().swap(headwords_);
  std::vector<uint32_t>().swap(headword_ends_);

  uint32_t total = 0;
  for (uint32_t& count : start) {
    const uint32_t senses = count;
    count = total;
    total += senses;
  }
  start.push_back(total);
  std::vector<Sense> grouped(senses_.size());
  for (size_t i = 0; i < senses_.size(); ++i) {
    grouped[start[sense_cards[i]]++] = senses_[i];
  }
  std::vector<Sense>().swap(senses_);
  std::vector<uint32_t>().swap(sense_cards);
  // start[card] is now where the next card starts.
  const char* spool = spool_.Read(0, spool_.Size()).data();

  LineHashSet written_alternates;
  std::vector<std::string_view> card_alternates;
  // The cards in UTF-8, a batch of them at a time, for the converter.
  std::string card;
  Utf16Converter converter(out_);
  uint32_t from = 0;
  uint32_t prefetched = 0;
  for (uint32_t id = 0; id < cards_.size(); ++id) {
    const uint32_t to = start[id];
    // Cards start in spool order, and their senses follow their start.
    spool_.Release(grouped[from].spool_at);
    // The pieces of the senses a few dozen ahead, on their way into the
    // cache meanwhile: they lie anywhere in the spool.
    for (const uint32_t end = std::min<uint32_t>(to + 32, total);
         prefetched < end; ++prefetched) {
      const char* piece = spool + grouped[prefetched].spool_at;
      __builtin_prefetch(piece);
      __builtin_prefetch(piece + 64);
    }
    card += cards_.Key(id);
    card += "\r\n";
    // Alternate lines of every sense, each once, none another card's
    // headword or a line of an earlier card.
    card_alternates.clear();
    for (uint32_t at = from; at < to; ++at) {
      const Sense& s = grouped[at];
      if (s.alternates_size == 0) continue;
      ForEachLine(std::string_view(spool + s.spool_at, s.alternates_size),
                  [&](std::string_view line) {
                    if (line.empty()) return;
                    for (std::string_view earlier : card_alternates) {
                      if (earlier == line) return;
                    }
                    card_alternates.push_back(line);
                  });
    }
    for (std::string_view line : card_alternates) {
      if (cards_.Find(line) != KeyTable::kNone ||
          !written_alternates.Insert(LineHash(line))) {
        ++alternates_left_out_;
        continue;
      }
      card += line;
      card += "\r\n";
    }
    const bool numbered = to - from > 1;
    for (uint32_t at = from; at < to; ++at) {
      const Sense& s = grouped[at];
      const std::string_view lines(spool + s.spool_at + s.alternates_size,
                                   s.body_size);
      if (numbered) {
        // "\t[b]N.[/b] " and the first line after its TAB.
        card += "\t[b]";
        card += std::to_string(at - from + 1);
        card += ".[/b] ";
        card += lines.substr(1);
      } else {
        card += lines;
      }
    }
    card += "\r\n";
    if (card.size() >= Utf16Converter::kBatchSize) converter.Hand(card);
    from = to;
  }
  converter.Hand(card);
  converter.Finish();
  out_.Commit();
  beside_.Keep();
  files_.Keep();
  return out_.path();
}

std::vector<std::string> DslWriter::Warnings() const {
  std::vector<std::string> warnings;
  if (skipped_ > 0) {
    warnings.push_back(std::to_string(skipped_) +
                       " entries without any headword left out of " +
                       place_.stem + ".dsl");
  }
  for (const ResourceFolder* folder : {&beside_, &files_}) {
    warnings.insert(warnings.end(), folder->Warnings().begin(),
                    folder->Warnings().end());
  }
  return warnings;
}

}  // namespace glossmill
