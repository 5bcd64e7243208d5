/*
 * Maps each `--to` format name to a description and a function that constructs its writer. The
 * table is a function-local static built on first use. MakeWriter scans it for an exact name match
 * and returns null when none matches, so nothing is constructed for an unknown name.
 */
#include "writers/writer_factory.h"

#include "writers/dsl_writer.h"
#include "writers/jsonl_writer.h"
#include "writers/mdict_writer.h"
#include "writers/mdx_writer.h"
#include "writers/stardict_writer.h"
#include "writers/tab_writer.h"

namespace glossmill {
namespace {

// One instance per writer type gives each table row a plain function pointer to that writer's
// constructor.
template <typename Writer>
std::unique_ptr<DictionaryWriter> Make(const OutputPlace& place) {
  return std::make_unique<Writer>(place);
}

}  // namespace

const std::vector<WriterFormat>& WriterFormats() {
  // Built once, on the first call; C++ makes that first initialization of a function-local static
  // thread-safe.
  static const std::vector<WriterFormat> formats = {
      {"tab", "tab-separated text, NAME.tab", &Make<TabWriter>},
      {"jsonl", "JSON Lines, NAME.jsonl", &Make<JsonlWriter>},
      {"stardict", "StarDict, folder NAME/ (.ifo, .idx, .dict.dz)",
       &Make<StardictWriter>},
      {"dsl", "DSL (GoldenDict, Lingvo), NAME.dsl", &Make<DslWriter>},
      {"mdict", "MDict source text, NAME.mdict.txt", &Make<MdictWriter>},
      {"mdx", "MDict, NAME.mdx (+ NAME.mdd of the files)", &Make<MdxWriter>},
  };
  return formats;
}

std::vector<std::string> KnownFormatNames() {
  std::vector<std::string> names;
  for (const WriterFormat& format : WriterFormats()) {
    names.emplace_back(format.name);
  }
  return names;
}

std::unique_ptr<DictionaryWriter> MakeWriter(std::string_view format,
                                             const OutputPlace& place) {
  for (const WriterFormat& entry : WriterFormats()) {
    if (entry.name == format) return entry.make(place);
  }
  return nullptr;
}

}  // namespace glossmill
