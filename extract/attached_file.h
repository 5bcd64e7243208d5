// Attached files: one resource block's payload to a file beside the input.
#ifndef GLOSSMILL_EXTRACT_ATTACHED_FILE_H_
#define GLOSSMILL_EXTRACT_ATTACHED_FILE_H_

#include <cstdint>

#include "app/run_state.h"

namespace glossmill {

// True for the bytes that may stand in a saved file's name: 0x20 to 0x7E
// but for * / : < > ? [ \ ] ^ ` | ~.
bool IsFileNameChar(uint8_t byte);

// Writes the content of run.BlockPayload (name length, name, content) to
// the run's output directory (RunOutputDirectory: the input's own, or -o
// DIR) under the filtered name, then counts the block in
// run.AttachedFileCount and sets Label2 to "Find attached files: N".
// A name cut short by the end of the payload is made of the bytes that
// exist. No file is written, but the block still counts, when the name
// filters to nothing, begins with "." (so also "." and ".."), or is the
// input's file name, alone or with the suffix of one of the run's outputs
// (".TXT", ".LOG", ".MEMO.LOG", ".dat"), in whichever directory; nor when what
// stands under that name is not a regular file (a symbolic link is never
// followed, a FIFO never waited on). Every file left unwritten is noted,
// with why, in run.RefusedAttachments and counted in
// run.RefusedAttachmentCount. A file that cannot be created or written
// propagates as EFileError "Cannot create file ..." / "Cannot write file ...",
// uncounted.
void SaveAttachedFile(UnpackRun& run);

}  // namespace glossmill

#endif  // GLOSSMILL_EXTRACT_ATTACHED_FILE_H_
