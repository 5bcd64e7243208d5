/*
 * Words the warnings the writers share: a counted message for entries left out for lacking a
 * headword, and each resource folder's warnings appended in the order the folders are given.
 */
#include "writers/writer_warnings.h"

#include "base/plural.h"

namespace glossmill {

std::string EntriesWithoutHeadword(uint64_t count, const std::string& output) {
  return Counted(count, "entry", "entries") +
         " without a headword left out of " + output;
}

void AppendFolderWarnings(
    std::vector<std::string>& warnings,
    std::initializer_list<const ResourceFolder*> folders) {
  for (const ResourceFolder* folder : folders) {
    warnings.insert(warnings.end(), folder->Warnings().begin(),
                    folder->Warnings().end());
  }
}

}  // namespace glossmill
