#include "writers/key_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glossmill {
namespace {

TEST(KeyTable, NumbersKeysInTheOrderTheyFirstCome) {
  KeyTable table;
  const struct {
    std::string key;
    uint32_t id;
    bool added;
  } kRows[] = {
      {"apple", 0, true}, {"pear", 1, true},   {"apple", 0, false},
      {"Apple", 2, true}, {"", 3, true},       {"", 3, false},
      {"pear", 1, false}, {"apple ", 4, true},
  };
  for (const auto& row : kRows) {
    bool added = !row.added;
    EXPECT_EQ(table.Intern(row.key, &added), row.id) << row.key;
    EXPECT_EQ(added, row.added) << row.key;
  }
  EXPECT_EQ(table.size(), 5u);
  EXPECT_EQ(table.Key(2), "Apple");
  EXPECT_EQ(table.Key(3), "");
  EXPECT_EQ(table.Find("pear"), 1u);
  EXPECT_EQ(table.Find("pea"), KeyTable::kNone);
  EXPECT_EQ(table.Find("apple  "), KeyTable::kNone);
}

// Every byte of a key counts in its hash, whatever its length (short keys
// and the last bytes of long ones are loaded in pieces of their own):
// keys that differ in one byte only, or in their length, hash apart.
TEST(KeyTable, HashTakesEveryByte) {
  for (size_t size = 0; size <= 24; ++size) {
    const std::string key(size, 'k');
    const uint64_t hash = KeyTable::Hash(key);
    EXPECT_NE(KeyTable::Hash(key + 'k'), hash) << size;
    for (size_t at = 0; at < size; ++at) {
      std::string other = key;
      other[at] = 'K';
      EXPECT_NE(KeyTable::Hash(other), hash) << size << " " << at;
    }
  }
}

// Many keys, each met twice, so that the table grows several times, and
// keys that share long prefixes or differ only in their length.
std::vector<std::string> ManyKeys() {
  std::vector<std::string> keys;
  for (int i = 0; i < 20000; ++i) {
    keys.push_back("a rather long shared beginning " + std::to_string(i));
    keys.push_back(std::string(static_cast<size_t>(i % 40), 'x'));
    keys.push_back(std::to_string(i * 7919 % 20000));
  }
  return keys;
}

// Grown as keys come, sized beforehand for all of them, and sized for a
// few then grown.
class KeyTableSizes : public ::testing::TestWithParam<size_t> {};

TEST_P(KeyTableSizes, FindsEveryKey) {
  const std::vector<std::string> keys = ManyKeys();
  KeyTable table;
  if (GetParam() > 0) {
    table.Reserve(GetParam(), GetParam() * 8);
    table.ReserveSlots(GetParam());
  }
  std::vector<uint32_t> ids;
  for (const std::string& key : keys) ids.push_back(table.Intern(key));
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(table.Find(keys[i]), ids[i]) << keys[i];
    ASSERT_EQ(table.Key(ids[i]), keys[i]);
  }
  // 20000 + 40 + 20000 distinct keys.
  EXPECT_EQ(table.size(), 40040u);
  table.Clear();
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.Find(keys[0]), KeyTable::kNone);
}

INSTANTIATE_TEST_SUITE_P(Reserved, KeyTableSizes,
                         ::testing::Values(size_t{0}, size_t{60000},
                                           size_t{100}));

TEST(KeyTable, InternEachNumbersAsInternDoes) {
  const std::vector<std::string> keys = ManyKeys();
  KeyTable one_by_one;
  KeyTable each;
  size_t calls = 0;
  each.InternEach(
      keys.size(), [&](size_t i) { return std::string_view(keys[i]); },
      [&](size_t i, uint32_t id, bool added) {
        ASSERT_EQ(i, calls++);
        bool expected_added = false;
        EXPECT_EQ(id, one_by_one.Intern(keys[i], &expected_added));
        EXPECT_EQ(added, expected_added);
      });
  EXPECT_EQ(calls, keys.size());
  EXPECT_EQ(each.size(), one_by_one.size());
}

}  // namespace
}  // namespace glossmill
