#include "container/gzip_member.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

namespace glossmill {
namespace {

// Size of the input and output chunks of the inflate loop.
constexpr int32_t kChunkSize = 32768;

// Flag bits of the member header (FLG).
constexpr uint8_t kFlagHeaderCrc = 0x02;  // FHCRC
constexpr uint8_t kFlagExtra = 0x04;      // FEXTRA
constexpr uint8_t kFlagName = 0x08;       // FNAME
constexpr uint8_t kFlagComment = 0x10;    // FCOMMENT
constexpr uint8_t kFlagReserved = 0xE0;   // must be zero

uint32_t LoadLE16(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8;
}

uint32_t LoadLE32(const uint8_t* bytes) {
  return LoadLE16(bytes) | LoadLE16(bytes + 2) << 16;
}

// Skips bytes up to and including a zero byte; stops quietly at the end
// of `input`.
void SkipZeroTerminated(ByteStream& input) {
  uint8_t byte;
  while (input.ReadByte(byte) && byte != 0) {
  }
}

// Whether the first `size` bytes of a member header (at most 4: ID1, ID2,
// CM, FLG) are those of a gzip header of deflate data.
bool HeaderStartFits(const uint8_t* header, int32_t size) {
  if (size > 0 && header[0] != 0x1F) return false;  // ID1
  if (size > 1 && header[1] != 0x8B) return false;  // ID2
  if (size > 2 && header[2] != 8) return false;     // CM: deflate
  if (size > 3 && (header[3] & kFlagReserved)) return false;
  return true;
}

// How reading a member header went.
enum class HeaderRead {
  kRead,  // the deflate data start at the position
  kCut,   // the input ended inside the header, or right after it
  kBad,   // no gzip header of deflate data
};

// Reads a member header up to the first byte of its deflate data.
HeaderRead SkipGzipHeader(ByteStream& input) {
  uint8_t header[10];
  const int32_t got = input.Read(header, 10);
  if (!HeaderStartFits(header, std::min(got, 4))) return HeaderRead::kBad;
  if (got < 10) return HeaderRead::kCut;
  const uint8_t flags = header[3];  // FLG
  // header[4..7] is MTIME, [8] XFL and [9] OS: all ignored.
  // FTEXT (bit 0) only hints at the content and changes nothing here.
  if (flags & kFlagExtra) {
    uint8_t xlen_bytes[2];
    if (input.Read(xlen_bytes, 2) < 2) return HeaderRead::kCut;  // XLEN
    // The extra data are skipped unread; the position may pass the end,
    // which the check before the deflate data catches.
    input.SetPosition(static_cast<int64_t>(input.Position()) +
                      LoadLE16(xlen_bytes));
  }
  if (flags & kFlagName) SkipZeroTerminated(input);     // FNAME
  if (flags & kFlagComment) SkipZeroTerminated(input);  // FCOMMENT
  if (flags & kFlagHeaderCrc) {
    // CRC16 of the header: skipped, not verified.
    input.SetPosition(static_cast<int64_t>(input.Position()) + 2);
  }
  // Deflate data must follow.
  return input.Position() < input.Size() ? HeaderRead::kRead : HeaderRead::kCut;
}

// A raw inflate stream (no wrapper), released when it goes out of scope.
class RawInflateStream {
 public:
  RawInflateStream() : init_code_(inflateInit2(&stream_, -MAX_WBITS)) {}
  ~RawInflateStream() {
    if (init_code_ == Z_OK) (void)inflateEnd(&stream_);
  }
  RawInflateStream(const RawInflateStream&) = delete;
  RawInflateStream& operator=(const RawInflateStream&) = delete;

  // inflateInit2's result: Z_OK, or why there is no stream.
  int InitCode() const { return init_code_; }
  z_stream& get() { return stream_; }

 private:
  z_stream stream_{};  // zero-filled: default allocators, no input yet
  int init_code_;
};

// The ending of deflate data that failed with zlib's `code`.
MemberEnding Failed(int code) {
  MemberEnding ending;
  // zlib's buffer error: the input ended inside the deflate data.
  ending.kind = code == Z_BUF_ERROR ? MemberEnding::Kind::CutShort
                                    : MemberEnding::Kind::Corrupt;
  ending.zlib_code = code;
  return ending;
}

// Inflates raw deflate data from `input`'s position into `output`; on
// success `input` lies on the first byte after them. Returns Z_STREAM_END,
// or the negative code of the failing call (Z_BUF_ERROR: the data are cut
// short), whose output is kept as `failed_call` says.
int InflateRaw(ByteStream& input, InflateTarget& output,
               FailedCall failed_call) {
  RawInflateStream inflater;
  if (inflater.InitCode() != Z_OK) return inflater.InitCode();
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
  // checked before anything is kept: a failing call adds no bytes unless
  // its output is to be kept. zlib writes out every byte it decoded before
  // the code it cannot read (Z_DATA_ERROR), and counts them in avail_out.
  const bool keep_failed = failed_call == FailedCall::kKeepOutput;
  auto inflate_once = [&](int flush) {
    stream.next_out = output.Room(kChunkSize);
    stream.avail_out = kChunkSize;
    const int result = inflate(&stream, flush);
    const int32_t produced =
        kChunkSize - static_cast<int32_t>(stream.avail_out);
    if (result >= 0 || (keep_failed && produced > 0)) output.Keep(produced);
    return result;
  };

  int result = Z_OK;
  int32_t available = next_input_chunk();
  while (available > 0) {
    do {
      result = inflate_once(Z_NO_FLUSH);
      if (result < 0) return result;
    } while (result != Z_STREAM_END && stream.avail_in > 0);
    if (result != Z_STREAM_END) {
      available = next_input_chunk();
    } else {
      // The deflate data ended inside the chunk: give back what follows
      // them, so the trailer is read from their end.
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
    if (result < 0) return result;
  }
  return result;
}

}  // namespace

bool CouldStartGzipMember(const ByteStream& input) {
  const int64_t from = input.Position();
  const int64_t size = input.Size();
  if (from < 0 || from >= size) return true;  // none: a start cut short
  return HeaderStartFits(
      input.Data() + from,
      static_cast<int32_t>(std::min<int64_t>(size - from, 4)));
}

MemberEnding InflateGzipMember(ByteStream& input, InflateTarget& output,
                               FailedCall failed_call) {
  const HeaderRead header = SkipGzipHeader(input);
  if (header != HeaderRead::kRead) {
    MemberEnding ending = Failed(Z_DATA_ERROR);
    ending.header_cut = header == HeaderRead::kCut;
    return ending;
  }
  const int result = InflateRaw(input, output, failed_call);
  if (result != Z_STREAM_END) return Failed(result);
  MemberEnding ending;
  uint8_t trailer[8];
  if (input.Read(trailer, 8) == 8) {
    ending.trailer = true;
    ending.stored_crc = LoadLE32(trailer);         // CRC32
    ending.stored_length = LoadLE32(trailer + 4);  // ISIZE
  }
  return ending;
}

}  // namespace glossmill
