// Gzip member decoding: one RFC 1952 member from a ByteStream to wherever
// its caller keeps the bytes.
//
// The gzip framing (header, optional fields, trailer) is parsed here; only
// the raw deflate data go to zlib, through fixed 32 KB chunks. A member's
// damage is no exception: decoding keeps what inflated before it and says
// how it ended (MemberEnding), for the caller to report.
//
// What a failing inflate call wrote before it failed is dropped or kept,
// as the caller asks (FailedCall): the unpack run drops it, its data ending
// with the last call that succeeded; the complete mode keeps every byte
// zlib decoded up to the damage. Of the same damaged member the complete
// mode may thus keep more than the unpack run: at most one call's output,
// 32 KB.
#ifndef GLOSSMILL_CONTAINER_GZIP_MEMBER_H_
#define GLOSSMILL_CONTAINER_GZIP_MEMBER_H_

#include <cstdint>

#include "base/byte_stream.h"

namespace glossmill {

// How decoding a member ended.
struct MemberEnding {
  enum class Kind {
    Whole,        // the deflate data ended as they should
    CutShort,     // the file ended inside the deflate data
    Corrupt,      // the data (or the header) cannot be inflated further
    OutOfRoom,    // more data than a stream holds (2 GiB)
    OutOfMemory,  // no memory for more data
  };
  Kind kind = Kind::Whole;
  bool trailer = false;        // the 8 trailer bytes were read (Whole only)
  uint32_t stored_crc = 0;     // the trailer's CRC-32 ...
  uint32_t stored_length = 0;  // ... and ISIZE, as stored
  // Corrupt and CutShort: zlib's code (Z_DATA_ERROR also for a header that
  // is no gzip header); zError names it.
  int zlib_code = 0;
  // Corrupt with Z_DATA_ERROR: the input ended inside the gzip header
  // (or right after it), before any deflate data; otherwise false.
  bool header_cut = false;
};

// What becomes of the bytes a failing inflate call wrote before it failed.
enum class FailedCall {
  kDropOutput,  // nothing of the call is kept
  kKeepOutput,  // every byte zlib decoded before the damage is kept
};

// Where inflated bytes go. The inflate loop asks for room for one call's
// output before the call and keeps what the call produced once it has
// returned: always when it succeeded, and when it failed only with
// FailedCall::kKeepOutput (else a failing call adds nothing).
class InflateTarget {
 public:
  virtual ~InflateTarget() = default;
  // Room for `count` bytes after the bytes kept so far. May throw to end
  // the decoding; the exception leaves InflateGzipMember as it is.
  virtual uint8_t* Room(int32_t count) = 0;
  // Keeps the `count` bytes just written at Room(). May throw as Room.
  virtual void Keep(int32_t count) = 0;
};

// Decodes the gzip member at `input`'s position into `output`: checks the
// header (ID, deflate method, no reserved flag; the optional fields are
// skipped and the header CRC is not checked), inflates the deflate data in
// 32 KB chunks and reads the trailer, unchecked, into the ending. When the
// member is Whole, `input` lies just after the deflate data and the
// trailer bytes read (trailer false: fewer than 8 bytes followed). The
// member's damage ends decoding with the bytes of every successful inflate
// call kept, and with FailedCall::kKeepOutput those the failing call wrote
// too: deflate data that end early give CutShort, any other failure of the
// header or of zlib Corrupt. An exception from `output` passes through.
MemberEnding InflateGzipMember(
    ByteStream& input, InflateTarget& output,
    FailedCall failed_call = FailedCall::kDropOutput);

// Whether the bytes at `input`'s position could start a gzip member: as far
// as they go (none at all is a start cut short, and counts), the ID bytes,
// the deflate method and no reserved flag. Does not move `input`.
bool CouldStartGzipMember(const ByteStream& input);

}  // namespace glossmill

#endif  // GLOSSMILL_CONTAINER_GZIP_MEMBER_H_
