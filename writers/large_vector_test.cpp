#include "writers/large_vector.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace glossmill {
namespace {

// Arrays below and above the huge-page size, grown one element at a time
// (each growth moves them to a new block) and copied, keep every value.
TEST(LargeVector, HoldsWhatWasPutInAtEverySize) {
  for (const uint32_t count : {0u, 1u, 1000u, 600000u, 3000000u}) {
    LargeVector<uint32_t> values;
    for (uint32_t i = 0; i < count; ++i) values.push_back(i * 7 + 1);
    ASSERT_EQ(values.size(), count);
    const LargeVector<uint32_t> copy = values;
    for (uint32_t i = 0; i < count; ++i) {
      ASSERT_EQ(values[i], i * 7 + 1) << i;
      ASSERT_EQ(copy[i], i * 7 + 1) << i;
    }
  }
}

TEST(AllocateLarge, GivesWritableBlocksOfTheSizeAsked) {
  for (const size_t bytes :
       {size_t{0}, size_t{100}, size_t{2} << 20, (size_t{5} << 20) + 3}) {
    char* block = static_cast<char*>(AllocateLarge(bytes));
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < bytes; i += 4096) block[i] = static_cast<char>(i);
    if (bytes > 0) block[bytes - 1] = 'z';
    for (size_t i = 0; i + 1 < bytes; i += 4096) {
      ASSERT_EQ(block[i], static_cast<char>(i));
    }
    if (bytes > 0) {
      EXPECT_EQ(block[bytes - 1], 'z');
    }
    FreeLarge(block);
  }
}

}  // namespace
}  // namespace glossmill
