// GlossaryReader: the complete mode's way through a BGL glossary.
//
// Unlike the unpack run, it walks the whole block stream from offset 0 with
// every block header form, reads every block type, and converts all text
// to UTF-8. Opening reads the file and starts decoding the gzip member
// (keeping every byte that inflates, whatever the trailer says; from a
// file on a thread of its own), and reads the metadata that stand before
// the first entry behind the decoding; the rest of the metadata are read
// when first asked for (Info, Report, ForEach). ForEach decodes the
// entries and attached files and hands each to the caller, so no list of
// entries is ever held.
//
// The encodings of the entries' texts depend on metadata that may stand
// anywhere, even after the entries; in practice they stand before them.
// ForEachEarly relies on that to hand out the entries while the member is
// still being decoded, and says so when the metadata after them chose
// otherwise.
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

class TextDecoders;

// Reads the definitions of entries again, by where they stand
// (Entry::offset), with decoders of its own: for a writer that puts its
// bodies together after the entries were handed out, in an order of its
// own and on several threads (a cursor each). Made by
// GlossaryReader::Definitions; reads the reader's data, so it is valid
// while the reader holds them (until ReleaseData).
class DefinitionCursor {
 public:
  DefinitionCursor(const uint8_t* data, size_t size,
                   std::unique_ptr<TextDecoders> decoders);
  ~DefinitionCursor();
  DefinitionCursor(const DefinitionCursor&) = delete;
  DefinitionCursor& operator=(const DefinitionCursor&) = delete;

  // Decodes the definition of the entry whose block starts at `offset`
  // into `entry`'s definition, part_of_speech, title, transcription and
  // other_fields, as ForEach handed them out (the rest of `entry` is left
  // as it was). Returns false, with those fields empty, when no entry
  // block that reads stands there.
  bool ReadDefinition(uint64_t offset, Entry& entry);
  // The same for every field of the entry, its headword and alternates
  // too.
  bool Read(uint64_t offset, Entry& entry);
  // Asks the processor for the start of the block at `offset`: called
  // some entries ahead of their reads, so that those find it in the cache.
  // (Its first line only: asking for more made the asking itself wait.)
  void Prefetch(uint64_t offset) const {
    if (offset < size_) __builtin_prefetch(data_ + offset);
  }

 private:
  // The fields of the entry block at `offset` into raw_; false when none.
  bool ReadRaw(uint64_t offset);

  const uint8_t* data_;
  size_t size_;
  std::unique_ptr<TextDecoders> decoders_;
  RawEntry raw_;
  std::string decoded_;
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

  // Calls `on_entry` for every entry and `on_resource` for every attached
  // file, in the order they stand. What they receive is valid during the
  // call only. May be called more than once.
  void ForEach(const std::function<void(const Entry&)>& on_entry,
               const std::function<void(const Resource&)>& on_resource);

  // As ForEach, but begins at once, while the data are still decoded,
  // with the encodings the metadata before the first entry choose, where
  // those look like all there is to choose them (else it is ForEach).
  // Returns true when the metadata after it chose the same (the entries
  // were handed out right; then as ForEach). Returns false when they chose
  // others: what was handed out was decoded wrongly and must be dropped;
  // ForEach then hands out the right ones.
  bool ForEachEarly(const std::function<void(const Entry&)>& on_entry,
                    const std::function<void(const Resource&)>& on_resource);
  // Whether ForEachEarly would begin before the data are all decoded (else
  // it is ForEach).
  bool ReadsEarly() const;

  // With `leave_out`, ForEach and ForEachEarly hand the entries out from
  // now on without their definitions: definition, part_of_speech, title,
  // transcription and other_fields empty, for a caller that reads them
  // again (Definitions). They are still checked, for the report's count
  // of texts holding bytes not valid in their encoding, which stays the
  // same; a plain text is only looked over, not copied. Without, they are
  // handed out again.
  void LeaveOutDefinitions(bool leave_out);

  // A cursor that reads the definitions of the entries handed out again
  // (see DefinitionCursor). REQUIRES: ForEach has returned, or
  // ForEachEarly has returned true, and ReleaseData has not been called.
  // Several cursors may be made and used at once, on different threads.
  std::unique_ptr<DefinitionCursor> Definitions() const;

  // Lets go of the decompressed data once the entries are read, so that a
  // writer's last step has their memory: ForEach and ForEachEarly may not
  // be called after; Info and Report stay.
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
