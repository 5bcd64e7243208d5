// Gzip member decoding: one RFC 1952 member from a ByteStream into another.
//
// The gzip framing (header, optional fields, trailer checks) is parsed here;
// only the raw deflate data go to zlib, through fixed 32 KB chunks. Every
// failure, our own checks and zlib's, is raised as EZDecompressionError
// with a zlib-style code and a fixed message from the table below.
#ifndef GLOSSMILL_CONTAINER_GZIP_MEMBER_H_
#define GLOSSMILL_CONTAINER_GZIP_MEMBER_H_

#include <cstdint>
#include <stdexcept>
#include <string>

#include "base/byte_stream.h"

namespace glossmill {

// Kinds of failure, turned into the codes -1 to -6 in this order.
enum class ZErrorKind { File, Stream, Data, Memory, Buffer, Version };

// A failure of the compression layer: the message and the zlib-style code.
class EZLibError : public std::runtime_error {
 public:
  // The message is looked up from `code`:
  //    2 "need dictionary"       -1 "file error"    -4 "insufficient memory"
  //    1 "stream end"            -2 "stream error"  -5 "buffer error"
  //    0 "ok"                    -3 "data error"    -6 "incompatible version"
  //   -7 "" (and any other code "")
  explicit EZLibError(int code);
  explicit EZLibError(ZErrorKind kind);
  int ResultCode() const { return result_code_; }

 private:
  int result_code_;
};

// The only error this layer raises.
class EZDecompressionError : public EZLibError {
 public:
  using EZLibError::EZLibError;
};

// The fixed message of a zlib-style code ("" outside the table).
const char* ZLibMessage(int code);

// Returns `code` when it is 0 or greater; throws EZDecompressionError(code)
// when it is negative.
int CheckInflateCode(int code);

// Where inflated bytes go, for decoding into something other than a
// ByteStream. The inflate loop asks for room for one call's output before
// the call and keeps what the call produced only once it has succeeded, so
// a failing call adds nothing.
class InflateTarget {
 public:
  virtual ~InflateTarget() = default;
  // Room for `count` bytes after the bytes kept so far.
  virtual uint8_t* Room(int32_t count) = 0;
  // Keeps the `count` bytes just written at Room(). Throws
  // EStreamError("Stream write error") when the target cannot hold them;
  // may throw to end the decoding early.
  virtual void Keep(int32_t count) = 0;
};

// Inflates raw deflate data from `input`'s position into `output` at its
// position. On return `input` lies on the first byte after the deflate
// data. Throws EZDecompressionError with zlib's code on every zlib failure;
// `output` then holds the bytes of every inflate call before the failing
// one. Deflate data cut short end with code -5, "buffer error". The two
// streams must be different ones; the same stream fails with code -2,
// "stream error", before anything is read or written.
void InflateRaw(ByteStream& input, ByteStream& output);
// The same into `output`, which receives the bytes of every successful
// call; `input` must not be where the target writes.
void InflateRaw(ByteStream& input, InflateTarget& output);

// Decodes one gzip member from `input` (positioned on its first byte) into
// `output` from its position on. Returns the header's name and comment
// (bytes as stored) and its time as days since 1899-12-30 (MTIME / 86400 +
// 25569; 0 for MTIME 0). On success `input` lies just after the trailer and
// `output` at its end. Throws EZDecompressionError on every failure; header
// failures leave `output` unchanged, trailer failures leave every
// decompressed byte in it.
void DecodeGzipMember(ByteStream& input, ByteStream& output,
                      std::string& memberName, std::string& comment,
                      double& modifiedTime);
// The same, discarding the header's name, comment and time.
void DecodeGzipMember(ByteStream& input, ByteStream& output);

// The header and the deflate data of one member, as DecodeGzipMember
// decodes them, into `output`; the trailer is neither read nor checked, and
// `input` is left on its first byte. For a caller that keeps the decoded
// bytes whatever the trailer says, the checks would only cost time.
void DecodeGzipMemberData(ByteStream& input, InflateTarget& output);
// The same into a ByteStream, at its position.
void DecodeGzipMemberData(ByteStream& input, ByteStream& output);

}  // namespace glossmill

#endif  // GLOSSMILL_CONTAINER_GZIP_MEMBER_H_
