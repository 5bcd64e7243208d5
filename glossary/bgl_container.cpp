#include "glossary/bgl_container.h"

#include <zlib.h>

#include <cstdio>
#include <stdexcept>

#include "container/gzip_member.h"

namespace glossmill {
namespace glossary {
namespace {

constexpr uint8_t kSignature[] = {0x12, 0x34, 0x00};
constexpr uint8_t kFirstVersion = 1;
constexpr uint8_t kLastVersion = 2;
constexpr int64_t kHeaderSize = 6;
constexpr int32_t kTrailerSize = 8;
constexpr int32_t kInitialRoom = 65536;

// Thrown by the target to stop inflating at the size limit.
struct SizeLimitReached {};

// Keeps the inflated bytes at the end of a ByteStream and folds each piece
// into the CRC-32 while it is still in the cache.
class CheckingTarget : public InflateTarget {
 public:
  explicit CheckingTarget(ByteStream& data) : data_(data) {}

  uint8_t* Room(int32_t count) override {
    uint8_t* room = data_.TailRoom(count);
    if (room == nullptr) throw SizeLimitReached();
    return room;
  }
  void Keep(int32_t count) override {
    crc_ = crc32(crc_, data_.Data() + data_.Size(), static_cast<uInt>(count));
    data_.KeepTail(count);
  }
  uint32_t Crc() const { return static_cast<uint32_t>(crc_); }

 private:
  ByteStream& data_;
  uLong crc_ = crc32(0, Z_NULL, 0);
};

uint32_t LoadLE32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) |
         static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 |
         static_cast<uint32_t>(bytes[3]) << 24;
}

std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

[[noreturn]] void NotBgl(const std::string& name, const std::string& why) {
  throw std::runtime_error(name + ": not a BGL glossary (" + why + ")");
}

}  // namespace

void DecodeBglContainer(ByteStream& file, const std::string& name,
                        ByteStream& data, ReadReport& report) {
  const uint8_t* bytes = file.Data();
  const int64_t size = file.Size();
  if (size < kHeaderSize || bytes[0] != kSignature[0] ||
      bytes[1] != kSignature[1] || bytes[2] != kSignature[2] ||
      bytes[3] < kFirstVersion || bytes[3] > kLastVersion) {
    NotBgl(name, "no BGL signature");
  }
  const int64_t offset = bytes[4] << 8 | bytes[5];
  if (offset < kHeaderSize) {
    NotBgl(name, "the compressed data would start at byte " +
                     std::to_string(offset) + ", inside the header");
  }
  if (offset > size) {
    NotBgl(name, "the compressed data would start at byte " +
                     std::to_string(offset) + ", past the end of the file");
  }
  report.version = bytes[3];
  report.member_offset = static_cast<uint64_t>(offset);

  file.SetPosition(offset);
  // Inflating asks for room a chunk at a time; room for two chunks at once
  // spares a small glossary (and every fuzz input) a reallocation.
  (void)data.TailRoom(kInitialRoom);
  const int32_t start = data.Size();
  data.SetPosition(start);
  CheckingTarget target(data);
  bool complete = false;
  try {
    DecodeGzipMemberData(file, target);
    complete = true;
  } catch (const EZDecompressionError& error) {
    report.truncated = true;
    const int32_t read = data.Size() - start;
    if (error.ResultCode() == Z_BUF_ERROR) {
      report.warnings.push_back(
          "the compressed data end early; read the first " +
          std::to_string(read) + " bytes");
    } else {
      report.warnings.push_back(
          "the compressed data are damaged (" + std::string(error.what()) +
          "); read the first " + std::to_string(read) + " bytes");
    }
  } catch (const SizeLimitReached&) {
    report.truncated = true;
    report.warnings.push_back(
        "the decompressed data exceed 2 GiB; read the first " +
        std::to_string(data.Size() - start) + " bytes");
  }
  const int32_t read = data.Size() - start;
  report.decompressed_bytes = static_cast<uint64_t>(read);
  if (!complete) return;

  uint8_t trailer[kTrailerSize];
  if (file.Read(trailer, kTrailerSize) < kTrailerSize) {
    report.warnings.push_back(
        "the compressed data lack their checksum; the data were not checked");
    return;
  }
  const uint32_t stored_crc = LoadLE32(trailer);       // CRC32
  const uint32_t stored_size = LoadLE32(trailer + 4);  // ISIZE
  report.stored_size = stored_size;
  if (stored_crc == 0 && target.Crc() != 0) {
    report.crc_zero = true;
  } else if (stored_crc != target.Crc()) {
    report.crc_mismatch = true;
    report.warnings.push_back("the checksum of the decompressed data is " +
                              Hex32(target.Crc()) + ", not " +
                              Hex32(stored_crc) + " as stored");
  }
  if (stored_size != static_cast<uint32_t>(read)) {
    report.length_mismatch = true;
    report.warnings.push_back("the decompressed data hold " +
                              std::to_string(read) + " bytes, not " +
                              std::to_string(stored_size) + " as stored");
  }
}

}  // namespace glossary
}  // namespace glossmill
