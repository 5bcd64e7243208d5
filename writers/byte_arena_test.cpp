#include "writers/byte_arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace glossmill {
namespace {

// Pieces of every size class (small, a block's worth, larger than a
// block) keep their bytes and places while many more are written after
// them, and the room a piece was not given is handed out again.
TEST(ByteArena, PiecesStayWhereTheyWereWritten) {
  ByteArena arena;
  struct Piece {
    const char* at;
    std::string bytes;
  };
  std::vector<Piece> pieces;
  const size_t sizes[] = {1,
                          7,
                          100,
                          4096,
                          ByteArena::kBlockSize - 3,
                          ByteArena::kBlockSize,
                          ByteArena::kBlockSize + 1,
                          3 * ByteArena::kBlockSize,
                          0,
                          50};
  size_t total = 0;
  for (int round = 0; round < 3; ++round) {
    for (size_t size : sizes) {
      // Room asked for but not taken is given again.
      char* unused = arena.Room(size + 10);
      char* room = arena.Room(size);
      if (size + 10 <= ByteArena::kBlockSize) {
        EXPECT_EQ(room, unused);
      }
      std::string bytes(size, static_cast<char>('a' + pieces.size() % 26));
      std::memcpy(room, bytes.data(), size);
      arena.Took(room + size);
      total += size;
      pieces.push_back(Piece{room, bytes});
    }
  }
  EXPECT_EQ(arena.Size(), total);
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    EXPECT_EQ(std::string(piece.at, piece.bytes.size()), piece.bytes) << i;
  }
  // The small pieces of the first round, in the first block, follow each
  // other.
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(pieces[i - 1].at + pieces[i - 1].bytes.size(), pieces[i].at);
  }
  arena.Clear();
  EXPECT_EQ(arena.Size(), 0u);
  char* room = arena.Room(5);
  std::memcpy(room, "again", 5);
  arena.Took(room + 5);
  EXPECT_EQ(std::string(room, 5), "again");
}

// A buffer keeps its bytes as it grows, cuts and clears, and moves them
// whole.
TEST(ByteBuffer, KeepsWhatWasWrittenAsItGrows) {
  ByteBuffer buffer;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    const std::string piece(static_cast<size_t>(i % 97),
                            static_cast<char>('a' + i % 26));
    // More room asked for than used.
    char* room = buffer.Room(piece.size() + 50);
    std::memcpy(room, piece.data(), piece.size());
    buffer.Took(room + piece.size());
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
