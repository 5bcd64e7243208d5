// The container of a glossary for the complete mode: the BGL header and
// its gzip member, decoded whatever the member's damage.
//
//   bytes 0-3   12 34 00 01 or 12 34 00 02 (the version)
//   bytes 4-5   big-endian offset of the gzip member, at least 6
//   then        opaque bytes up to the member, the member to the end
//
// Every byte that inflates is kept, also those zlib decodes before the
// damage in the call that meets it. The trailer's CRC-32 and length are
// checked here (the gzip layer leaves that to its caller): a CRC stored as
// 0 is a convention of some glossary builders, not damage.
#ifndef GLOSSMILL_GLOSSARY_BGL_CONTAINER_H_
#define GLOSSMILL_GLOSSARY_BGL_CONTAINER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/byte_stream.h"
#include "container/member_check.h"
#include "container/member_fill.h"
#include "glossary/glossary.h"

namespace glossmill {
namespace glossary {

// Decodes the glossary file `file` (its whole content) into `data` (at its
// end). Fills report.version, member_offset, decompressed_bytes,
// stored_size, crc_zero, crc_mismatch, length_mismatch and truncated, and
// adds one warning per kind of damage (a member cut short inside its gzip
// header among them: the data end early). Throws std::runtime_error
// "<name>: not a BGL glossary (...)" when the signature is wrong, the
// member offset is below 6 or past the end of the file, or the bytes there
// are no start of a gzip member. Decompressed data beyond
// ByteStream::kMaxSize (2 GiB) are cut off, with a warning; so are those
// past where memory ran out, with a warning of their own.
void DecodeBglContainer(ByteStream& file, const std::string& name,
                        ByteStream& data, ReadReport& report);

// The checks a container decoded on a thread of its own owes its reader:
// how decoding ended, told by the decoding thread, and the data's CRC-32,
// taken by the reader a stretch at a time behind its walk, on bytes it
// just read, so that the decoding thread only decodes. Outlives the fill
// it is handed to (StartBglContainer).
class BglContainerCheck {
 public:
  // Takes the checksum on to byte `end` of `data` (the walk's position)
  // once a stretch is due (MemberCheck::Advance): one comparison a call
  // otherwise.
  void Advance(ByteStream& data, int64_t end) { crc_.Advance(data, end); }

  // Fills report.decompressed_bytes, stored_size, crc_zero, crc_mismatch,
  // length_mismatch and truncated, and adds one warning per kind of
  // damage, as DecodeBglContainer does; takes the checksum to the end of
  // the data first where the trailer asks for it. REQUIRES: the fill has
  // ended (data.Size() waits for that) without being stopped; called once.
  void Finish(ByteStream& data, ReadReport& report);

 private:
  friend void StartBglContainer(ByteStream file, const std::string& name,
                                ByteStream& data, ReadReport& report,
                                BglContainerCheck& check);
  MemberFillEnd end_;  // written by the decoding thread before the end
  MemberCheck crc_;    // the reader's own
};

// The same, decoding on a thread of its own: the header is checked here
// (with the same errors; report.version and member_offset filled), then
// `data` (emptied first) is filled (ByteStream::Fill) with the
// decompressed bytes, which the caller may read while the rest still
// arrives; where no thread can be had, they are decoded here before
// returning. The rest of `report` is filled by check.Finish once the fill
// has ended. Releasing or destroying `data` stops the decoding; `check`
// outlives the fill.
void StartBglContainer(ByteStream file, const std::string& name,
                       ByteStream& data, ReadReport& report,
                       BglContainerCheck& check);

}  // namespace glossary
}  // namespace glossmill

#endif  // GLOSSMILL_GLOSSARY_BGL_CONTAINER_H_
