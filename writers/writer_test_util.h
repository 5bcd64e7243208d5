// Helpers shared by the writers' tests.
#ifndef GLOSSMILL_WRITERS_WRITER_TEST_UTIL_H_
#define GLOSSMILL_WRITERS_WRITER_TEST_UTIL_H_

#include <string>
#include <utility>
#include <vector>

#include "glossary/glossary.h"

namespace glossmill {
namespace testing {

// An entry as the reader hands it out: `term` (stored as it is, so also
// its raw_term), `definition` and `alternates`.
inline glossary::Entry MakeEntry(std::string term, std::string definition,
                                 std::vector<std::string> alternates = {}) {
  glossary::Entry entry;
  entry.term = std::move(term);
  entry.raw_term = entry.term;
  entry.definition = std::move(definition);
  entry.alternates = std::move(alternates);
  return entry;
}

}  // namespace testing
}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_WRITER_TEST_UTIL_H_
