// The warning lines the writers share, worded for the user (the CLI puts
// "glossmill-cli: FILE: warning: " before each).
#ifndef GLOSSMILL_WRITERS_WRITER_WARNINGS_H_
#define GLOSSMILL_WRITERS_WRITER_WARNINGS_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "writers/resource_folder.h"

namespace glossmill {

// "N entries without a headword left out of `output`" ("1 entry ...").
std::string EntriesWithoutHeadword(uint64_t count, const std::string& output);

// Appends the warnings of each of `folders`, in order.
void AppendFolderWarnings(std::vector<std::string>& warnings,
                          std::initializer_list<const ResourceFolder*> folders);

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_WRITER_WARNINGS_H_
