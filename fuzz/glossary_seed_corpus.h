// The seed corpus of the glossary reader's fuzz target, made by the
// project's glossary builder rather than kept as binary files.
#ifndef GLOSSMILL_FUZZ_GLOSSARY_SEED_CORPUS_H_
#define GLOSSMILL_FUZZ_GLOSSARY_SEED_CORPUS_H_

#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"

namespace glossmill {
namespace fuzz {

// Glossaries for the complete mode's reader (see glossary_fuzzer.cpp for
// the input layout): every block header form and block type, both entry
// layouts, metadata of every kind, charset sequences and definition fields,
// damaged members and the damaged glossaries of
// testing/damaged_glossaries.h. Most members are stored (deflate level 0), so
// that mutations reach the block stream directly.
std::vector<Seed> MakeGlossarySeeds();

}  // namespace fuzz
}  // namespace glossmill

#endif  // GLOSSMILL_FUZZ_GLOSSARY_SEED_CORPUS_H_
