#include "cli/exit_status.h"

namespace glossmill {
namespace {

// The place of `status` in the order of WorseExitStatus, 0 the best.
int ExitStatusRank(int status) {
  switch (status) {
    case kExitOk:
      return 0;
    case kExitDamaged:
      return 1;
    case kExitNotFound:
      return 2;
    case kExitFailure:
      return 3;
    case kExitUsage:
      return 4;
    default:
      return 5;  // kExitInterrupted
  }
}

}  // namespace

int WorseExitStatus(int a, int b) {
  return ExitStatusRank(b) > ExitStatusRank(a) ? b : a;
}

}  // namespace glossmill
