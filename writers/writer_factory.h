// The output formats of the complete mode, by the name `--to` takes.
#ifndef GLOSSMILL_WRITERS_WRITER_FACTORY_H_
#define GLOSSMILL_WRITERS_WRITER_FACTORY_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "writers/dictionary_writer.h"

namespace glossmill {

// One format: its name, a line saying what it writes (for --help), and how
// to make its writer.
struct WriterFormat {
  std::string_view name;
  std::string_view description;
  std::unique_ptr<DictionaryWriter> (*make)(const OutputPlace& place);
};

// Every format, in the order --help lists them.
const std::vector<WriterFormat>& WriterFormats();

// The names of WriterFormats(), in order.
std::vector<std::string> KnownFormatNames();

// A new writer of `format` putting its outputs at `place`; null when no
// format has that name. Throws what the writer's constructor throws:
// EOutputRefused (output_rule.h) when `place.stem` names no file or
// something other than an earlier output stands where an output goes,
// EFileError when an output cannot be created.
std::unique_ptr<DictionaryWriter> MakeWriter(std::string_view format,
                                             const OutputPlace& place);

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_WRITER_FACTORY_H_
