// The complete mode's picture of a glossary: what the reader yields and the
// writers consume. Every text here is UTF-8, converted from the glossary's
// own encodings; raw bytes are kept where the format gives no text.
//
// The reader owns the decompressed data; an Entry or Resource it hands out
// is valid only during the call that receives it (writers copy what they
// keep).
#ifndef GLOSSMILL_GLOSSARY_GLOSSARY_H_
#define GLOSSMILL_GLOSSARY_GLOSSARY_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glossmill {
namespace glossary {

// A definition field after the 0x14 mark that the reader does not render:
// its code and its bytes as stored (kept so that nothing is lost).
struct RawField {
  uint8_t code = 0;
  std::string bytes;
};

// One entry block (types 1, 7, 10, 11, 13).
struct Entry {
  std::string term;      // headword, cleaned: HTML tags and `$digits$`
                         // indexes removed, references resolved, trimmed
                         // (see text.h)
  std::string raw_term;  // headword as stored, decoded to UTF-8
  std::vector<std::string> alternates;  // every alternate that holds text
                                        // once cleaned, in stored order,
                                        // duplicates kept (the index
                                        // formats list each once: see
                                        // index_terms.h)
  std::string definition;      // main definition (HTML as stored, the
                               // references that stand for no markup
                               // resolved), fields after 0x14 split off
  std::string part_of_speech;  // e.g. "noun"; empty when none
  std::string title;           // displayed headword (field 0x18 / 0x28)
  std::string transcription;   // field 0x50 / 0x60, sub-code 0x1B
  std::vector<RawField> other_fields;  // fields kept raw
  uint8_t block_type = 0;              // 1, 7, 10, 11 or 13
  uint64_t offset = 0;                 // of the block in the decompressed data
};

// A file the glossary carries (type 2 block), or the about file.
struct Resource {
  std::string name;        // as stored, decoded to UTF-8 (not sanitised)
  std::string_view bytes;  // the file's content
};

// Metadata: the type-0 and type-3 blocks. Absent values are empty.
struct GlossaryInfo {
  std::string title;
  std::string author;
  std::string email;
  std::string copyright;
  std::string description;
  std::string source_language;  // English name ("French"), "" when unknown
  std::string target_language;
  std::string source_language_code;  // ISO code ("fr"), "" when none
  std::string target_language_code;
  std::string source_encoding;  // iconv name chosen, e.g. "CP1256", "UTF-8"
  std::string target_encoding;
  std::string source_encoding_reason;  // "override", "utf8-flag",
                                       // "charset", "language", "default"
  std::string target_encoding_reason;
  // The default the choices fall back to: type-0 charset ("charset") or
  // CP1252 ("default"). Info texts are decoded with the target encoding.
  std::string default_encoding;
  std::string default_encoding_reason;
  std::optional<uint32_t> stored_entry_count;  // info 0x0C, else type 0/0x02
  std::optional<uint32_t> type0_entry_count;   // type 0/0x02 alone
  std::optional<uint32_t> flags;               // info 0x11
  std::optional<bool> browsing_enabled;        // info 0x0A
  std::optional<bool> case_sensitive_search;   // info 0x20
  std::optional<uint32_t> substring_match_length;  // info 0x43
  std::string purchase_message;                    // info 0x2C
  std::string licence_expired_message;             // info 0x2D
  std::string purchase_address;                    // info 0x2E
  std::string abbreviations;  // info 0x3B: "abbr#expansion|..."
  std::string font_name;      // info 0x3D
  std::string creation_time;  // ISO 8601 UTC ("2009-05-01T12:30:00Z")
  std::string first_update_time;
  std::string last_update_time;
  std::vector<std::string> icons;  // each a whole .ico file (0x0B, 0x24),
                                   // in stored order
  std::string about_extension;     // info 0x41: ".txt", ".pdf"
  std::string about;               // its bytes
  // Every other info code and type-0 sub-code, bytes as stored; keys are
  // "info:0x1d" / "type0:0x05". Also the stored form of a value that could
  // not be used (a charset code or language index outside its table, a
  // wide title beside a narrow one).
  std::map<std::string, std::string> other;
};

// What a read found, for --info, the summaries and the exit status.
struct ReadReport {
  uint64_t entries = 0;
  std::map<int, uint64_t> entries_by_type;  // block type -> count
  uint64_t alternates = 0;  // those handed out, empty ones skipped
  uint64_t resources = 0;
  uint64_t headwords_with_markup = 0;  // raw_term held HTML tags, which
                                       // `term` is without: no damage
  uint64_t icons = 0;
  uint64_t skipped_blocks = 0;     // unknown types, malformed entries,
                                   // files and info blocks
  uint64_t unknown_blocks = 0;     // of types 8, 9, 12, 14, 15
  uint64_t malformed_entries = 0;  // a field overran its payload
  uint64_t malformed_blocks = 0;   // files and metadata too short to read
  uint64_t undecodable_texts = 0;  // bytes not valid in their encoding
  bool crc_zero = false;           // stored CRC 0: a convention, no damage
  bool crc_mismatch = false;
  bool length_mismatch = false;
  // The data end early: the member was cut short (also inside its gzip
  // header) or failed to inflate, or the data reached 2 GiB or the end of
  // the memory.
  bool truncated = false;
  bool crossed_end = false;      // a block crossed the end of the data,
                                 // with no end block before it
  uint64_t crossing_offset = 0;  // where that block starts
  bool end_block = false;        // an end block (type 4) was met
  uint64_t decompressed_bytes = 0;
  uint32_t stored_size = 0;    // gzip ISIZE, when the trailer was read
  uint64_t member_offset = 0;  // of the gzip member in the file
  int version = 0;             // signature's last byte: 1 or 2
  // One line per kind of damage, worded for the user, e.g.
  // "the compressed data end early; read the first 700000 bytes".
  std::vector<std::string> warnings;
  // Data lost always count, also where memory ran out even for the warning.
  bool Damaged() const { return !warnings.empty() || truncated; }
};

}  // namespace glossary
}  // namespace glossmill

#endif  // GLOSSMILL_GLOSSARY_GLOSSARY_H_
