// Entry layouts: the fields of an entry block's payload, as stored bytes.
//
// Types 1, 7, 10 and 13:
//   u8 length, headword; u16 length (big-endian), definition;
//   then up to the end of the payload: u8 length, alternate
// Type 11, the wide layout for long fields:
//   5-byte big-endian length, headword; u32 count of alternates;
//   count x { u32 length, alternate }; u32 length, definition
//
// Every length is checked against what is left of the payload; a field
// that overruns it makes the whole entry malformed. Counts are only ever
// loop bounds: nothing is sized from them. An alternate of length 0 names
// nothing and is only counted, not kept: a view kept for each would let
// one entry of a few stored bytes per alternate take four times their
// memory (a small file of millions of them, gigabytes).
#ifndef GLOSSMILL_GLOSSARY_ENTRY_DECODER_H_
#define GLOSSMILL_GLOSSARY_ENTRY_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace glossmill {
namespace glossary {

// The fields of one entry, viewing the payload they were read from.
struct RawEntry {
  std::string_view term;
  std::string_view definition;
  std::vector<std::string_view> alternates;  // in stored order, none empty
  uint64_t empty_alternates = 0;             // those of length 0, skipped
};

// Reads the fields of an entry block of `type` (1, 7, 10, 11 or 13) from
// `payload` into `entry`, reusing its memory. Returns false, leaving
// `entry` unspecified, when a field overruns the payload (or the type has
// no entry layout).
bool DecodeEntry(uint8_t type, const uint8_t* payload, size_t size,
                 RawEntry& entry);

}  // namespace glossary
}  // namespace glossmill

#endif  // GLOSSMILL_GLOSSARY_ENTRY_DECODER_H_
