// RoomPrefault: makes the room just ahead of a producer resident, for the
// thread that waits on it.
//
// A producer filling fresh memory (ByteStream::Fill lends it untouched
// room) spends a good part of its time on first touches of new pages: the
// system clears every page, and may gather a huge page first. A reader
// that would wait for the producer does that work instead, a huge page at
// a time and never far ahead, since what lies past the end of the data
// stays resident unused. Used from the reader's thread only.
#ifndef GLOSSMILL_BASE_ROOM_PREFAULT_H_
#define GLOSSMILL_BASE_ROOM_PREFAULT_H_

#include <cstddef>
#include <cstdint>

namespace glossmill {

class RoomPrefault {
 public:
  // The room, as lent to the producer (not owned).
  void SetRoom(uint8_t* room, size_t size) {
    room_ = room;
    size_ = size;
  }
  // Makes the next step of room past `produced` resident, unless enough
  // already is (or the system cannot); returns whether it did.
  bool Ahead(int32_t produced);

  static constexpr uintptr_t kStep = uintptr_t{2} << 20;
  static constexpr uintptr_t kAhead = uintptr_t{4} << 20;

 private:
  uint8_t* room_ = nullptr;
  size_t size_ = 0;
  bool enabled_ = true;
  uintptr_t prepared_end_ = 0;
};

}  // namespace glossmill

#endif  // GLOSSMILL_BASE_ROOM_PREFAULT_H_
