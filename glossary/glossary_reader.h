// GlossaryReader: the complete mode's way through a BGL glossary.
//
// Unlike the unpack run, it walks the whole block stream from offset 0 with
// every block header form, reads every block type, and converts all text
// to UTF-8. Opening reads the file, starts decoding the gzip member
// (keeping every byte that inflates, whatever the trailer says; from a
// file on a thread of its own) and reads the metadata before the first
// entry. The first call of Info, Report, DataSize or ForEach waits for the
// whole member, reading every further metadata block behind the decoding:
// the encodings of the entries' texts depend on metadata that may stand
// anywhere, even after the entries, so the metadata are complete before
// the first entry is decoded. ForEach then decodes the entries and
// attached files in one pass and hands each to the caller, so no list of
// entries is ever held.
//
// Most glossaries that keep their metadata before the entries keep them
// all there: ForEachEarly hands their entries out while the member is
// still decoded, and says afterwards whether a metadata block came later
// (then the caller reads them again with ForEach).
//
// Damage in the glossary's content never throws: what can be read is read,
// the rest is skipped, counted and worded in Report().warnings.
#ifndef GLOSSMILL_GLOSSARY_GLOSSARY_READER_H_
#define GLOSSMILL_GLOSSARY_GLOSSARY_READER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/byte_stream.h"
#include "glossary/entry_decoder.h"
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
  // Opens `path` and starts decoding it. Throws EFileError
  // (base/errors.h) when the file cannot be opened or read,
  // std::runtime_error when it is no BGL glossary at all (bad signature,
  // member offset < 6 or past the end, no gzip member there) or an
  // override names an encoding iconv does not know or one the texts
  // cannot be read in (UnusableEncoding, glossary/encodings.h); every
  // message names `path`.
  GlossaryReader(const std::string& path, const ReadOptions& options);
  // The same for a glossary already in memory: `file_bytes` is the whole
  // file (copied; the reader does not keep a reference), `name` stands for
  // the path in messages.
  GlossaryReader(std::string_view file_bytes, const std::string& name,
                 const ReadOptions& options);
  ~GlossaryReader();
  GlossaryReader(const GlossaryReader&) = delete;
  GlossaryReader& operator=(const GlossaryReader&) = delete;

  // The metadata, all of them (the data are read to their end first when
  // no call has yet).
  const GlossaryInfo& Info() const;

  // Reads the data to their end and every metadata block in them, as the
  // first call of Info, Report, DataSize or ForEach does, asking `stop`
  // every few thousand blocks (and at the end) whether to go on. Returns
  // true when done (later calls return at once), false when `stop` said
  // to stop: then the reader is only to be destroyed, which stops the
  // decoding.
  bool WaitForMetadata(const std::function<bool()>& stop);

  // Calls `on_entry` for every entry and `on_resource` for every attached
  // file, in the order they stand. What they receive is valid during the
  // call only. May be called more than once.
  void ForEach(const std::function<void(const Entry&)>& on_entry,
               const std::function<void(const Resource&)>& on_resource);

  // Whether the entries may be read while the data are still decoded
  // (ForEachEarly): the metadata before the first entry hold what chooses
  // the encodings (or there are none, or both encodings are overrides),
  // and no call has yet read the data to their end.
  bool ReadsEarly() const;
  // The metadata before the first entry, as Info would give them were
  // they all. REQUIRES: ReadsEarly().
  const GlossaryInfo& EarlyInfo() const;
  // The size the decompressed data will likely have, while they are still
  // decoded (the gzip trailer's word); DataSize once they are. Never waits.
  int64_t ExpectedDataSize() const;
  // As ForEach, but at once, while the data are still decoded, with the
  // encodings EarlyInfo chose. Returns true when no metadata block stands
  // after the first entry: then Info() is EarlyInfo() and the entries
  // were handed out right. Returns false when one does: what was handed
  // out must be dropped, and ForEach hands out the right ones.
  // REQUIRES: ReadsEarly().
  bool ForEachEarly(const std::function<void(const Entry&)>& on_entry,
                    const std::function<void(const Resource&)>& on_resource);

  // Lets go of the decompressed data once the entries are read, so that a
  // writer's last step has their memory: ForEach may not be called after;
  // Info, Report and DataSize stay.
  void ReleaseData();

  // The size of the decompressed data, in bytes: where the entries stand
  // (Entry::offset) is within it (the data are decoded to their end first
  // when no call has yet).
  uint64_t DataSize() const;

  // Counts and damage found so far: the container's and the metadata's
  // (the data are read to their end first when no call has yet), the
  // entries' after a ForEach.
  const ReadReport& Report() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace glossary
}  // namespace glossmill

#endif  // GLOSSMILL_GLOSSARY_GLOSSARY_READER_H_
