// DictionaryWriter: one output format of the complete mode.
//
// The reader calls Begin once with the glossary's metadata, Add for every
// entry and AddResource for every attached file in the order they stand,
// then Finish. Begin may come at any time before Finish: before the
// entries, or after the last one when they are read while the glossary is
// still being decoded (the metadata may follow them). So a writer sets up
// in its constructor what Add and AddResource need, and uses the metadata
// only in Begin and Finish. A writer streams what it can; what it must
// keep (e.g. an index to sort) it copies. Failures throw
// std::runtime_error subclasses (EFileError from base/errors.h for files)
// naming the path.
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
#include "glossary/glossary_reader.h"

namespace glossmill {

class DictionaryWriter {
 public:
  virtual ~DictionaryWriter() = default;
  virtual void Begin(const glossary::GlossaryInfo& info) = 0;
  // Offers the reader the entries come from, before the first Add. A
  // writer that puts its output together at Finish may read the
  // definitions again from it there (GlossaryReader::Definitions), so that
  // it keeps of each entry only where it stands: it returns true, and the
  // caller keeps the reader and its data until Finish has returned. The
  // entries it is then handed may come without their definitions
  // (GlossaryReader::LeaveOutDefinitions).
  virtual bool ReadsAgainFrom(const glossary::GlossaryReader& /*reader*/) {
    return false;
  }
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
