// The order in which the statuses of runs make the command's.
#include "cli/exit_status.h"

#include <gtest/gtest.h>

namespace glossmill {
namespace {

TEST(ExitStatus, WorseExitStatusOrder) {
  // 2 > 1 > 3 > 4 > 0, and an interruption above all.
  const int ascending[] = {kExitOk,      kExitDamaged, kExitNotFound,
                           kExitFailure, kExitUsage,   kExitInterrupted};
  for (int low = 0; low < 6; ++low) {
    for (int high = low; high < 6; ++high) {
      EXPECT_EQ(WorseExitStatus(ascending[low], ascending[high]),
                ascending[high]);
      EXPECT_EQ(WorseExitStatus(ascending[high], ascending[low]),
                ascending[high]);
    }
  }
}

}  // namespace
}  // namespace glossmill
