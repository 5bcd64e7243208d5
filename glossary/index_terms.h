// The terms an index lists for an entry: its headword, then each alternate
// once. An entry keeps its alternates as stored (JSON Lines writes them
// so, repeats and all); the index formats (tab text, StarDict's .syn, DSL
// headword lines, MDict links) list a term once per entry.
#ifndef GLOSSMILL_GLOSSARY_INDEX_TERMS_H_
#define GLOSSMILL_GLOSSARY_INDEX_TERMS_H_

#include <string>
#include <vector>

#include "glossary/glossary.h"

namespace glossmill {
namespace glossary {

// Fills `out` (its content replaced) with `entry`'s alternates that are
// neither its headword nor an alternate before them, in stored order:
// `become|became|become|becoming` lists "became" and "becoming" after
// "become". The pointers point into `entry`, valid while it is.
void IndexAlternates(const Entry& entry, std::vector<const std::string*>& out);

}  // namespace glossary
}  // namespace glossmill

#endif  // GLOSSMILL_GLOSSARY_INDEX_TERMS_H_
