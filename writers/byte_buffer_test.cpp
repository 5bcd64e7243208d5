#include "writers/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace glossmill {
namespace {

// A buffer keeps its bytes as it grows (written through its room or
// appended), cuts and clears, and moves them whole.
TEST(ByteBuffer, KeepsWhatWasWrittenAsItGrows) {
  ByteBuffer buffer;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    const std::string piece(static_cast<size_t>(i % 97),
                            static_cast<char>('a' + i % 26));
    if (i % 2 == 0) {
      buffer.Append(piece);
    } else {
      // More room asked for than used.
      char* room = buffer.Room(piece.size() + 50);
      std::memcpy(room, piece.data(), piece.size());
      buffer.Took(room + piece.size());
    }
    expected += piece;
    if (i % 500 == 499) {
      buffer.CutTo(buffer.Size() / 2);
      expected.resize(expected.size() / 2);
    }
  }
  EXPECT_EQ(buffer.View(), expected);
  ByteBuffer moved(std::move(buffer));
  EXPECT_EQ(moved.View(), expected);
  moved.Clear();
  EXPECT_EQ(moved.Size(), 0u);
  char* room = moved.Room(3);
  std::memcpy(room, "new", 3);
  moved.Took(room + 3);
  EXPECT_EQ(moved.View(), "new");
}

}  // namespace
}  // namespace glossmill
