// The exit statuses of glossmill-cli, shared by the unpack run (cli.h) and
// the complete mode (convert_command.h), and how the statuses of several
// runs make that of the whole command.
#ifndef GLOSSMILL_CLI_EXIT_STATUS_H_
#define GLOSSMILL_CLI_EXIT_STATUS_H_

#include "convert/conversion_status.h"

namespace glossmill {

// kExitOk 0, kExitFailure 1, kExitDamaged 4 and kExitInterrupted 130
// (SIGINT, SIGTERM) are a conversion's, in convert/conversion_status.h.
inline constexpr int kExitUsage = 2;     // bad command line; nothing run
inline constexpr int kExitNotFound = 3;  // "ReadPoint not found."

// The worse of two statuses of runs or of the command line:
// 2 > 1 > 3 > 4 > 0, and an interruption is worse than all of them.
int WorseExitStatus(int a, int b);

}  // namespace glossmill

#endif  // GLOSSMILL_CLI_EXIT_STATUS_H_
