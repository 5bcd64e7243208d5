#include "app/window/log_store.h"

#include <algorithm>
#include <cstring>

namespace glossmill {
namespace {

// A record is a header, the number (length << 1) | kind, then:
//   kind 0 (whole): the line's bytes;
//   kind 1 (difference from the line before): over the positions both
//     lines have, pairs of (count of agreeing bytes, count of differing
//     bytes, the differing bytes of this line); then this line's bytes past
//     the end of the line before.
// Numbers are written 7 bits to a byte, low bits first, the high bit set on
// every byte but the last.
constexpr unsigned kWholeLine = 0;
constexpr unsigned kDifference = 1;
// Agreeing stretches shorter than this are stored as differing bytes: a
// new pair would cost at least two bytes of counts.
constexpr size_t kShortestAgreement = 3;
constexpr size_t kMaxNumberBytes = 10;

uint8_t* PutNumber(uint8_t* out, size_t value) {
  while (value >= 0x80) {
    *out++ = static_cast<uint8_t>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  *out++ = static_cast<uint8_t>(value);
  return out;
}

size_t GetNumber(const uint8_t*& in) {
  size_t value = 0;
  for (unsigned shift = 0;; shift += 7) {
    const uint8_t byte = *in++;
    value |= static_cast<size_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return value;
  }
}

size_t NumberSize(size_t value) {
  size_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

size_t WholeRecordSize(size_t line_size) {
  return NumberSize(line_size << 1) + line_size;
}

uint8_t* PutWholeRecord(uint8_t* out, std::string_view line) {
  out = PutNumber(out, (line.size() << 1) | kWholeLine);
  if (!line.empty()) std::memcpy(out, line.data(), line.size());
  return out + line.size();
}

// The most bytes a kind-1 record of a line of `line_size` bytes can take:
// each pair but the first follows an agreeing stretch of at least
// kShortestAgreement bytes.
size_t MaxDifferenceSize(size_t line_size) {
  return kMaxNumberBytes + line_size +
         (line_size / kShortestAgreement + 2) * 2 * kMaxNumberBytes;
}

// The number of bytes from `pos` on, before `end`, where `a` and `b` agree.
size_t AgreeingBytes(const char* a, const char* b, size_t pos, size_t end) {
  const size_t begin = pos;
  for (; pos + 8 <= end; pos += 8) {
    uint64_t wa, wb;
    std::memcpy(&wa, a + pos, 8);
    std::memcpy(&wb, b + pos, 8);
    if (wa != wb) break;
  }
  while (pos < end && a[pos] == b[pos]) ++pos;
  return pos - begin;
}

// Writes the kind-1 record of `line` after `before` at `out`, which has
// room for MaxDifferenceSize(line.size()) bytes; returns its end.
uint8_t* PutDifferenceRecord(uint8_t* out, std::string_view before,
                             std::string_view line) {
  out = PutNumber(out, (line.size() << 1) | kDifference);
  const char* const a = before.data();
  const char* const b = line.data();
  const size_t common = std::min(before.size(), line.size());
  size_t pos = 0;
  while (pos < common) {
    const size_t agree_begin = pos;
    pos += AgreeingBytes(a, b, pos, common);
    const size_t differ_begin = pos;
    while (pos < common) {
      if (a[pos] != b[pos]) {
        ++pos;
        continue;
      }
      const size_t agreeing =
          AgreeingBytes(a, b, pos, std::min(common, pos + kShortestAgreement));
      if (agreeing >= kShortestAgreement) break;
      pos += agreeing;  // too short to be worth a pair: stored as differing
    }
    out = PutNumber(out, differ_begin - agree_begin);
    out = PutNumber(out, pos - differ_begin);
    std::memcpy(out, b + differ_begin, pos - differ_begin);
    out += pos - differ_begin;
  }
  if (line.size() > common) {
    std::memcpy(out, b + common, line.size() - common);
  }
  return out + (line.size() - common);
}

}  // namespace

void LogStore::Reader::Next() {
  const size_t header = GetNumber(next_);
  const size_t size = header >> 1;
  if ((header & 1) == kWholeLine) {
    line_.assign(reinterpret_cast<const char*>(next_), size);
    next_ += size;
    return;
  }
  // line_ holds the line before: its agreeing bytes stay where they are.
  const size_t common = std::min(line_.size(), size);
  line_.resize(size);
  char* const out = line_.data();
  size_t pos = 0;
  while (pos < common) {
    pos += GetNumber(next_);
    const size_t differing = GetNumber(next_);
    std::memcpy(out + pos, next_, differing);
    next_ += differing;
    pos += differing;
  }
  std::memcpy(out + common, next_, size - common);
  next_ += size - common;
}

void LogStore::Append(std::string_view line) {
  const size_t whole_size = WholeRecordSize(line.size());
  const size_t room = static_cast<size_t>(write_end_ - write_);
  if (lines_in_group_ > 0 && lines_in_group_ < kGroupLines &&
      room >= std::max(whole_size, MaxDifferenceSize(line.size()))) {
    uint8_t* const end = PutDifferenceRecord(write_, last_line_, line);
    write_ = static_cast<size_t>(end - write_) < whole_size
                 ? end
                 : PutWholeRecord(write_, line);
  } else {
    Reserve(whole_size);
    groups_.push_back({line_count_, write_});
    lines_in_group_ = 0;
    write_ = PutWholeRecord(write_, line);
  }
  last_line_.assign(line.data(), line.size());
  ++line_count_;
  ++lines_in_group_;
}

void LogStore::Reserve(size_t size) {
  if (size <= static_cast<size_t>(write_end_ - write_)) return;
  const size_t chunk_size = std::max(kChunkBytes, size);
  // Not value-initialised: only written bytes are read, and pages never
  // written cost nothing.
  chunks_.emplace_back(new uint8_t[chunk_size]);
  write_ = chunks_.back().get();
  write_end_ = write_ + chunk_size;
}
void LogStore::Clear() {
  chunks_.clear();
  chunks_.shrink_to_fit();
  groups_.clear();
  groups_.shrink_to_fit();
  write_ = write_end_ = nullptr;
  line_count_ = 0;
  lines_in_group_ = 0;
  last_line_.clear();
  last_line_.shrink_to_fit();
}

std::string LogStore::Line(size_t index) const {
  std::string line;
  ForEachLine(index, index + 1, [&line](size_t, std::string_view bytes) {
    line.assign(bytes.data(), bytes.size());
  });
  return line;
}

const LogStore::Group& LogStore::GroupOf(size_t index) const {
  // The last group whose first line is at or before `index`.
  auto after = std::upper_bound(
      groups_.begin(), groups_.end(), index,
      [](size_t line, const Group& group) { return line < group.first_line; });
  return *(after - 1);
}

}  // namespace glossmill
