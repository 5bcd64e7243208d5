// Entry decoding: one entry block's payload to the headline and the
// definition of the dictionary text.
#ifndef GLOSSMILL_EXTRACT_ENTRY_DECODER_H_
#define GLOSSMILL_EXTRACT_ENTRY_DECODER_H_

#include <string>
#include <string_view>

namespace glossmill {

// The options an entry is decoded with, as they stand for that entry.
struct EntryOptions {
  bool remove_dollar = true;  // cut the "$" part of terms
  bool inside_terms = false;  // the extra term inside the definition
  bool outside_terms = true;  // the extra terms after the definition
};

// The text of one entry: its headline and its definition line. Both are
// views, of the payload or of the buffers below, valid until the payload
// changes or the EntryText is decoded into again. The caller keeps one for
// many entries, so that the buffers' memory is reused and decoding
// allocates nothing once the longest entry has been seen.
struct EntryText {
  std::string_view headline;
  std::string_view definition;

  // The parts that are built rather than taken from the payload as they
  // stand.
  std::string term;            // the term, when the "$" rule cut it
  std::string outside_terms;   // extra terms after the definition field
  std::string built_headline;  // when it holds more than the term
  std::string scratch;         // an extra term the "$" rule cuts
};

// Decodes `payload`, exactly one entry block's payload, with `options` into
// `text`. A field whose length runs past the end of the payload yields the
// bytes that exist (a missing length byte reads as 0). Touches nothing but
// `text`.
void DecodeEntry(std::string_view payload, const EntryOptions& options,
                 EntryText& text);

// Cuts from `s` every byte from its first "$" through the next "$" (only
// the first "$" when there is no next one); both searches stop at the first
// zero byte. "apple$1$" -> "apple", "a$b$c$" -> "ac$".
std::string RemoveDollarPart(std::string s);

}  // namespace glossmill

#endif  // GLOSSMILL_EXTRACT_ENTRY_DECODER_H_
