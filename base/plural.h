// A count with its noun in the right number, for messages: "1 entry",
// "2 entries", "0 entries".
#ifndef GLOSSMILL_BASE_PLURAL_H_
#define GLOSSMILL_BASE_PLURAL_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace glossmill {

// `count`, a space, then `one` when `count` is 1, else `many`:
// Counted(2, "entry has", "entries have") is "2 entries have".
std::string Counted(uint64_t count, std::string_view one,
                    std::string_view many);

}  // namespace glossmill

#endif  // GLOSSMILL_BASE_PLURAL_H_
