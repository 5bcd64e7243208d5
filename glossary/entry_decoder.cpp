#include "glossary/entry_decoder.h"

#include "glossary/block_stream.h"

namespace glossmill {
namespace glossary {
namespace {

// Reads fields front to back from a payload; every read is bounded by what
// is left, and a failed read leaves the reader failed.
class FieldReader {
 public:
  FieldReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool AtEnd() const { return at_ == size_; }

  // A big-endian number of `width` bytes (at most 8).
  bool Number(unsigned width, uint64_t& value) {
    if (size_ - at_ < width) return false;
    value = 0;
    for (unsigned i = 0; i < width; ++i) value = value << 8 | data_[at_ + i];
    at_ += width;
    return true;
  }

  // `length` bytes as a view.
  bool Bytes(uint64_t length, std::string_view& field) {
    if (size_ - at_ < length) return false;
    field = {reinterpret_cast<const char*>(data_ + at_),
             static_cast<size_t>(length)};
    at_ += static_cast<size_t>(length);
    return true;
  }

  // A length of `width` bytes, then that many bytes.
  bool Field(unsigned width, std::string_view& field) {
    uint64_t length;
    return Number(width, length) && Bytes(length, field);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Keeps `alternate` unless it is empty, which is counted instead.
void Add(std::string_view alternate, RawEntry& entry) {
  if (alternate.empty()) {
    ++entry.empty_alternates;
  } else {
    entry.alternates.push_back(alternate);
  }
}

bool DecodeNarrow(FieldReader& reader, RawEntry& entry) {
  if (!reader.Field(1, entry.term) || !reader.Field(2, entry.definition)) {
    return false;
  }
  while (!reader.AtEnd()) {
    std::string_view alternate;
    if (!reader.Field(1, alternate)) return false;
    Add(alternate, entry);
  }
  return true;
}

bool DecodeWide(FieldReader& reader, RawEntry& entry) {
  uint64_t count;
  if (!reader.Field(5, entry.term) || !reader.Number(4, count)) return false;
  // Each alternate takes at least its 4 length bytes, so a count larger
  // than the payload allows fails on its first missing length.
  for (uint64_t i = 0; i < count; ++i) {
    std::string_view alternate;
    if (!reader.Field(4, alternate)) return false;
    Add(alternate, entry);
  }
  return reader.Field(4, entry.definition);
}

}  // namespace

bool DecodeEntry(uint8_t type, const uint8_t* payload, size_t size,
                 RawEntry& entry) {
  entry.term = {};
  entry.definition = {};
  entry.alternates.clear();
  entry.empty_alternates = 0;
  FieldReader reader(payload, size);
  if (type == kTypeWideEntry) return DecodeWide(reader, entry);
  if (!IsEntryType(type)) return false;
  return DecodeNarrow(reader, entry);
}

}  // namespace glossary
}  // namespace glossmill
