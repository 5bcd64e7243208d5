#include "extract/entry_decoder.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/hex_text.h"
#include "blocks/block_codes.h"

namespace glossmill {
namespace {

// Bytes with a meaning inside the definition field.
constexpr uint8_t kDefinitionEnd = HexValue("14");  // ends the definition
constexpr uint8_t kInsideTerm = HexValue("18");     // an extra term follows
constexpr char kDollar = '$';
constexpr std::string_view kTermSeparator = " | ";
constexpr std::string_view kLabel1Caption = "Find definition: ";

// The texts of one entry that are built rather than taken from the
// payload as they stand. Their memory is reused from entry to entry (only
// their contents are emptied), so decoding allocates nothing once the
// longest entry has been seen.
struct EntryTexts {
  std::string Term;          // the term, when the "$" rule cut it
  std::string OutsideTerms;  // extra terms after the definition field
  std::string Headline;      // when it holds more than the term
  std::string Scratch;       // an extra term the "$" rule cuts
  std::string Label1Text = std::string(kLabel1Caption);  // keeps its caption

  void Clear() {
    Term.clear();
    OutsideTerms.clear();
    Headline.clear();
  }
};

// Reads a payload held in memory.
//
// A field cut short by the end of the payload (its length runs past the
// end) yields only the bytes that exist, and a length byte that is missing
// reads as 0. Nothing read for one entry or attachment ever stands in for a
// missing byte of another, so a cut-short entry is still written as its
// three lines with exactly the bytes the payload holds.
class PayloadReader {
 public:
  explicit PayloadReader(const ByteStream& payload)
      : bytes_(payload.Data()), size_(payload.Size()) {}

  int64_t Position() const { return position_; }
  int64_t Size() const { return size_; }
  bool AtEnd() const { return position_ >= size_; }

  // The next byte, 0 when there is none.
  uint8_t Byte() { return AtEnd() ? 0 : bytes_[position_++]; }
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
    return std::string_view(reinterpret_cast<const char*>(bytes_ + position_),
                            static_cast<size_t>(Available(count)));
  }
  // Moves past `count` bytes. REQUIRES: they exist.
  void Skip(int64_t count) { position_ += count; }

 private:
  int64_t Available(int64_t count) const {
    return std::clamp<int64_t>(size_ - position_, 0, count);
  }

  const uint8_t* bytes_;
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

void DecodeEntry(UnpackRun& run) {
  // Term, definition and inside term are views of the payload, written as
  // they stand; only what must be built is copied. The run decodes an entry
  // per block, millions in a large glossary.
  thread_local EntryTexts texts;
  texts.Clear();
  UnpackView& view = run.View;
  PayloadReader reader(run.BlockPayload);

  // Term.
  const uint8_t term_length = reader.Byte();
  std::string_view term = reader.Take(term_length);
  // The options cannot change while one entry is decoded (no events are
  // handled meanwhile), so each is read once, where it is first needed.
  const bool dollar_rule_on =
      view.IsOptionOn(Option::CheckBoxRemoveDollarFromTerm);
  term = ApplyDollarRule(dollar_rule_on, term, texts.Term);

  // Definition field.
  const int64_t definition_length = reader.BE16();
  const bool inside_on =
      view.IsOptionOn(Option::CheckBoxExtraTermInsideDefinition);
  std::string_view definition;
  std::string_view inside_term;
  ReadDefinitionField(reader, definition_length, inside_on, definition,
                      inside_term);

  // Extra terms after the definition field: length byte and bytes each,
  // every one followed by the separator.
  const bool outside_on =
      view.IsOptionOn(Option::CheckBoxExtraTermOutsideDefinition);
  if (outside_on && !reader.AtEnd()) {
    // The counter counts a cut-short item's missing bytes too, so the loop
    // ends after the item that reaches or passes the end of the payload.
    int64_t counter = reader.Position();
    do {
      const uint8_t item_length = reader.Byte();
      const std::string_view item = reader.Take(item_length);
      counter += item_length;
      texts.OutsideTerms +=
          ApplyDollarRule(dollar_rule_on, item, texts.Scratch);
      texts.OutsideTerms += kTermSeparator;
      counter += 1;
    } while (counter < reader.Size());
  }

  // Headline: an empty term leaves it empty, whatever the extra terms.
  std::string_view headline;
  if (!term.empty()) {
    const bool with_inside = inside_on && !inside_term.empty();
    const bool with_outside = outside_on && !texts.OutsideTerms.empty();
    if (!with_inside && !with_outside) {
      headline = term;
    } else {
      texts.Headline += term;
      if (with_inside) {
        texts.Headline += kTermSeparator;
        texts.Headline += inside_term;
      }
      if (with_outside) {
        texts.Headline += kTermSeparator;
        texts.Headline += texts.OutsideTerms;
      }
      headline = texts.Headline;
    }
  }

  run.DictionaryText.WriteLine(headline);
  run.DictionaryText.WriteLine(definition);
  run.DictionaryText.WriteLine("");

  ++run.DefinitionCount;
  texts.Label1Text.resize(kLabel1Caption.size());
  AppendDecimal(texts.Label1Text, run.DefinitionCount);
  view.SetLabelText(Label::Label1, texts.Label1Text);
}

}  // namespace glossmill
