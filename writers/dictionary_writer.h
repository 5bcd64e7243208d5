// DictionaryWriter: one output format of the complete mode.
//
// A conversion (ConvertGlossary, convert/convert.h) has the glossary's
// metadata complete before its first entry, and calls, in this order and
// once each where not said otherwise:
//   Begin(info)      the glossary's metadata, before anything else;
//   Add(entry) and AddResource(resource), for every entry and attached
//                    file in the order they stand in the glossary;
//   Finish()         which completes the outputs and puts them in place.
// Warnings and AttachedFilesWritten are asked for after Finish. A glossary
// of no entries is never finished, and a writer may be destroyed
// unfinished at any point (a failure, a stop, or a glossary read again
// from its start by a new writer). A writer streams what it can (a file
// whose metadata open it writes them at Begin); what it must keep (e.g.
// an index to sort) it copies, as an Entry is valid during Add only.
// Failures throw std::runtime_error subclasses (EFileError from
// base/errors.h for files) naming the path.
//
// Outputs appear under their names only at Finish: a writer destroyed
// before Finish (a failure, an interruption) removes what it had written,
// so no half-written dictionary is left behind.
#ifndef GLOSSMILL_WRITERS_DICTIONARY_WRITER_H_
#define GLOSSMILL_WRITERS_DICTIONARY_WRITER_H_

#include <memory>
#include <string>
#include <vector>

#include "glossary/glossary.h"

namespace glossmill {

class DictionaryWriter {
 public:
  virtual ~DictionaryWriter() = default;
  virtual void Begin(const glossary::GlossaryInfo& info) = 0;
  virtual void Add(const glossary::Entry& entry) = 0;
  virtual void AddResource(const glossary::Resource& resource) = 0;
  // Completes every output. Returns the main output's path (file or
  // folder), as the summary line names it.
  virtual std::string Finish() = 0;
  // What the user should know about the outputs, one line per kind, worded
  // for the user without a prefix (e.g. "2 entries with an empty
  // definition left out of words.tab", an attached file not saved and
  // why). Complete after Finish.
  virtual std::vector<std::string> Warnings() const { return {}; }
  // The attached files (AddResource) written, each under a name of its
  // own, for the summary: those refused are named in Warnings(). Complete
  // after Finish.
  virtual uint64_t AttachedFilesWritten() const = 0;
};

// Where a writer puts its outputs: `dir` is the folder (the glossary's own
// or -o DIR), `stem` the glossary's name without ".bgl" ("words").
struct OutputPlace {
  std::string dir;
  std::string stem;
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_DICTIONARY_WRITER_H_
