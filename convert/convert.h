// ConvertGlossary: one conversion, from a BGL glossary to the outputs of
// one or more formats, and the place to start reading the complete mode.
// The command line (`glossmill-cli --to FORMAT`, cli/convert_command.h)
// and any other front end call it and do nothing else of the conversion:
// they choose the FILEs and the formats, schedule the conversions, and show
// what each returns (ConversionResult); the function reads, writes, and
// words the warnings and the failure.
//
// The way through, top to bottom in convert.cpp:
//   1. glossary::GlossaryReader (glossary/glossary_reader.h) loads the
//      file and decodes its gzip member on a thread of its own, reading
//      the metadata behind the decoding. The metadata may stand anywhere,
//      even after the entries, and they choose the encodings of the
//      entries' texts: the writers are given them before any entry.
//   2. A writer of each format (writers/writer_factory.h) is made; its
//      outputs go under hidden temporary names (writers/output_file.h).
//   3. Begin(info) hands each the metadata; then one pass of the reader
//      hands each every entry (Add) and attached file (AddResource) in the
//      order they stand, decoded to UTF-8; then the reader lets go of the
//      decompressed data.
//      Most glossaries read in one of two ways here. Those whose metadata
//      before the first entry choose the encodings (ReadsEarly) are read
//      while the member is still decoded (ForEachEarly), the writer begun
//      with those metadata (EarlyInfo); should a metadata block stand
//      after the entries, those writers are dropped, removing what they
//      wrote, and the rest is done as for any other glossary: the member
//      decoded whole and every metadata block read (WaitForMetadata), new
//      writers begun with them (Info), one pass (ForEach). The first way
//      saves the decoding's time: on a glossary of a million entries,
//      two fifths of a conversion to tab text, a seventh of one to
//      StarDict or DSL.
//   4. Finish completes each writer's outputs and renames them into
//      place, one format after the other. Until then nothing stands under
//      an output's name: a conversion that fails or is stopped leaves what
//      stood there as it was.
// The contract each writer keeps is in writers/dictionary_writer.h.
//
// A glossary of no entries gives no dictionary in any format: the writers
// are not finished, and the result's failure says "holds no entries;
// nothing written".
#ifndef GLOSSMILL_CONVERT_CONVERT_H_
#define GLOSSMILL_CONVERT_CONVERT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "glossary/glossary_reader.h"
#include "writers/dictionary_writer.h"

namespace glossmill {

// What to convert: the glossary at `file` to each of `formats` (names
// writers/writer_factory.h knows: "tab", "stardict", ...; one read feeds
// them all), its outputs in `output_dir` ("" for the glossary's own
// folder; see PlaceFor), read with `read`'s encoding overrides.
struct ConversionRequest {
  std::string file;
  std::vector<std::string> formats;
  std::string output_dir;
  glossary::ReadOptions read;
};

// One format's outputs, put in place.
struct ConvertedOutput {
  std::string format;
  std::string path;    // the main output's path (file or folder)
  uint64_t files = 0;  // attached files written
};

// What a front end shows of a conversion.
struct ConversionResult {
  // 0 read whole (kExitOk, convert/conversion_status.h); 4 read with
  // damage: the outputs hold everything readable (kExitDamaged); 1 a
  // failure, or an undamaged glossary of no entries (kExitFailure); 130
  // stopped (kExitInterrupted, with `interrupted`).
  int status = 0;
  // Stopped before the outputs were put in place: nothing was written, and
  // nothing else of the result is set.
  bool interrupted = false;
  uint64_t entries = 0;     // entries read
  uint64_t alternates = 0;  // their alternates
  // The outputs put in place, in the order of the request's formats.
  std::vector<ConvertedOutput> outputs;
  // One line per kind of damage the reader found, then one per thing the
  // writers could not write; worded for the user, without a prefix.
  std::vector<std::string> warnings;
  // Why the conversion failed, worded for the user ("" when every output
  // was written). A reason from the reader names the file first. Nothing
  // was written, unless a format's outputs failed to go into place after
  // an earlier format's had: those stay, in `outputs`.
  std::string failure;
};

// Told how far the conversion is: `done` of `total` bytes of the
// glossary's decompressed data, as the entries are handed to the writer
// (`total` is their size, or while they are still decoded the size they
// are expected to have, and stays the same over the conversion).
// Called on the converting thread after each further hundredth of the
// data and at least 4 MiB of them apart (so about a hundred times at most,
// some tens of times a second), with `done` growing; the last call, at
// `done` == `total`, comes once the outputs are in place.
using ConversionProgress = std::function<void(uint64_t done, uint64_t total)>;

// Whether a stop has been asked for; polled at every entry and attached
// file, from the converting thread. Empty: never.
using StopRequested = std::function<bool()>;

// Where the outputs of converting `file` go: `output_dir` when not empty,
// else the folder of `file` ("" for the current one); the stem is the
// file's name without a final ".bgl" (any case).
OutputPlace PlaceFor(const std::string& file, const std::string& output_dir);

// Whether `path`'s name ends in ".bgl", in any case.
bool HasGlossaryName(const std::string& path);

// For each of `places` (one per glossary, in order) the index of the
// first earlier place that is the same: the same folder and the same
// stem, so that converting both would have the later replace the
// earlier's outputs. Two folders are the same when they are one directory
// on disk (device and inode; "" is the current one, and links are
// followed), or, when neither can be looked at, the same text.
// kNoEarlierPlace where there is none.
inline constexpr size_t kNoEarlierPlace = static_cast<size_t>(-1);
std::vector<size_t> EarlierSamePlaces(const std::vector<OutputPlace>& places);

// Converts request.file as said above. Never throws: failures are in the
// result. `progress` may be empty.
//
// A stop asked for through `stop` ends the conversion at its next entry
// or file (while the glossary is decoded, within a few thousand blocks),
// and at the latest right before the writer's Finish, which moves the
// outputs into place: the conversion then removes its temporary outputs,
// leaves what stood under the outputs' names as it was, and returns
// `interrupted`. Once Finish has begun, the conversion goes on to its end
// and keeps its own status, the new outputs standing.
ConversionResult ConvertGlossary(const ConversionRequest& request,
                                 const ConversionProgress& progress,
                                 const StopRequested& stop);

}  // namespace glossmill

#endif  // GLOSSMILL_CONVERT_CONVERT_H_
