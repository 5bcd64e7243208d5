// The exit statuses of glossmill-cli, shared by the unpack run (cli.h) and
// the complete mode (convert_command.h), and how the statuses of several
// runs make that of the whole command.
#ifndef GLOSSMILL_CLI_EXIT_STATUS_H_
#define GLOSSMILL_CLI_EXIT_STATUS_H_

namespace glossmill {

inline constexpr int kExitOk = 0;             // every run reached its summary
inline constexpr int kExitFailure = 1;        // a failure stopped a run
inline constexpr int kExitUsage = 2;          // bad command line; nothing run
inline constexpr int kExitNotFound = 3;       // "ReadPoint not found."
inline constexpr int kExitDamaged = 4;        // read or unpacked, but damaged
inline constexpr int kExitInterrupted = 130;  // stopped by SIGINT/SIGTERM

// The worse of two statuses of runs or of the command line:
// 2 > 1 > 3 > 4 > 0, and an interruption is worse than all of them.
int WorseExitStatus(int a, int b);

}  // namespace glossmill

#endif  // GLOSSMILL_CLI_EXIT_STATUS_H_
