// The checks a decoded gzip member owes its user: how decoding ended, and
// whether the trailer's CRC-32 and length agree with the data.
//
// The unpack run keeps whatever a member decodes to, damaged or not; these
// checks only say what happened, for the front end to report. The loader
// fills a MemberEnding (gzip_member.h) as decoding ends; the run feeds the data
// to a MemberCheck as its walk goes over them (the checksum then costs the walk
// little, and the decoder nothing) and asks for the findings at the end.
#ifndef GLOSSMILL_CONTAINER_MEMBER_CHECK_H_
#define GLOSSMILL_CONTAINER_MEMBER_CHECK_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "container/gzip_member.h"

namespace glossmill {

// The CRC-32 of `size` bytes at `data` (gzip's, zlib's crc32), continued
// from `crc` (0 to begin).
uint32_t Crc32(uint32_t crc, const uint8_t* data, uint64_t size);

// The CRC-32 of a stream's first bytes, taken a stretch at a time. The
// complete mode (glossary/bgl_container.h) takes it the same way, behind
// its first pass over the data.
class MemberCheck {
 public:
  // Takes the checksum on to byte `end` of `data` once that is at least
  // kStretch bytes further than it stands (one call per walk step costs a
  // comparison), never past the bytes known to be there.
  void Advance(ByteStream& data, int64_t end) {
    if (end - end_ >= kStretch) TakeTo(data, end);
  }
  static constexpr int64_t kStretch = 256 * 1024;

  // The CRC-32 of all of `data`, taking the checksum to its end first.
  // REQUIRES: decoding has ended and `data` holds all it decoded.
  uint32_t Crc(ByteStream& data);

  // One line per finding, worded for the user ("the compressed data end
  // early; unpacked the first 700000 bytes"); none for a sound member. A
  // stored CRC of 0 is a known convention, not a finding. Takes the
  // checksum to the end of `data` first. REQUIRES: decoding has ended and
  // `data` holds all it decoded.
  std::vector<std::string> Findings(const MemberEnding& ending,
                                    ByteStream& data);

 private:
  // Takes the checksum on to `end`, or to the bytes known to be there.
  void TakeTo(ByteStream& data, int64_t end);

  int64_t end_ = 0;   // bytes taken so far
  uint32_t crc_ = 0;  // their CRC-32
};

}  // namespace glossmill

#endif  // GLOSSMILL_CONTAINER_MEMBER_CHECK_H_
