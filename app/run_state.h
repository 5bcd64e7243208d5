// The state of one unpack run, and how the run's output files are named.
//
// An UnpackRun owns everything of one unpacking for its whole length: the
// decompressed data, the text outputs, the counters, the look-ahead memory
// and the buffers its steps work in. The steps (start search, walker,
// entry decoder, attached files) are given what they read and return what
// they found; only the run writes the outputs, counts and tells the view.
// Its streams and files are released when the run ends, however it ends;
// the destructor does so at the latest.
#ifndef GLOSSMILL_APP_RUN_STATE_H_
#define GLOSSMILL_APP_RUN_STATE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/unpack_view.h"
#include "base/byte_stream.h"
#include "base/text_output.h"
#include "blocks/block_codes.h"
#include "blocks/block_walker.h"
#include "container/member_check.h"
#include "extract/attached_file.h"
#include "extract/entry_decoder.h"

namespace glossmill {

class DecodePacer;

struct UnpackRun {
  explicit UnpackRun(UnpackView& view) : View(view) {}
  UnpackRun(const UnpackRun&) = delete;
  UnpackRun& operator=(const UnpackRun&) = delete;

  std::string InputPath;  // the picked file, as the view gave it
  // Where the outputs go (dictionary text, logs, .dat, attached files):
  // "" for the input's own directory.
  std::string OutputDirectory;
  // How decoding the member ended (written by the loader, see StartBglLoad)
  // and what the run found wrong with the member, one line each, for the
  // front end to report; the content is unpacked whatever they say.
  MemberEnding LoadEnding;
  std::vector<std::string> Damage;
  // The number of entries the glossary says it holds (StatedEntryCount),
  // looked up once the walk has ended; nothing when it says none or the
  // walk did not end. Only for the front end: the run writes nothing of it.
  std::optional<uint32_t> StatedEntries;
  ByteStream BglData;         // decompressed data; position = walk position
  TextOutput DictionaryText;  // "<input>.TXT"
  TextOutput BlockLog;        // "<input>.LOG", open only with the option
  int32_t DefinitionCount = 0;
  int32_t AttachedFileCount = 0;
  // Attached files left unwritten by the safety rules: how many, and a
  // note on each of the first kMaxRefusedNotes ("attached file "x" not
  // written: <why>"), for the front end to report.
  int64_t RefusedAttachmentCount = 0;
  std::vector<std::string> RefusedAttachments;
  // The attached files this run has created, by name: the only files
  // already in the folder that a later attachment of this run replaces.
  CreatedFiles CreatedAttachedFiles;
  bool StartFound = false;
  glossmill::WalkState WalkState;
  UnpackView& View;  // the front end's view; not owned
  // Where the steps work, kept from block to block so that their memory is
  // reused: the step the walker took, the entry's text, a block log line.
  WalkStep Step;
  EntryText Entry;
  std::string BlockLogLine;
  // Paces the decoding alongside the walk (StartBglLoad), for tests; none
  // by default. Not owned.
  DecodePacer* Pacer = nullptr;
};

inline constexpr size_t kMaxRefusedNotes = 100;

// Output suffixes, appended to the whole input path.
inline constexpr char kDictionaryTextSuffix[] = ".TXT";
inline constexpr char kBlockLogSuffix[] = ".LOG";
inline constexpr char kMemoLogSuffix[] = ".MEMO.LOG";
inline constexpr char kDatSuffix[] = ".dat";

// The input's whole path, extension included, then `suffix`:
// "/data/words.bgl" + ".TXT" -> "/data/words.bgl.TXT".
std::string OutputPath(const std::string& input_path, const char* suffix);
// Where the run's output of this suffix goes: OutputPath(run.InputPath,
// suffix) when the run has no OutputDirectory, else the input's file name
// and the suffix inside it: "out" + "/words.bgl" + ".TXT".
std::string RunOutputPath(const UnpackRun& run, const char* suffix);
// The directory the run's attached files go to, "" or ending in '/':
// the OutputDirectory, else InputDirectory(run.InputPath).
std::string RunOutputDirectory(const UnpackRun& run);

// The part after the last '/': "/data/words.bgl" -> "words.bgl".
std::string InputFileName(const std::string& input_path);
// The part up to and including the last '/', "" when there is none:
// "/data/words.bgl" -> "/data/".
std::string InputDirectory(const std::string& input_path);

}  // namespace glossmill

#endif  // GLOSSMILL_APP_RUN_STATE_H_
