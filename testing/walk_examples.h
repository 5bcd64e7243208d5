// What the walker's tests and the run's share: the walker's fixed log
// lines, the data of the walker examples, and an accepted block as the
// walker returns it.
#ifndef GLOSSMILL_TESTING_WALK_EXAMPLES_H_
#define GLOSSMILL_TESTING_WALK_EXAMPLES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "blocks/block_walker.h"
#include "testing/glossary_builder.h"

namespace glossmill {
namespace testing {

inline constexpr char kFirstLevel[] =
    "ERROR: First Level - Current ReadPoint is valid, but, Next ReadPoint is "
    "invalid (strange)";
inline constexpr char kSecondLevel[] =
    "ERROR: Second Level - Current ReadPoint is valid, but, Next ReadPoint is "
    "invalid (strange)";
inline constexpr char kPossibleEnd[] = "--> Possible End of the file.";

// The data of the walker examples: 0x46, then A (12, "hd") at 01, B (01,
// "abc") at 06, C (01, "def") at 0B, D (01, "ghi") at 10; D ends at 15.
inline std::string ExampleData() {
  return "F" + Block(0x12, "hd") + Block(0x01, "abc") + Block(0x01, "def") +
         Block(0x01, "ghi");
}

// An accepted block of `code` whose payload is `payload` (a view: it must
// outlive the step).
inline WalkStep BlockStep(uint8_t code, std::string_view payload) {
  WalkStep step;
  step.kind = WalkStep::Kind::Block;
  step.code = code;
  step.payload = payload;
  return step;
}

}  // namespace testing
}  // namespace glossmill

#endif  // GLOSSMILL_TESTING_WALK_EXAMPLES_H_
