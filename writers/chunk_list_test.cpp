#include "writers/chunk_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace glossmill {
namespace {

struct Pair {
  uint64_t a;
  uint32_t b;
  uint32_t c;
};

// Enough elements to fill several chunks, each read back where it was
// put, also after later chunks were added and after a change in place.
TEST(ChunkList, HoldsEveryElementAcrossChunks) {
  ChunkList<Pair> list;
  EXPECT_TRUE(list.empty());
  const size_t count = 3 * ChunkList<Pair>::kPerChunk + 17;
  for (size_t i = 0; i < count; ++i) {
    list.push_back(Pair{i * 7, static_cast<uint32_t>(i), 0});
  }
  ASSERT_EQ(list.size(), count);
  for (size_t i :
       {size_t{0}, ChunkList<Pair>::kPerChunk - 1, ChunkList<Pair>::kPerChunk,
        2 * ChunkList<Pair>::kPerChunk, count - 1}) {
    list[i].c = 99;
  }
  for (size_t i = 0; i < count; ++i) {
    ASSERT_EQ(list[i].a, i * 7) << i;
    ASSERT_EQ(list[i].b, i) << i;
  }
  EXPECT_EQ(list[ChunkList<Pair>::kPerChunk].c, 99u);
  EXPECT_EQ(list[ChunkList<Pair>::kPerChunk + 1].c, 0u);
  list.Clear();
  EXPECT_EQ(list.size(), 0u);
  list.push_back(Pair{1, 2, 3});
  EXPECT_EQ(list[0].c, 3u);
}

// Keys of every length up to the longest, so that some meet the end of a
// chunk and go to the next whole; each reads back as stored.
TEST(KeyArena, KeepsEveryKeyWholeWhereAddSaidItStands) {
  KeyArena arena;
  std::vector<std::string> keys;
  std::vector<uint32_t> places;
  for (size_t i = 0; keys.size() < 40000; ++i) {
    const size_t length = (i * 37) % (KeyArena::kMaxKeyBytes + 1);
    keys.push_back(std::string(length, static_cast<char>('a' + i % 26)));
    places.push_back(arena.Add(keys.back()));
  }
  EXPECT_GT(arena.Bytes(), kChunkBytes);  // more than one chunk
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(arena.Key(places[i]), keys[i]) << i;
    if (i > 0) {
      ASSERT_GE(places[i], places[i - 1] + 1 + keys[i - 1].size()) << i;
    }
  }
  EXPECT_THROW(arena.Add(std::string(KeyArena::kMaxKeyBytes + 1, 'x')),
               std::length_error);
  arena.Clear();
  EXPECT_EQ(arena.Bytes(), 0u);
  EXPECT_EQ(arena.Key(arena.Add("again")), "again");
}

}  // namespace
}  // namespace glossmill
