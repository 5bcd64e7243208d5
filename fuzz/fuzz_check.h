// The fuzz targets' checks: a broken promise is reported on standard error
// and the process aborts, so that libFuzzer keeps the input as a finding.
#ifndef GLOSSMILL_FUZZ_FUZZ_CHECK_H_
#define GLOSSMILL_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace glossmill {
namespace fuzz {

// Writes "fuzz check: WHAT[: DETAIL]" to standard error and aborts.
[[noreturn]] inline void Fail(std::string_view what,
                              std::string_view detail = "") {
  std::fprintf(stderr, "\nfuzz check: %.*s%s%.*s\n",
               static_cast<int>(what.size()), what.data(),
               detail.empty() ? "" : ": ", static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

// Fails with `what` and `detail` unless `condition` holds.
inline void Check(bool condition, std::string_view what,
                  std::string_view detail = "") {
  if (!condition) Fail(what, detail);
}

}  // namespace fuzz
}  // namespace glossmill

#endif  // GLOSSMILL_FUZZ_FUZZ_CHECK_H_
