#include "glossary/bgl_container.h"

#include <zlib.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <utility>

namespace glossmill {
namespace glossary {
namespace {

constexpr uint8_t kSignature[] = {0x12, 0x34, 0x00};
constexpr uint8_t kFirstVersion = 1;
constexpr uint8_t kLastVersion = 2;
constexpr int64_t kHeaderSize = 6;
constexpr int32_t kInitialRoom = 65536;

std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

[[noreturn]] void NotBgl(const std::string& name, const std::string& why) {
  throw std::runtime_error(name + ": not a BGL glossary (" + why + ")");
}

// Checks the header, and that a gzip member starts at its offset (a member
// cut short inside its own header is damage, read as such); returns the
// member's offset and leaves `file` there.
int64_t CheckHeader(ByteStream& file, const std::string& name,
                    ReadReport& report) {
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
  file.SetPosition(offset);
  if (!CouldStartGzipMember(file)) {
    NotBgl(name, "no gzip member at byte " + std::to_string(offset));
  }
  report.version = bytes[3];
  report.member_offset = static_cast<uint64_t>(offset);
  return offset;
}

// Whether the trailer's CRC-32 is to be compared with the data's.
bool ChecksCrc(const MemberEnding& ending) {
  return ending.kind == MemberEnding::Kind::Whole && ending.trailer;
}

// Turns how decoding ended into `report`'s findings; `data_crc` is the
// CRC-32 of the data, looked at only where ChecksCrc(end.ending).
void Report(const MemberFillEnd& end, uint32_t data_crc, ReadReport& report) {
  const MemberEnding& ending = end.ending;
  const int32_t read = end.data_size;
  report.decompressed_bytes = static_cast<uint64_t>(read);
  switch (ending.kind) {
    case MemberEnding::Kind::Whole:
      break;
    case MemberEnding::Kind::Corrupt:
      if (!ending.header_cut) {
        report.truncated = true;
        report.warnings.push_back("the compressed data are damaged (" +
                                  std::string(zError(ending.zlib_code)) +
                                  "); read the first " + std::to_string(read) +
                                  " bytes");
        return;
      }
      [[fallthrough]];  // the member ends inside its header
    case MemberEnding::Kind::CutShort:
      report.truncated = true;
      report.warnings.push_back(
          "the compressed data end early; read the first " +
          std::to_string(read) + " bytes");
      return;
    case MemberEnding::Kind::OutOfRoom:
      report.truncated = true;
      report.warnings.push_back(
          "the decompressed data exceed 2 GiB; read the first " +
          std::to_string(read) + " bytes");
      return;
    case MemberEnding::Kind::OutOfMemory:
      report.truncated = true;
      report.warnings.push_back(
          "memory ran out while decompressing the data; read the first " +
          std::to_string(read) + " bytes");
      return;
  }
  if (!ending.trailer) {
    report.warnings.push_back(
        "the compressed data lack their checksum; the data were not checked");
    return;
  }
  report.stored_size = ending.stored_length;
  if (ending.stored_crc == 0 && data_crc != 0) {
    report.crc_zero = true;
  } else if (ending.stored_crc != data_crc) {
    report.crc_mismatch = true;
    report.warnings.push_back("the checksum of the decompressed data is " +
                              Hex32(data_crc) + ", not " +
                              Hex32(ending.stored_crc) + " as stored");
  }
  if (ending.stored_length != static_cast<uint32_t>(read)) {
    report.length_mismatch = true;
    report.warnings.push_back(
        "the decompressed data hold " + std::to_string(read) + " bytes, not " +
        std::to_string(ending.stored_length) + " as stored");
  }
}

}  // namespace

void DecodeBglContainer(ByteStream& file, const std::string& name,
                        ByteStream& data, ReadReport& report) {
  (void)CheckHeader(file, name, report);
  const int32_t start = data.Size();
  // Inflating asks for room a chunk at a time; room for two chunks at once
  // spares a small glossary (and every fuzz input) a reallocation.
  (void)data.TailRoom(kInitialRoom);
  const MemberFillEnd end =
      DecodeMemberHere(file, data, FailedCall::kKeepOutput);
  uint32_t data_crc = 0;
  if (ChecksCrc(end.ending)) {
    data_crc =
        Crc32(0, data.Data() + start, static_cast<uint64_t>(end.data_size));
  }
  Report(end, data_crc, report);
}

void BglContainerCheck::Finish(ByteStream& data, ReadReport& report) {
  try {
    Report(end_, ChecksCrc(end_.ending) ? crc_.Crc(data) : 0, report);
  } catch (const std::exception&) {
    // Memory exhausted while keeping a warning: what was read stays.
    report.truncated = true;
  }
}

void StartBglContainer(ByteStream file, const std::string& name,
                       ByteStream& data, ReadReport& report,
                       BglContainerCheck& check) {
  (void)CheckHeader(file, name, report);
  MemberFillOptions options;
  options.on_end = [&check](const MemberFillEnd& end) { check.end_ = end; };
  options.failed_call = FailedCall::kKeepOutput;
  StartMemberFill(std::move(file), data, std::move(options));
}

}  // namespace glossary
}  // namespace glossmill
