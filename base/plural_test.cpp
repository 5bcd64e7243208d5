/*
 * Checks Counted against a table of counts: only 1 takes the singular, while zero, eleven and the
 * largest uint64_t take the plural, printed in full.
 */
#include "base/plural.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace glossmill {
namespace {

TEST(Counted, TakesTheSingularForOneOnly) {
  const struct {
    uint64_t count;
    const char* text;
  } kRows[] = {
      {0, "0 entries have"},
      {1, "1 entry has"},
      {2, "2 entries have"},
      {11, "11 entries have"},
      {UINT64_MAX, "18446744073709551615 entries have"},
  };
  for (const auto& row : kRows) {
    EXPECT_EQ(Counted(row.count, "entry has", "entries have"), row.text);
  }
}

}  // namespace
}  // namespace glossmill
