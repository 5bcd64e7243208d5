#include "glossary/index_terms.h"

namespace glossmill {
namespace glossary {

void IndexAlternates(const Entry& entry, std::vector<const std::string*>& out) {
  out.clear();
  // Entries hold a few alternates at most: a look at those kept is quick.
  for (const std::string& alternate : entry.alternates) {
    if (alternate == entry.term) continue;
    bool repeated = false;
    for (const std::string* kept : out) repeated |= *kept == alternate;
    if (!repeated) out.push_back(&alternate);
  }
}

}  // namespace glossary
}  // namespace glossmill
