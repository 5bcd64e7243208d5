// Which files a window adds when it is given paths: the glossaries among
// them, folders searched through.
#ifndef GLOSSMILL_CONVERT_WINDOW_GLOSSARY_FILES_H_
#define GLOSSMILL_CONVERT_WINDOW_GLOSSARY_FILES_H_

#include <cstddef>
#include <string>
#include <vector>

#include "writers/dictionary_writer.h"

namespace glossmill {



// The glossaries `paths` name: a file is taken when its name ends in
// ".bgl" (any case) or it was named itself (a file manager may pass a
// glossary of another name); a folder gives every *.bgl file in it and in
// its subfolders, sorted by path, without following links to folders.
// Paths that name nothing, and files already in `known` or met before, are
// left out; the rest keep the order given. Never throws: a folder that
// cannot be read gives what could be read of it.
std::vector<std::string> GlossaryFilesIn(const std::vector<std::string>& paths,
                                         const std::vector<std::string>& known);

}  // namespace glossmill

#endif  // GLOSSMILL_CONVERT_WINDOW_GLOSSARY_FILES_H_
