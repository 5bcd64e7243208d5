// The statuses a conversion ends with (ConversionResult::status), which are
// the exit statuses glossmill-cli gives for them; cli/exit_status.h adds
// those of the command line itself.
#ifndef GLOSSMILL_CONVERT_CONVERSION_STATUS_H_
#define GLOSSMILL_CONVERT_CONVERSION_STATUS_H_

namespace glossmill {

inline constexpr int kExitOk = 0;             // every run reached its summary
inline constexpr int kExitFailure = 1;        // a failure stopped a run
inline constexpr int kExitDamaged = 4;        // read or unpacked, but damaged
inline constexpr int kExitInterrupted = 130;  // stopped by a stop request

}  // namespace glossmill

#endif  // GLOSSMILL_CONVERT_CONVERSION_STATUS_H_
