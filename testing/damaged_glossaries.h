// Damaged glossaries for the complete mode's reader, each with what a read
// of it must give: the tests read them as a table, and the glossary fuzzer
// starts from them. Each has the shape of damage met in real files: a
// deflate error in the first call's output, entries after an end block, a
// 0x44 byte inside a text that the walk meets as an end block, fewer
// entries than the glossary states, a member cut inside its gzip header,
// empty alternates.
#ifndef GLOSSMILL_TESTING_DAMAGED_GLOSSARIES_H_
#define GLOSSMILL_TESTING_DAMAGED_GLOSSARIES_H_

#include <string>
#include <vector>

namespace glossmill {
namespace testing {

struct DamagedGlossary {
  std::string name;  // what is wrong, for traces and seed file names
  std::string file;  // the whole BGL file
  std::vector<std::string> terms;     // the headwords read, in order
  std::vector<std::string> warnings;  // the report's, in order
  bool truncated = false;             // the member's data end early
};

// The cases, the same bytes every call.
std::vector<DamagedGlossary> DamagedGlossaries();

// A BGL signature whose member offset holds bytes that are no gzip member:
// no glossary at all. Reading it throws "words.bgl: not a BGL glossary (no
// gzip member at byte 64)" for the name "words.bgl".
std::string SignatureWithoutMember();

}  // namespace testing
}  // namespace glossmill

#endif  // GLOSSMILL_TESTING_DAMAGED_GLOSSARIES_H_
