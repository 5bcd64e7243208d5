// What the converter window knows of one glossary it was given: a row of
// its table. Plain data and the words the row shows; the window owns the
// rows and changes them on its own thread only.
#ifndef GLOSSMILL_CONVERT_WINDOW_GLOSSARY_ROW_H_
#define GLOSSMILL_CONVERT_WINDOW_GLOSSARY_ROW_H_

#include <cstdint>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "glossary/glossary.h"

namespace glossmill {

// What the metadata read (GlossaryReader, as --info reads them) found.
struct GlossaryFacts {
  bool read = false;         // the read has ended
  std::string failure;       // why the glossary could not be read, worded
                             // for the user ("" when it was)
  std::string title;         // "" when it has none
  std::string languages;     // "French → English", "" when unknown
  uint64_t entries = 0;      // entries found
  std::string icon;          // the first icon, a whole .ico file; "" none
  std::vector<std::string> description;  // the --info lines, see
                                         // DescriptionLines
};

// One format's conversion of a row.
struct FormatRun {
  std::string format;  // a writer factory name ("stardict")
  enum class State { kWaiting, kConverting, kDone } state = State::kWaiting;
  uint64_t done = 0, total = 0;  // progress, in bytes of data
  ConversionResult result;       // when kDone
};

struct GlossaryRow {
  std::string path;
  GlossaryFacts facts;
  std::vector<FormatRun> runs;  // of the last conversion asked for; empty
                                // before the first
};

// The lines --info shows for a glossary, without the file's name line:
// "title: …", "author: …", … "damage: none" (labels and values worded as
// glossmill-cli --info words them, one value line each).
std::vector<std::string> DescriptionLines(const glossary::GlossaryInfo& info,
                                          const glossary::ReadReport& report);

// "French → English": the two languages, "?" for one that is unknown; ""
// when both are.
std::string LanguagesText(const glossary::GlossaryInfo& info);

// The state column of `row`: "reading…", "ready", "cannot be read: …",
// "waiting", "converting 42%", and after a conversion one part per format,
// "StarDict: 3 entries, 2 alternates, 1 file -> PATH" (with "N warnings"),
// "DSL failed: …", "stopped".
std::string StateText(const GlossaryRow& row);

// The lines that tell `run`'s result in the command line's words: the
// counts and output, then "warning: …" lines, or the failure, or
// "stopped; nothing written".
std::vector<std::string> ResultLines(const FormatRun& run);

// The display name of a writer format: "StarDict", "DSL", … (the factory
// name itself for one this does not know).
std::string FormatLabel(const std::string& format);

// How the conversions of `rows` ended, e.g. "11 converted, 1 with
// warnings, 1 failed" (", 2 stopped" when some were): a conversion with
// warnings counts among the converted too. One count per format run.
std::string SummaryLine(const std::vector<GlossaryRow>& rows);

// Whether every run of every row has ended.
bool AllRunsDone(const std::vector<GlossaryRow>& rows);

}  // namespace glossmill

#endif  // GLOSSMILL_CONVERT_WINDOW_GLOSSARY_ROW_H_
