// GlossaryReader: the complete mode's way through a BGL glossary.
//
// Unlike the unpack run, it walks the whole block stream from offset 0 with
// every block header form, reads every block type, and converts all text
// to UTF-8. Opening reads the file, decodes the gzip member (keeping every
// byte that inflates, whatever the trailer says; from a file on a thread of
// its own) and reads the metadata in a first pass, behind the decoding; ForEach
// then decodes the entries and attached files in a second pass and hands each
// to the caller, so no list of entries is ever held.
//
// Damage in the glossary's content never throws: what can be read is read,
// the rest is skipped, counted and worded in Report().warnings.
#ifndef GLOSSMILL_GLOSSARY_GLOSSARY_READER_H_
#define GLOSSMILL_GLOSSARY_GLOSSARY_READER_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/byte_stream.h"
#include "glossary/glossary.h"

namespace glossmill {
namespace glossary {

// User overrides of the encodings (iconv names); "" = choose from the
// glossary.
struct ReadOptions {
  std::string source_encoding;
  std::string target_encoding;
};

class GlossaryReader {
 public:
  // Reads and decodes `path`. Throws EFileError (base/errors.h) when the
  // file cannot be opened or read, std::runtime_error when it is no BGL
  // glossary at all (bad signature, member offset < 6 or past the end) or
  // an override names an encoding iconv does not know; every message names
  // `path`.
  GlossaryReader(const std::string& path, const ReadOptions& options);
  // The same for a glossary already in memory: `file_bytes` is the whole
  // file (copied; the reader does not keep a reference), `name` stands for
  // the path in messages.
  GlossaryReader(std::string_view file_bytes, const std::string& name,
                 const ReadOptions& options);
  ~GlossaryReader();
  GlossaryReader(const GlossaryReader&) = delete;
  GlossaryReader& operator=(const GlossaryReader&) = delete;

  // The metadata, complete once constructed.
  const GlossaryInfo& Info() const;

  // Calls `on_entry` for every entry and `on_resource` for every attached
  // file, in the order they stand. What they receive is valid during the
  // call only. May be called more than once.
  void ForEach(const std::function<void(const Entry&)>& on_entry,
               const std::function<void(const Resource&)>& on_resource);

  // Counts and damage found so far: the container's after construction,
  // the entries' after a ForEach.
  const ReadReport& Report() const;

 private:
  struct State;
  // Reads the metadata from the data, decoded or being decoded.
  void Open(const ReadOptions& options);

  std::unique_ptr<State> state_;
};

}  // namespace glossary
}  // namespace glossmill

#endif  // GLOSSMILL_GLOSSARY_GLOSSARY_READER_H_
