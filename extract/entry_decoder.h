// Entry decoding: one entry block's payload to three lines of the
// dictionary text.
#ifndef GLOSSMILL_EXTRACT_ENTRY_DECODER_H_
#define GLOSSMILL_EXTRACT_ENTRY_DECODER_H_

#include <string>

#include "app/run_state.h"

namespace glossmill {

// Decodes run.BlockPayload (exactly one entry payload; its position is set
// to 0 here and left anywhere) and writes the headline, the definition and
// an empty line to run.DictionaryText, then counts the entry in
// run.DefinitionCount and sets Label1 to "Find definition: N". Options are
// read from run.View for each entry. A field whose length runs past the
// end of the payload yields the bytes that exist (a missing length byte
// reads as 0); the entry is still written and counted. A failed write
// propagates, uncounted.
void DecodeEntry(UnpackRun& run);

// Cuts from `s` every byte from its first "$" through the next "$" (only
// the first "$" when there is no next one); both searches stop at the first
// zero byte. "apple$1$" -> "apple", "a$b$c$" -> "ac$".
std::string RemoveDollarPart(std::string s);

}  // namespace glossmill

#endif  // GLOSSMILL_EXTRACT_ENTRY_DECODER_H_
