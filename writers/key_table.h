// KeyTable: the distinct keys a writer meets, each stored once and known
// by a number (0, 1, 2 ... in the order they first came), found again by
// hashing. Writers use it to group what shares a key (DSL cards, StarDict
// index records) without comparing strings scattered in memory: a
// glossary often holds the same headword many times (senses, homographs).
#ifndef GLOSSMILL_WRITERS_KEY_TABLE_H_
#define GLOSSMILL_WRITERS_KEY_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "writers/large_vector.h"

namespace glossmill {

class KeyTable {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFF;

  // A 64-bit hash of `key`, as the table uses it.
  static uint64_t Hash(std::string_view key);

  // The number of `key`, adding it when new (`added` tells which, when
  // not null). REQUIRES: fewer than 2^32 - 1 keys taking, with 8 bytes each,
  // less than 4 GiB in all.
  uint32_t Intern(std::string_view key, bool* added = nullptr) {
    return Intern(key, Hash(key), added);
  }
  uint32_t Intern(std::string_view key, uint64_t hash, bool* added);
  // The number of `key`, kNone when it is not in the table.
  uint32_t Find(std::string_view key) const { return Find(key, Hash(key)); }
  uint32_t Find(std::string_view key, uint64_t hash) const;

  // Interns `key_of(i)` for i = 0 .. count - 1 in order, calling
  // `done(i, id, added)` for each: the same as Intern one by one, faster
  // where the table outgrows the cache, as the places the next keys need
  // are asked for while the one before is looked up.
  template <typename KeyOf, typename Done>
  void InternEach(size_t count, const KeyOf& key_of, const Done& done);

  std::string_view Key(uint32_t id) const {
    return std::string_view(records_.data() + spans_[id].at, spans_[id].length);
  }
  size_t size() const { return spans_.size(); }

  // Asks the processor for where the key `id` is told to start, then, once
  // that has come (a call some steps later), for its bytes: a writer going
  // through keys out of their order calls these some keys ahead, so that
  // Key() finds both in the cache.
  void PrefetchSpan(uint32_t id) const {
    __builtin_prefetch(spans_.data() + id);
  }
  void PrefetchKey(uint32_t id) const {
    __builtin_prefetch(records_.data() + spans_[id].at);
  }

  // Makes room for up to `keys` keys of `bytes` bytes in all, so that the
  // table does not copy itself as it fills. Room that stays unused costs
  // no memory in use (large blocks come from the system untouched); large
  // room comes in huge pages where the system gives them.
  void Reserve(size_t keys, size_t bytes);
  // Sizes the hash table for `keys` keys at once, so that it never grows
  // (each growth places every key again). Its memory is in use at once.
  void ReserveSlots(size_t keys);

  // Lets go of every key.
  void Clear();

 private:
  struct Span {
    uint32_t at;
    uint32_t length;
  };
  // The hash table's slots, zero when made. Large tables are in huge
  // pages where the system gives them: a table of a million keys is 16
  // MiB, which in small pages costs some four thousand page faults.
  class Slots {
   public:
    Slots() = default;
    ~Slots() { FreeLarge(data_); }
    Slots(const Slots&) = delete;
    Slots& operator=(const Slots&) = delete;
    // Replaces the slots with `count` zero ones. Throws std::bad_alloc.
    void Assign(size_t count);
    void Clear() {
      FreeLarge(data_);
      data_ = nullptr;
      size_ = 0;
    }
    uint64_t* data() { return data_; }
    const uint64_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void Swap(Slots& other) {
      std::swap(data_, other.data_);
      std::swap(size_, other.size_);
    }
    uint64_t& operator[](size_t at) { return data_[at]; }
    uint64_t operator[](size_t at) const { return data_[at]; }

   private:
    uint64_t* data_ = nullptr;
    size_t size_ = 0;
  };
  // The first slot a key of `hash` may stand in, of a table whose size
  // is `mask` + 1: taken from the hash's upper half, which each slot
  // holds, so that growing places the slots again without reading a key.
  static size_t Home(uint64_t hash, size_t mask) {
    return static_cast<size_t>(hash >> 32) & mask;
  }
  void Grow();
  // Places every key again in a table of `slots` slots (a power of two).
  void Grow(size_t slots);
  void PrefetchSlot(uint64_t hash) const {
    __builtin_prefetch(slots_.data() + Home(hash, slots_.size() - 1));
  }
  // The record the first slot for `hash` leads to, if any.
  void PrefetchRecord(uint64_t hash) const {
    const uint64_t slot = slots_[Home(hash, slots_.size() - 1)];
    if (slot != 0) {
      __builtin_prefetch(records_.data() + static_cast<uint32_t>(slot) - 1);
    }
  }

  // Each key's number and length, then its bytes, key after key.
  LargeVector<char> records_;
  LargeVector<Span> spans_;  // where each key's bytes stand in records_
  // Open addressing: in each slot the upper half of its key's hash (most
  // slots that do not match are told by it alone), then where its record
  // starts in records_ + 1; 0 when empty.
  Slots slots_;
};

template <typename KeyOf, typename Done>
void KeyTable::InternEach(size_t count, const KeyOf& key_of, const Done& done) {
  // Slots are asked for kAhead keys ahead, records half as far ahead (by
  // then their slot has come).
  constexpr size_t kAhead = 16;
  uint64_t hashes[kAhead];
  for (size_t i = 0; i < count + kAhead; ++i) {
    if (i < count) {
      const uint64_t hash = Hash(key_of(i));
      hashes[i % kAhead] = hash;
      if (!slots_.empty()) PrefetchSlot(hash);
    }
    if (i >= kAhead / 2 && i - kAhead / 2 < count && !slots_.empty()) {
      PrefetchRecord(hashes[(i - kAhead / 2) % kAhead]);
    }
    if (i >= kAhead - 1 && i + 1 - kAhead < count) {
      const size_t at = i + 1 - kAhead;
      bool added = false;
      const uint32_t id = Intern(key_of(at), hashes[at % kAhead], &added);
      done(at, id, added);
    }
  }
}

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_KEY_TABLE_H_
