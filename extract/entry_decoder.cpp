#include "extract/entry_decoder.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace glossmill {
namespace {

// Bytes with a meaning inside the definition field.
constexpr uint8_t kDefinitionEnd = 0x14;  // ends the definition
constexpr uint8_t kInsideTerm = 0x18;     // an extra term follows
constexpr char kDollar = '$';
constexpr std::string_view kTermSeparator = " | ";

// Reads a payload held in memory.
//
// A field cut short by the end of the payload (its length runs past the
// end) yields only the bytes that exist, and a length byte that is missing
// reads as 0. Nothing read for one entry or attachment ever stands in for a
// missing byte of another, so a cut-short entry is still written as its
// three lines with exactly the bytes the payload holds.
class PayloadReader {
 public:
  explicit PayloadReader(std::string_view payload)
      : bytes_(payload.data()), size_(static_cast<int64_t>(payload.size())) {}

  int64_t Position() const { return position_; }
  int64_t Size() const { return size_; }
  bool AtEnd() const { return position_ >= size_; }

  // The next byte, 0 when there is none.
  uint8_t Byte() {
    return AtEnd() ? 0 : static_cast<uint8_t>(bytes_[position_++]);
  }
  // Two bytes, the first the high one; missing bytes count as 0.
  uint32_t BE16() {
    const uint32_t high = Byte();
    return high << 8 | Byte();
  }
  // The next `count` bytes, or those of them that exist, and moves past
  // them. The view lives as long as the payload is unchanged.
  std::string_view Take(int64_t count) {
    const std::string_view taken = Peek(count);
    position_ += static_cast<int64_t>(taken.size());
    return taken;
  }
  // The next `count` bytes, or those of them that exist, without moving.
  std::string_view Peek(int64_t count) const {
    return std::string_view(bytes_ + position_,
                            static_cast<size_t>(Available(count)));
  }
  // Moves past `count` bytes. REQUIRES: they exist.
  void Skip(int64_t count) { position_ += count; }

 private:
  int64_t Available(int64_t count) const {
    return std::clamp<int64_t>(size_ - position_, 0, count);
  }

  const char* bytes_;
  int64_t size_;
  int64_t position_ = 0;
};

// RemoveDollarPart on `s` in place.
void CutDollarPart(std::string& s) {
  const size_t text_end = std::min(s.find('\0'), s.size());
  const size_t first = s.find(kDollar);
  if (first >= text_end) return;
  const size_t second = s.find(kDollar, first + 1);
  s.erase(first, second < text_end ? second - first + 1 : 1);
}

// The "$" rule of terms: with the rule on, a term ending in "$" loses its
// "$" part. The term is copied to `scratch` only when it is cut; otherwise
// the view returned is `term` itself.
std::string_view ApplyDollarRule(bool rule_on, std::string_view term,
                                 std::string& scratch) {
  if (!rule_on || term.empty() || term.back() != kDollar) return term;
  scratch.assign(term);
  CutDollarPart(scratch);
  return scratch;
}

// The definition field of `length` bytes: the text up to the first 0x14 is
// the definition. With `inside_on`, a 0x18 anywhere in the field is
// followed by the inside term's length byte and bytes, and the field ends
// right after that term (the rest of the field is read as extra terms).
// Both texts are views of the payload.
void ReadDefinitionField(PayloadReader& reader, int64_t length, bool inside_on,
                         std::string_view& definition,
                         std::string_view& inside_term) {
  std::string_view field = reader.Peek(length);
  size_t inside_at = std::string_view::npos;
  if (inside_on) {
    inside_at = field.find(static_cast<char>(kInsideTerm));
    // The field is read only up to and including that 0x18.
    if (inside_at != std::string_view::npos)
      field = field.substr(0, inside_at + 1);
  }
  reader.Skip(static_cast<int64_t>(field.size()));
  // A 0x18 before any 0x14 is part of the text, as its last byte.
  definition = field.substr(0, field.find(static_cast<char>(kDefinitionEnd)));
  inside_term = std::string_view();
  if (inside_at != std::string_view::npos) {
    const uint8_t inside_length = reader.Byte();
    inside_term = reader.Take(inside_length);
  }
}

}  // namespace

std::string RemoveDollarPart(std::string s) {
  CutDollarPart(s);
  return s;
}

void DecodeEntry(std::string_view payload, const EntryOptions& options,
                 EntryText& text) {
  // Term, definition and inside term are views of the payload, taken as
  // they stand; only what must be built is copied. The run decodes an entry
  // per block, millions in a large glossary.
  text.outside_terms.clear();
  text.built_headline.clear();
  PayloadReader reader(payload);

  // Term.
  const uint8_t term_length = reader.Byte();
  std::string_view term = reader.Take(term_length);
  term = ApplyDollarRule(options.remove_dollar, term, text.term);

  // Definition field.
  const int64_t definition_length = reader.BE16();
  std::string_view inside_term;
  ReadDefinitionField(reader, definition_length, options.inside_terms,
                      text.definition, inside_term);

  // Extra terms after the definition field: length byte and bytes each,
  // every one followed by the separator.
  if (options.outside_terms && !reader.AtEnd()) {
    // The counter counts a cut-short item's missing bytes too, so the loop
    // ends after the item that reaches or passes the end of the payload.
    int64_t counter = reader.Position();
    do {
      const uint8_t item_length = reader.Byte();
      const std::string_view item = reader.Take(item_length);
      counter += item_length;
      text.outside_terms +=
          ApplyDollarRule(options.remove_dollar, item, text.scratch);
      text.outside_terms += kTermSeparator;
      counter += 1;
    } while (counter < reader.Size());
  }

  // Headline: an empty term leaves it empty, whatever the extra terms.
  text.headline = std::string_view();
  if (term.empty()) return;
  const bool with_inside = options.inside_terms && !inside_term.empty();
  const bool with_outside =
      options.outside_terms && !text.outside_terms.empty();
  if (!with_inside && !with_outside) {
    text.headline = term;
    return;
  }
  text.built_headline += term;
  if (with_inside) {
    text.built_headline += kTermSeparator;
    text.built_headline += inside_term;
  }
  if (with_outside) {
    text.built_headline += kTermSeparator;
    text.built_headline += text.outside_terms;
  }
  text.headline = text.built_headline;
}

}  // namespace glossmill
