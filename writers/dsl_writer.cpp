#include "writers/dsl_writer.h"

#include <algorithm>
#include <exception>
#include <execution>
#include <string_view>
#include <utility>

#include "base/utf8.h"
#include "writers/dsl_markup.h"
#include "writers/output_rule.h"
#include "writers/stardict_order.h"
#include "writers/writer_warnings.h"

namespace glossmill {
namespace {

// `text` made valid UTF-8: itself when it is (most texts), else a copy
// with U+FFFD in `storage`.
std::string_view Valid(std::string_view text, std::string& storage) {
  if (IsValidUtf8(text)) return text;
  storage = ValidUtf8(text, Utf8Repair::kReplaceByte);
  return storage;
}

// A header value: one line, no double quote (it would end the value).
std::string HeaderValue(std::string_view text) {
  std::string value;
  for (char c : ValidUtf8(text, Utf8Repair::kReplaceByte)) {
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
// CR LF) to `out`; nothing when it has no body.
void AppendBody(const glossary::Entry& entry, std::string& out) {
  const std::string fields = FieldsLine(entry);
  if (!fields.empty()) {
    out += '\t';
    out += fields;
    out += "\r\n";
  }
  std::string storage;
  AppendDslCardLines(Valid(entry.definition, storage), out);
}

// Appends the body of an entry without one, which a card needs: the term
// `shown` as its headword, as text. `shown` makes a headword line, so
// something is left of it.
void AppendHeadwordBody(std::string_view shown, std::string& out) {
  std::string text = ValidUtf8(shown, Utf8Repair::kReplaceByte);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  const size_t begin = text.find_first_not_of(' ');
  const size_t last = text.find_last_not_of(' ');
  out += '\t';
  out += DslText(std::string_view(text).substr(begin, last - begin + 1));
  out += "\r\n";
}

// The path of the .dsl, once the place takes every output (the .ann
// too); throws EOutputRefused, before anything is made, when not.
std::string CheckedDslPath(const OutputPlace& place) {
  const std::string path = CheckedOutputPath(place, ".dsl", ".dsl.files");
  CheckOutputPlace(OutputPath(place, ".ann"), FileShape());
  return path;
}

// A value of one line for the annotation: plain text (a title, a name),
// or HTML made plain text when `html` (a copyright notice); CR dropped,
// LF and TAB as spaces, blanks trimmed.
std::string AnnotationValue(std::string_view value, bool html) {
  std::string text =
      html ? DslAnnotationText(ValidUtf8(value, Utf8Repair::kReplaceByte)) : ValidUtf8(value, Utf8Repair::kReplaceByte);
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  for (char& c : text) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// "label value CR LF", or "" when there is no value.
std::string AnnotationLine(std::string_view label, std::string_view value,
                           bool html = false) {
  const std::string text = AnnotationValue(value, html);
  return text.empty() ? "" : std::string(label) + text + "\r\n";
}

}  // namespace

std::string DslAnnotation(const glossary::GlossaryInfo& info,
                          std::string_view stem) {
  const std::string title = AnnotationValue(info.title, false);
  std::string text = (title.empty() ? std::string(stem) : title) + "\r\n";
  text += AnnotationLine("Author: ", info.author);
  text += AnnotationLine("E-mail: ", info.email);
  text += AnnotationLine("Copyright: ", info.copyright, true);
  const std::string description =
      DslAnnotationText(ValidUtf8(info.description, Utf8Repair::kReplaceByte));
  if (!description.empty()) {
    text += "\r\n";
    for (const char c : description) {
      if (c == '\n') {
        text += "\r\n";
      } else {
        text += c;
      }
    }
    text += "\r\n";
  }
  return text;
}

DslWriter::DslWriter(const OutputPlace& place)
    : place_(place),
      out_(CheckedDslPath(place)),
      ann_(OutputPath(place, ".ann")),
      beside_(place.dir.empty() ? "." : place.dir, "", FolderLink::kFollowed),
      files_(OutputPath(place, ".dsl.files")) {}

void DslWriter::Begin(const glossary::GlossaryInfo& info) {
  // The icons and the about file are saved at Finish, after the attached
  // files, so that they never take an attached file's name.
  info_ = info;
  // Room for a million lines, or two for each entry the glossary says it
  // holds, so that the table of lines is not rebuilt (every line visited
  // again) time after time as it fills: that took a third of the time of
  // a million entries. Address space mostly: 8 MB of slots a million.
  lines_.reserve(std::max<size_t>(size_t{1} << 20,
                                  2 * size_t{info.stored_entry_count.value_or(0)}));
}

void DslWriter::Add(const glossary::Entry& entry) {
  // The headword line: the term's, or where nothing is left of the term,
  // the first alternate's that makes one (an entry with none has no card).
  std::string storage;
  auto line_of = [&storage](std::string_view term) {
    return DslHeadword(Valid(term, storage));
  };
  std::string_view shown = entry.term;
  std::string headword = line_of(shown);
  size_t alternate = 0;  // the first after the one standing in
  while (headword.empty() && alternate < entry.alternates.size()) {
    shown = entry.alternates[alternate++];
    headword = line_of(shown);
  }
  if (headword.empty()) {
    ++skipped_;
    return;
  }

  const auto it = lines_.try_emplace(headword).first;
  Line& line = it->second;
  if (line.card == kNone) {
    line.card = static_cast<uint32_t>(cards_.size());
    cards_.push_back(&*it);
  } else {
    ++merged_;
  }

  // The sense's body lines; Finish numbers them where the card has
  // several senses.
  ++line.senses;
  body_.clear();
  AppendBody(entry, body_);
  if (body_.empty()) AppendHeadwordBody(shown, body_);
  senses_.push_back({line.card, static_cast<uint32_t>(body_.size()),
                     bodies_.Append(body_)});

  for (; alternate < entry.alternates.size(); ++alternate) {
    std::string text = line_of(entry.alternates[alternate]);
    if (!text.empty() && text != headword) {
      AddAlternate(std::move(text), line.card);
    }
  }
}

void DslWriter::AddAlternate(std::string text, uint32_t card) {
  const auto [it, added] = lines_.try_emplace(std::move(text));
  Line& line = it->second;
  if (added) {
    line.alternate_of = card;
    alternates_.push_back(&*it);
  } else if (line.alternate_of != card) {
    ++alternates_left_out_;  // another card's headword or alternate line
  }
}

void DslWriter::AddResource(const glossary::Resource& resource) {
  files_.Save(resource.name, resource.bytes);
}

std::string DslWriter::Finish() {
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
  WriteUtf16(header);

  // Each card's alternate lines, in the order they came; those that came
  // to head a card of their own since are left out.
  std::vector<const Lines::value_type*> alternates;
  for (const Lines::value_type* line : alternates_) {
    if (line->second.card == kNone) {
      alternates.push_back(line);
    } else {
      ++alternates_left_out_;
    }
  }
  std::stable_sort(alternates.begin(), alternates.end(),
                   [](const Lines::value_type* a, const Lines::value_type* b) {
                     return a->second.alternate_of < b->second.alternate_of;
                   });

  // The senses of each card, in the order they came: each card's counted,
  // so each sense goes straight to its place, after the senses of the
  // cards before its own and of its card before it (a sort by card took
  // three times as long). Where each card's senses and alternate lines
  // begin: `first_sense[card]`, `first_alternate[card]`, each card's
  // ending where the next one's begin.
  const uint32_t cards = static_cast<uint32_t>(cards_.size());
  std::vector<size_t> first_sense(cards + 1, 0);
  std::vector<size_t> first_alternate(cards + 1, 0);
  for (uint32_t card = 0; card < cards; ++card) {
    first_sense[card + 1] = first_sense[card] + cards_[card]->second.senses;
  }
  for (const Lines::value_type* line : alternates) {
    ++first_alternate[line->second.alternate_of + 1];
  }
  for (uint32_t card = 0; card < cards; ++card) {
    first_alternate[card + 1] += first_alternate[card];
  }
  std::vector<size_t> next_place(first_sense.begin(), first_sense.end() - 1);
  // by_card[i]: the i-th sense in card order, an index into senses_.
  std::vector<uint32_t> by_card(senses_.size());
  for (uint32_t i = 0; i < senses_.size(); ++i) {
    by_card[next_place[senses_[i].card]++] = i;
  }

  // The cards turned into UTF-16 a batch of cards at a time, the batches
  // of a wave side by side on every core (std::execution::par), then
  // written in order: gathering the senses' bodies from where they came
  // is a wait on memory for each, and took about a third of the
  // conversion on one core. Where a card has
  // several senses, each is numbered: "\t[b]N.[/b] ", the space in place
  // of the body's first TAB.
  const auto append_card = [&](uint32_t card, std::string& text) {
    AppendUtf16Le(text, cards_[card]->first);
    AppendUtf16Le(text, "\r\n");
    for (size_t i = first_alternate[card]; i < first_alternate[card + 1];
         ++i) {
      AppendUtf16Le(text, alternates[i]->first);
      AppendUtf16Le(text, "\r\n");
    }
    const bool numbered = first_sense[card + 1] - first_sense[card] > 1;
    uint32_t number = 1;
    for (size_t i = first_sense[card]; i < first_sense[card + 1];
         ++i, ++number) {
      const Sense& sense = senses_[by_card[i]];
      std::string_view body = bodies_.View(sense.place, sense.size);
      if (numbered) {
        AppendUtf16Le(text, "\t[b]");
        AppendUtf16Le(text, std::to_string(number));
        AppendUtf16Le(text, ".[/b] ");
        body.remove_prefix(1);
      }
      AppendUtf16Le(text, body);
    }
    AppendUtf16Le(text, "\r\n");  // the blank line that ends the card
  };
  // The UTF-8 bytes append_card turns into UTF-16 for `card`, at most.
  const auto card_bytes = [&](uint32_t card) {
    size_t bytes = cards_[card]->first.size() + 4;  // and 2 line ends
    for (size_t i = first_alternate[card]; i < first_alternate[card + 1];
         ++i) {
      bytes += alternates[i]->first.size() + 2;
    }
    for (size_t i = first_sense[card]; i < first_sense[card + 1]; ++i) {
      bytes += senses_[by_card[i]].size + 20;  // and a number
    }
    return bytes;
  };
  // Batches of whole cards of about kBatchBytes (a larger card alone),
  // from `batch_first[i]` to `batch_first[i + 1]`, each of at most
  // `batch_bytes[i]` UTF-8 bytes; waves of kWaveBatches, about 8 MB of
  // UTF-16. The room for each batch's UTF-16 (at most twice its UTF-8)
  // is made here, on this thread: made by the threads as they write, it
  // stays with them, held by the allocator long after (30 MB more at the
  // peak for a million entries).
  constexpr size_t kBatchBytes = 64 << 10;
  constexpr size_t kWaveBatches = 64;
  std::vector<uint32_t> batch_first = {0};
  std::vector<size_t> batch_bytes = {0};
  for (uint32_t card = 0; card < cards; ++card) {
    batch_bytes.back() += card_bytes(card);
    if (batch_bytes.back() >= kBatchBytes) {
      batch_first.push_back(card + 1);
      batch_bytes.push_back(0);
    }
  }
  if (batch_first.back() == cards) {
    batch_bytes.pop_back();
  } else {
    batch_first.push_back(cards);
  }
  for (size_t wave_first = 0; wave_first < batch_bytes.size();
       wave_first += kWaveBatches) {
    std::vector<std::string> wave(
        std::min(kWaveBatches, batch_bytes.size() - wave_first));
    for (size_t i = 0; i < wave.size(); ++i) {
      wave[i].reserve(2 * batch_bytes[wave_first + i]);
    }
    // What a batch throws is thrown here, on this thread: thrown out of a
    // parallel algorithm, it would end the program.
    std::vector<std::exception_ptr> failures(wave.size());
    std::for_each(std::execution::par, wave.begin(), wave.end(),
                  [&](std::string& text) {
                    const size_t at = &text - wave.data();
                    const size_t batch = wave_first + at;
                    try {
                      for (uint32_t card = batch_first[batch];
                           card < batch_first[batch + 1]; ++card) {
                        append_card(card, text);
                      }
                    } catch (...) {
                      failures[at] = std::current_exception();
                    }
                  });
    for (const std::exception_ptr& failure : failures) {
      if (failure) std::rethrow_exception(failure);
    }
    for (const std::string& text : wave) out_.Write(text);
  }
  SaveInfoFiles(info_, beside_, place_.stem + ".ico", files_,
                place_.stem + ".dsl.files/");
  info_.icons.clear();
  info_.about.clear();
  // The annotation, in the .dsl's encoding.
  std::string& annotation = ann_.Buffer();
  annotation = "\xFF\xFE";
  AppendUtf16Le(annotation, DslAnnotation(info_, place_.stem));
  // The .dsl last: once it stands in place, so does everything beside it.
  ann_.Commit();
  out_.Commit();
  beside_.Keep();
  files_.Keep();
  return out_.path();
}

void DslWriter::WriteUtf16(std::string_view text) {
  while (!text.empty()) {
    // Pieces end at a line end, between two characters.
    size_t piece = text.find('\n', OutputFile::kFlushSize / 2);
    piece = piece == std::string_view::npos ? text.size() : piece + 1;
    AppendUtf16Le(out_.Buffer(), text.substr(0, piece));
    out_.FlushIfFull();
    text.remove_prefix(piece);
  }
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
