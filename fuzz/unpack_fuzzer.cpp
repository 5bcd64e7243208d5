// libFuzzer target: a whole headless unpack run from each input.
//
//   unpack_fuzzer --make-seeds=DIR   writes the seed corpus to DIR and exits
//   unpack_fuzzer [libFuzzer flags] CORPUS...   fuzzes, as libFuzzer does
//
// See fuzz_run.h for the input layout and the checks made after each run.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_run.h"
#include "fuzz/seed_corpus.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  constexpr char kMakeSeeds[] = "--make-seeds=";
  for (int i = 1; i < *argc; ++i) {
    const char* arg = (*argv)[i];
    if (std::strncmp(arg, kMakeSeeds, sizeof kMakeSeeds - 1) != 0) continue;
    const std::string dir = arg + sizeof kMakeSeeds - 1;
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
      std::perror(dir.c_str());
      std::exit(1);
    }
    if (!glossmill::fuzz::WriteSeeds(dir)) {
      std::fprintf(stderr, "cannot write the seeds to %s\n", dir.c_str());
      std::exit(1);
    }
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  glossmill::fuzz::RunFuzzInput(data, size);
  return 0;
}
