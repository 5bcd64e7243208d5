// The number of entries a glossary says it holds.
//
// The decompressed content of a BGL file is, from its first byte, a chain
// of blocks whose first byte gives the block's type (its low four bits)
// and how its length is stored (its high four bits h: a length field of
// h + 1 bytes, most significant first, for h of 0 to 3; no field and a
// length of h - 4 for h of 4 to 15). Two records state the entry count:
// the info record 0x000C (a type 3 block: a two-byte code, then the value)
// and, in glossaries without it, the metadata record 0x02 (a type 0 block:
// a one-byte code, then the value); both values are big-endian numbers.
// The unpack walk does not see them: they lie before the block stream it
// searches for, or are blocks it does not take.
//
// Only the opening of the chain is read, the blocks before the first entry:
// the metadata record stands there in every glossary seen, and so does the
// info record in most. Following the whole chain would cost a cache miss
// per block, as long as a tenth of the run on a large glossary.
#ifndef GLOSSMILL_BLOCKS_STATED_ENTRY_COUNT_H_
#define GLOSSMILL_BLOCKS_STATED_ENTRY_COUNT_H_

#include <cstddef>
#include <cstdint>
#include <optional>

namespace glossmill {

// Follows the chain of blocks over `data` (`size` bytes) from its first
// byte up to the first entry (a block of type 1, 7, 10, 11 or 13) or the
// last block that ends within the data, and returns the entry count those
// blocks state: the last non-empty 0x000C info record, else the last
// non-empty 0x02 metadata record (of a value longer than 4 bytes, the last
// 4 count); nothing when neither is there.
std::optional<uint32_t> StatedEntryCount(const uint8_t* data, size_t size);

}  // namespace glossmill

#endif  // GLOSSMILL_BLOCKS_STATED_ENTRY_COUNT_H_
