// The container of a glossary for the complete mode: the BGL header and
// its gzip member, decoded whatever the member's damage.
//
//   bytes 0-3   12 34 00 01 or 12 34 00 02 (the version)
//   bytes 4-5   big-endian offset of the gzip member, at least 6
//   then        opaque bytes up to the member, the member to the end
//
// Every byte that inflates is kept. The trailer's CRC-32 and length are
// checked here (the gzip layer leaves that to its caller): a CRC stored as
// 0 is a convention of some glossary builders, not damage.
#ifndef GLOSSMILL_GLOSSARY_BGL_CONTAINER_H_
#define GLOSSMILL_GLOSSARY_BGL_CONTAINER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/byte_stream.h"
#include "glossary/glossary.h"

namespace glossmill {
namespace glossary {

// Decodes the glossary file `file` (its whole content) into `data` (at its
// end). Fills report.version, member_offset, decompressed_bytes,
// stored_size, crc_zero, crc_mismatch, length_mismatch and truncated, and
// adds one warning per kind of damage. Throws std::runtime_error
// "<name>: not a BGL glossary (...)" when the signature is wrong or the
// member offset is below 6 or past the end of the file. Decompressed data
// beyond ByteStream::kMaxSize (2 GiB) are cut off, with a warning.
void DecodeBglContainer(ByteStream& file, const std::string& name,
                        ByteStream& data, ReadReport& report);

// The same, decoding on a thread of its own: the header is checked here
// (with the same errors), then `data` (emptied first) is filled
// (ByteStream::Fill) with the decompressed bytes, which the caller may read
// while the rest still arrives; where no thread can be had, they are
// decoded here before returning. The same fields of `report` are filled,
// on that thread: the caller looks at `report` (or adds to its warnings)
// only once the fill has ended (data.Size() waits for that), and `report`
// outlives the fill. Releasing or destroying `data` stops the decoding.
void StartBglContainer(ByteStream file, const std::string& name,
                       ByteStream& data, ReadReport& report);

}  // namespace glossary
}  // namespace glossmill

#endif  // GLOSSMILL_GLOSSARY_BGL_CONTAINER_H_
