// Helpers shared by the writers' tests.
#ifndef GLOSSMILL_WRITERS_WRITER_TEST_UTIL_H_
#define GLOSSMILL_WRITERS_WRITER_TEST_UTIL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.h"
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

// UTF-16LE back to UTF-8, surrogate pairs joined (what the writers
// write is well-formed: nothing else is looked for).
inline std::string FromUtf16Le(std::string_view units) {
  std::string out;
  for (size_t at = 0; at + 1 < units.size(); at += 2) {
    uint32_t unit = static_cast<uint8_t>(units[at]) |
                    static_cast<uint8_t>(units[at + 1]) << 8;
    if (unit >= 0xD800 && unit < 0xDC00 && at + 3 < units.size()) {
      const uint32_t low = static_cast<uint8_t>(units[at + 2]) |
                           static_cast<uint8_t>(units[at + 3]) << 8;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      at += 2;
    }
    AppendUtf8(out, unit);
  }
  return out;
}

}  // namespace testing
}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_WRITER_TEST_UTIL_H_
