/*
 * Keeps a running CRC-32 over a stream's bytes from its start and turns a MemberEnding into
 * messages for the user. Advance, Crc and Findings all extend the checksum through TakeTo, which
 * only moves forward from the last byte taken, so calls may come in any order and no byte is taken
 * twice. Findings reports an early ending alone, or else compares the trailer's length and CRC
 * with the data.
 */
#include "container/member_check.h"

#include <zlib.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

namespace glossmill {
namespace {

// Formats into a 256-byte buffer, so longer messages are cut to 255 characters; the attribute lets
// the compiler check the arguments against the format.
std::string Formatted(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
std::string Formatted(const char* format, ...) {
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

}  // namespace

uint32_t Crc32(uint32_t crc, const uint8_t* data, uint64_t size) {
  return static_cast<uint32_t>(crc32_z(crc, data, static_cast<z_size_t>(size)));
}

void MemberCheck::TakeTo(ByteStream& data, int64_t end) {
  // Clamps the target to the bytes available, and a target at or behind end_ does nothing: with
  // end_ at 524288, a request for 10 returns at once, so a backward step never shrinks the
  // checksum.
  end = std::min<int64_t>(end, data.Available(0));
  if (end_ >= end) return;
  crc_ = Crc32(crc_, data.Data() + end_, static_cast<uint64_t>(end - end_));
  end_ = end;
}

uint32_t MemberCheck::Crc(ByteStream& data) {
  TakeTo(data, data.Size());
  return crc_;
}

std::vector<std::string> MemberCheck::Findings(const MemberEnding& ending,
                                               ByteStream& data) {
  const int64_t size = data.Size();
  std::vector<std::string> findings;
  switch (ending.kind) {
    case MemberEnding::Kind::CutShort:
      findings.push_back(Formatted(
          "the compressed data end early; unpacked the first %" PRId64 " bytes",
          size));
      return findings;
    case MemberEnding::Kind::Corrupt:
      findings.push_back(Formatted(
          "the compressed data are damaged; unpacked the first %" PRId64
          " bytes",
          size));
      return findings;
    case MemberEnding::Kind::OutOfRoom:
    case MemberEnding::Kind::OutOfMemory:
      findings.push_back(Formatted(
          "the data are larger than can be held (2 GiB); unpacked the first "
          "%" PRId64 " bytes",
          size));
      return findings;
    case MemberEnding::Kind::Whole:
      break;
  }
  // Without a trailer a whole member has no findings, whatever the stored fields hold.
  if (!ending.trailer) return findings;
  // ISIZE is the length modulo 2^32.
  if (ending.stored_length != static_cast<uint32_t>(size)) {
    findings.push_back(Formatted("the stored length (%" PRIu32
                                 " bytes) does not match the data (%" PRId64
                                 " bytes); unpacked all of them",
                                 ending.stored_length, size));
  }
  if (ending.stored_crc != 0) {
    // The checksum is taken here only for a nonzero stored CRC; with 0 it stays where Advance left
    // it until Crc is called.
    TakeTo(data, size);
    if (crc_ != ending.stored_crc) {
      findings.push_back(Formatted("the stored CRC-32 (%08" PRIX32
                                   ") does not match the data's (%08" PRIX32
                                   "); unpacked all %" PRId64 " bytes",
                                   ending.stored_crc, crc_, size));
    }
  }
  return findings;
}

}  // namespace glossmill
