// JsonlWriter: the glossary as JSON Lines, `<stem>.jsonl`: one JSON object
// per line, UTF-8, LF line ends, lossless.
//
// The first line is {"info": {...}} with every metadata value: "title",
// "author", "email", "copyright", "description", the languages
// ("source_language", "source_language_code", "target_language",
// "target_language_code"), the encodings chosen and why
// ("source_encoding", "source_encoding_reason", "target_encoding",
// "target_encoding_reason", "default_encoding", "default_encoding_reason"),
// "stored_entry_count", "type0_entry_count" and "flags" (numbers, or null
// when the glossary has none), "utf8" (the flag 0x8000),
// "browsing_enabled", "case_sensitive_search" (true/false/null),
// "substring_match_length", the texts "purchase_message",
// "licence_expired_message", "purchase_address", "abbreviations" and
// "font_name", the times as
// ISO 8601 ("creation_time", "first_update_time", "last_update_time"),
// "icons" (where each icon was saved), "about_file" (where the about file
// was saved, "" when none) and "other": every other info code and type-0
// sub-code, {"info:0x1d": "<hex of the bytes>", ...}.
//
// Then one line per entry, in the order they stand:
//   {"term": ..., "alternates": [...], "definition": ...}
// with "raw_term" when the headword as stored differs from "term",
// "part_of_speech", "title" and "transcription" when the entry has them,
// and "fields": [{"code": "0x06", "bytes": "<hex>"}, ...] for definition
// fields kept raw. Every entry is written, also one with an empty
// definition. Strings are escaped as JSON requires (json_text.h); invalid
// UTF-8 never reaches the output.
//
// Attached files, further icons and the about file go into
// `<stem>.files/`, the first icon to `<stem>.ico` (see resource_folder.h).
#ifndef GLOSSMILL_WRITERS_JSONL_WRITER_H_
#define GLOSSMILL_WRITERS_JSONL_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "writers/dictionary_writer.h"
#include "writers/output_file.h"
#include "writers/resource_folder.h"

namespace glossmill {

class JsonlWriter : public DictionaryWriter {
 public:
  // Creates the temporary output; throws EOutputRefused, before anything
  // is made, when the place does not take the outputs (CheckedOutputPath
  // in output_rule.h), EFileError when the file cannot be created.
  explicit JsonlWriter(const OutputPlace& place);

  // Writes the metadata line that opens the file, and saves the icons and
  // the about file it lists.
  void Begin(const glossary::GlossaryInfo& info) override;
  void Add(const glossary::Entry& entry) override;
  void AddResource(const glossary::Resource& resource) override;
  std::string Finish() override;
  std::vector<std::string> Warnings() const override;
  uint64_t AttachedFilesWritten() const override {
    return files_.AttachedKept();
  }

  uint64_t EntriesWritten() const { return written_; }

 private:
  OutputFile out_;
  ResourceFolder beside_;  // the output's folder, for the icon
  ResourceFolder files_;
  std::string icon_name_;
  std::string files_prefix_;  // "<stem>.files/"
  uint64_t written_ = 0;
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_JSONL_WRITER_H_
