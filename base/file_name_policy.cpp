/*
 * Filters a glossary-given name through a compile-time table of allowed bytes, keeping whole UTF-8
 * sequences when asked; RefusalOf then judges the filtered result.
 */
#include "base/file_name_policy.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "base/utf8.h"

namespace glossmill {
namespace {

constexpr std::array<bool, 256> MakeFileNameBytes() {
  std::array<bool, 256> allowed{};
  for (int byte = 0x20; byte <= 0x7E; ++byte) allowed[byte] = true;
  // Thirteen printable bytes are taken back out, leaving 95 - 13 = 82, as the static_assert below
  // checks.
  for (uint8_t refused :
       {'*', '/', ':', '<', '>', '?', '[', '\\', ']', '^', '`', '|', '~'}) {
    allowed[refused] = false;
  }
  return allowed;
}
constexpr std::array<bool, 256> kFileNameBytes = MakeFileNameBytes();

constexpr int CountFileNameBytes() {
  int count = 0;
  for (bool allowed : kFileNameBytes) count += allowed ? 1 : 0;
  return count;
}
static_assert(CountFileNameBytes() == 82, "82 bytes may stand in a name");

}  // namespace

bool IsFileNameByte(uint8_t byte) { return kFileNameBytes[byte]; }

std::string FilterFileName(std::string_view name, FileNameLetters letters) {
  std::string filtered;
  filtered.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    const uint8_t byte = static_cast<uint8_t>(name[i]);
    // In ASCII-only mode a byte of 0x80 or above reaches the table, which allows only 0x20-0x7E,
    // so it is dropped.
    if (byte < 0x80 || letters == FileNameLetters::kAsciiOnly) {
      if (IsFileNameByte(byte)) filtered.push_back(name[i]);
      ++i;
      continue;
    }
    const size_t length = Utf8SequenceLength(name, i);
    // A length of 0 means a broken sequence, so only this byte is skipped and the next one is
    // judged anew.
    if (length == 0) {
      ++i;
      continue;
    }
    filtered.append(name.substr(i, length));
    i += length;
  }
  return filtered;
}

FileNameRefusal RefusalOf(std::string_view name,
                          const std::vector<std::string>& reserved_names) {
  if (name.empty()) return FileNameRefusal::kEmpty;
  // This also refuses "." and "..", and "..x", which is what filtering "../x" leaves.
  if (name.front() == '.') return FileNameRefusal::kDot;
  if (std::find(reserved_names.begin(), reserved_names.end(), name) !=
      reserved_names.end()) {
    return FileNameRefusal::kReserved;
  }
  return FileNameRefusal::kNone;
}

}  // namespace glossmill
