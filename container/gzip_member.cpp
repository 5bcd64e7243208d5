#include "container/gzip_member.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace glossmill {
namespace {

// Size of the input and output chunks of the inflate loop and of the
// pieces the CRC pass folds in.
constexpr int32_t kChunkSize = 32768;

// Messages of the codes 2 down to -7, in that order.
constexpr const char* kZLibMessages[] = {
    "need dictionary",       // 2   Z_NEED_DICT
    "stream end",            // 1   Z_STREAM_END
    "ok",                    // 0   Z_OK
    "file error",            // -1  Z_ERRNO
    "stream error",          // -2  Z_STREAM_ERROR
    "data error",            // -3  Z_DATA_ERROR
    "insufficient memory",   // -4  Z_MEM_ERROR
    "buffer error",          // -5  Z_BUF_ERROR
    "incompatible version",  // -6  Z_VERSION_ERROR
    "",                      // -7  no zlib name
};
constexpr int kHighestCode = 2;
constexpr int kLowestCode = -7;

// Flag bits of the member header (FLG).
constexpr uint8_t kFlagHeaderCrc = 0x02;  // FHCRC
constexpr uint8_t kFlagExtra = 0x04;      // FEXTRA
constexpr uint8_t kFlagName = 0x08;       // FNAME
constexpr uint8_t kFlagComment = 0x10;    // FCOMMENT
constexpr uint8_t kFlagReserved = 0xE0;   // must be zero

// Seconds per day, and the day number of 1970-01-01 counted from
// 1899-12-30, the epoch of the returned time.
constexpr double kSecondsPerDay = 86400.0;
constexpr double kUnixEpochDay = 25569.0;

int CodeOfKind(ZErrorKind kind) { return -1 - static_cast<int>(kind); }

[[noreturn]] void ThrowDataError() {
  throw EZDecompressionError(ZErrorKind::Data);
}

uint32_t LoadLE16(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8;
}

uint32_t LoadLE32(const uint8_t* bytes) {
  return LoadLE16(bytes) | LoadLE16(bytes + 2) << 16;
}

// Appends bytes to `text` up to and excluding a zero byte, which is
// consumed; stops quietly at the end of `input`.
void ReadZeroTerminated(ByteStream& input, std::string& text) {
  uint8_t byte;
  while (input.ReadByte(byte) && byte != 0) {
    text.push_back(static_cast<char>(byte));
  }
}

// A raw inflate stream, released with inflateEnd when it goes out of scope
// unless End() has already released it. The release on the error paths
// ignores inflateEnd's result so that the error in flight is the one seen.
class RawInflateStream {
 public:
  RawInflateStream() {
    CheckInflateCode(
        inflateInit2(&stream_, -MAX_WBITS));  // window bits -15: no wrapper
    active_ = true;
  }
  ~RawInflateStream() {
    if (active_) (void)inflateEnd(&stream_);
  }
  RawInflateStream(const RawInflateStream&) = delete;
  RawInflateStream& operator=(const RawInflateStream&) = delete;

  z_stream& get() { return stream_; }

  // Releases the stream and returns inflateEnd's result.
  int End() {
    active_ = false;
    return inflateEnd(&stream_);
  }

 private:
  z_stream stream_{};  // zero-filled: default allocators, no input yet
  bool active_ = false;
};

// Reads a member header up to the first byte of its deflate data.
void ReadGzipHeader(ByteStream& input, std::string& memberName,
                    std::string& comment, double& modifiedTime) {
  uint8_t header[10];
  if (input.Read(header, 10) < 10) ThrowDataError();
  const uint8_t id1 = header[0];                // ID1
  const uint8_t id2 = header[1];                // ID2
  const uint8_t method = header[2];             // CM
  const uint8_t flags = header[3];              // FLG
  const uint32_t mtime = LoadLE32(header + 4);  // MTIME
  // header[8] is XFL and header[9] OS: both ignored.
  if (id1 != 0x1F || id2 != 0x8B) ThrowDataError();  // not a gzip member
  if (method != 8) ThrowDataError();                 // only deflate
  if (flags & kFlagReserved) ThrowDataError();       // reserved bits set
  // FTEXT (bit 0) only hints at the content and changes nothing here.

  modifiedTime = mtime == 0 ? 0.0 : mtime / kSecondsPerDay + kUnixEpochDay;

  if (flags & kFlagExtra) {
    uint8_t xlen_bytes[2];
    if (input.Read(xlen_bytes, 2) < 2) ThrowDataError();  // XLEN
    // The extra data are skipped unread; the position may pass the end,
    // which the check before the deflate data catches.
    input.SetPosition(static_cast<int64_t>(input.Position()) +
                      LoadLE16(xlen_bytes));
  }
  memberName.clear();
  if (flags & kFlagName) ReadZeroTerminated(input, memberName);  // FNAME
  comment.clear();
  if (flags & kFlagComment) ReadZeroTerminated(input, comment);  // FCOMMENT
  if (flags & kFlagHeaderCrc) {
    // CRC16 of the header: skipped, not verified.
    input.SetPosition(static_cast<int64_t>(input.Position()) + 2);
  }
  if (input.Position() >= input.Size()) ThrowDataError();  // no deflate data
}

// Keeps inflated bytes in a ByteStream. Appending at the stream's end, the
// bytes are inflated straight into the stream's own memory; elsewhere, or
// when the stream cannot grow by a whole chunk, they go through a chunk of
// their own and are written as the stream writes them.
class StreamTarget : public InflateTarget {
 public:
  explicit StreamTarget(ByteStream& output) : output_(output) {}

  uint8_t* Room(int32_t count) override {
    direct_ = output_.Position() == output_.Size() ? output_.TailRoom(count)
                                                   : nullptr;
    if (direct_ != nullptr) return direct_;
    if (!chunk_) chunk_.reset(new uint8_t[kChunkSize]);
    return chunk_.get();
  }
  void Keep(int32_t count) override {
    if (direct_ != nullptr) {
      output_.KeepTail(count);
    } else {
      output_.WriteExact(chunk_.get(), count);
    }
  }

 private:
  ByteStream& output_;
  uint8_t* direct_ = nullptr;
  std::unique_ptr<uint8_t[]> chunk_;
};

}  // namespace

EZLibError::EZLibError(int code)
    : std::runtime_error(ZLibMessage(code)), result_code_(code) {}

EZLibError::EZLibError(ZErrorKind kind) : EZLibError(CodeOfKind(kind)) {}

const char* ZLibMessage(int code) {
  if (code > kHighestCode || code < kLowestCode) return "";
  return kZLibMessages[kHighestCode - code];
}

int CheckInflateCode(int code) {
  if (code < 0) throw EZDecompressionError(code);
  return code;
}

void InflateRaw(ByteStream& input, ByteStream& output) {
  // zlib reads the input where it lies; writing the output must not move it.
  if (&input == &output) throw EZDecompressionError(ZErrorKind::Stream);
  StreamTarget target(output);
  InflateRaw(input, target);
}

void InflateRaw(ByteStream& input, InflateTarget& output) {
  RawInflateStream inflater;
  z_stream& stream = inflater.get();

  // Hands zlib the next input chunk where it lies in `input` (zlib only
  // reads it), moving the position past it; returns its size, 0 at the
  // end.
  auto next_input_chunk = [&]() -> int32_t {
    const int32_t from = input.Position();
    if (from < 0 || from >= input.Size()) return 0;
    const int32_t size = std::min(kChunkSize, input.Size() - from);
    stream.next_in = const_cast<Bytef*>(input.Data() + from);
    stream.avail_in = static_cast<uInt>(size);
    input.SetPosition(from + size);
    return size;
  };

  // Runs one inflate call into room for one output chunk. The result is
  // checked before anything is kept, so a failing call adds no bytes.
  auto inflate_once = [&](int flush) {
    stream.next_out = output.Room(kChunkSize);
    stream.avail_out = kChunkSize;
    const int result = CheckInflateCode(inflate(&stream, flush));
    output.Keep(kChunkSize - static_cast<int32_t>(stream.avail_out));
    return result;
  };

  int result = Z_OK;
  int32_t available = next_input_chunk();
  while (available > 0) {
    do {
      result = inflate_once(Z_NO_FLUSH);
    } while (result != Z_STREAM_END && stream.avail_in > 0);
    if (result != Z_STREAM_END) {
      available = next_input_chunk();
    } else {
      // The deflate data ended inside the chunk: give back what follows
      // them, so the caller reads on from their end.
      if (stream.avail_in > 0) {
        input.SetPosition(static_cast<int64_t>(input.Position()) -
                          stream.avail_in);
      }
      available = 0;
    }
  }
  // The input ran out before the end of the deflate data: let zlib finish
  // what it holds. Data cut short make it answer Z_BUF_ERROR here.
  while (result != Z_STREAM_END) {
    stream.next_in = nullptr;
    stream.avail_in = 0;
    result = inflate_once(Z_FINISH);
  }
  CheckInflateCode(inflater.End());
}

void DecodeGzipMember(ByteStream& input, ByteStream& output,
                      std::string& memberName, std::string& comment,
                      double& modifiedTime) {
  ReadGzipHeader(input, memberName, comment, modifiedTime);
  const int32_t start = output.Position();
  InflateRaw(input, output);

  uint8_t trailer[8];
  if (input.Read(trailer, 8) < 8) ThrowDataError();
  const uint32_t expected_crc = LoadLE32(trailer);       // CRC32
  const uint32_t expected_size = LoadLE32(trailer + 4);  // ISIZE

  // The CRC is folded over the bytes in place, in chunk-sized pieces (crc32
  // takes a 32-bit count). From a negative start nothing can have been
  // written, so nothing is folded.
  uLong crc = crc32(0, Z_NULL, 0);
  const int32_t end = output.Size();
  for (int32_t at = start < 0 ? end : start; at < end;) {
    const int32_t piece = end - at < kChunkSize ? end - at : kChunkSize;
    crc = crc32(crc, output.Data() + at, static_cast<uInt>(piece));
    at += piece;
  }
  output.SetPosition(end);
  if (static_cast<uint32_t>(crc) != expected_crc) ThrowDataError();
  // ISIZE holds the length modulo 2^32.
  if (static_cast<uint32_t>(static_cast<int64_t>(end) - start) !=
      expected_size) {
    ThrowDataError();
  }
}

void DecodeGzipMember(ByteStream& input, ByteStream& output) {
  std::string member_name;
  std::string comment;
  double modified_time = 0;
  DecodeGzipMember(input, output, member_name, comment, modified_time);
}

void DecodeGzipMemberData(ByteStream& input, InflateTarget& output) {
  std::string member_name;
  std::string comment;
  double modified_time = 0;
  ReadGzipHeader(input, member_name, comment, modified_time);
  InflateRaw(input, output);
}

void DecodeGzipMemberData(ByteStream& input, ByteStream& output) {
  if (&input == &output) throw EZDecompressionError(ZErrorKind::Stream);
  StreamTarget target(output);
  DecodeGzipMemberData(input, target);
}

}  // namespace glossmill
