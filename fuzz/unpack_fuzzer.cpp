// libFuzzer target: a whole headless unpack run from each input.
//
//   unpack_fuzzer --make-seeds=DIR   writes the seed corpus to DIR and exits
//   unpack_fuzzer [libFuzzer flags] CORPUS...   fuzzes, as libFuzzer does
//
// See fuzz_run.h for the input layout and the checks made after each run.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_run.h"
#include "fuzz/seed_corpus.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  glossmill::fuzz::MakeSeedsWhenAsked(*argc, *argv, glossmill::fuzz::MakeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  glossmill::fuzz::RunFuzzInput(data, size);
  return 0;
}
