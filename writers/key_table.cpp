#include "writers/key_table.h"

#include <cstring>

namespace glossmill {
namespace {

inline uint64_t Mix(uint64_t value) {
  value ^= value >> 33;
  value *= 0xFF51AFD7ED558CCDull;
  value ^= value >> 33;
  value *= 0xC4CEB9FE1A85EC53ull;
  value ^= value >> 33;
  return value;
}

}  // namespace

uint64_t KeyTable::Hash(std::string_view key) {
  // Eight bytes at a time, each word mixed in by a multiplication: keys
  // are short, so a few steps hash most.
  uint64_t hash = 0x9E3779B97F4A7C15ull ^ key.size();
  size_t at = 0;
  for (; at + 8 <= key.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, key.data() + at, 8);
    hash = (hash ^ word) * 0x100000001B3ull;
    hash ^= hash >> 29;
  }
  // The last bytes in fixed-size loads (a copy of a variable length is a
  // call): the eight that end a longer key, which may overlap bytes
  // already taken; two fours, overlapping, or three single bytes that
  // cover a short one.
  const char* const data = key.data();
  const size_t size = key.size();
  uint64_t tail = 0;
  if (at < size) {
    if (size >= 8) {
      std::memcpy(&tail, data + size - 8, 8);
    } else if (size >= 4) {
      uint32_t first;
      uint32_t last;
      std::memcpy(&first, data, 4);
      std::memcpy(&last, data + size - 4, 4);
      tail = uint64_t{first} << 32 | last;
    } else {
      tail = uint64_t{static_cast<uint8_t>(data[0])} << 16 |
             uint64_t{static_cast<uint8_t>(data[size / 2])} << 8 |
             static_cast<uint8_t>(data[size - 1]);
    }
  }
  return Mix(hash ^ tail);
}

namespace {

// A record in records_: the key's number and length (4 bytes each, native
// order), then its bytes. A slot leads to the record, so that a lookup
// that finds its key touches one more place in memory, not two.
inline bool RecordHolds(const char* record, std::string_view key,
                        uint32_t* id) {
  uint32_t length;
  std::memcpy(&length, record + 4, 4);
  if (length != key.size() ||
      std::memcmp(record + 8, key.data(), key.size()) != 0) {
    return false;
  }
  std::memcpy(id, record, 4);
  return true;
}

}  // namespace

uint32_t KeyTable::Find(std::string_view key, uint64_t hash) const {
  if (slots_.empty()) return kNone;
  const size_t mask = slots_.size() - 1;
  const uint64_t tag = hash >> 32;
  uint32_t id;
  for (size_t at = Home(hash, mask);; at = (at + 1) & mask) {
    const uint64_t slot = slots_[at];
    if (slot == 0) return kNone;
    if (slot >> 32 == tag &&
        RecordHolds(records_.data() + static_cast<uint32_t>(slot) - 1, key,
                    &id)) {
      return id;
    }
  }
}

uint32_t KeyTable::Intern(std::string_view key, uint64_t hash, bool* added) {
  if ((spans_.size() + 1) * 2 > slots_.size()) Grow();
  const size_t mask = slots_.size() - 1;
  const uint64_t tag = hash >> 32;
  size_t at = Home(hash, mask);
  uint32_t id;
  for (;; at = (at + 1) & mask) {
    const uint64_t slot = slots_[at];
    if (slot == 0) break;
    if (slot >> 32 == tag &&
        RecordHolds(records_.data() + static_cast<uint32_t>(slot) - 1, key,
                    &id)) {
      if (added != nullptr) *added = false;
      return id;
    }
  }
  id = static_cast<uint32_t>(spans_.size());
  const uint32_t length = static_cast<uint32_t>(key.size());
  const uint32_t record = static_cast<uint32_t>(records_.size());
  char header[8];
  std::memcpy(header, &id, 4);
  std::memcpy(header + 4, &length, 4);
  records_.insert(records_.end(), header, header + 8);
  records_.insert(records_.end(), key.data(), key.data() + key.size());
  spans_.push_back(Span{record + 8, length});
  slots_[at] = (tag << 32) | (record + 1u);
  if (added != nullptr) *added = true;
  return id;
}

void KeyTable::Reserve(size_t keys, size_t bytes) {
  // Large room comes in huge pages (LargeVector).
  records_.reserve(bytes + 8 * keys);
  spans_.reserve(keys);
}

void KeyTable::ReserveSlots(size_t keys) {
  size_t slots = slots_.empty() ? 1024 : slots_.size();
  while (keys * 2 > slots) slots *= 2;
  if (slots > slots_.size()) Grow(slots);
}

void KeyTable::Grow() { Grow(slots_.empty() ? 1024 : slots_.size() * 2); }

void KeyTable::Grow(size_t slots) {
  Slots grown;
  grown.Assign(slots);
  const size_t mask = grown.size() - 1;
  for (size_t i = 0; i < slots_.size(); ++i) {
    const uint64_t slot = slots_[i];
    if (slot == 0) continue;
    // The slot holds the upper half of its key's hash: its home.
    size_t at = Home(slot, mask);
    while (grown[at] != 0) at = (at + 1) & mask;
    grown[at] = slot;
  }
  slots_.Swap(grown);
}

void KeyTable::Slots::Assign(size_t count) {
  Clear();
  // A large table is in huge pages, all of it (AllocateLarge aligns it on
  // one): zeroed in order at once, it costs a few page faults, where a
  // block left to fill as the keys fall costs one per small page.
  void* data = AllocateLarge(count * sizeof(uint64_t));
  std::memset(data, 0, count * sizeof(uint64_t));
  data_ = static_cast<uint64_t*>(data);
  size_ = count;
}

void KeyTable::Clear() {
  LargeVector<char>().swap(records_);
  LargeVector<Span>().swap(spans_);
  slots_.Clear();
}

}  // namespace glossmill
