// BGL container loading: a glossary file on disk to its decompressed block
// stream in memory.
#ifndef GLOSSMILL_CONTAINER_BGL_LOADER_H_
#define GLOSSMILL_CONTAINER_BGL_LOADER_H_

#include <string>

#include "base/byte_stream.h"
#include "container/member_check.h"

namespace glossmill {

// Reads the file at `fileName` whole, takes byte 5 as the offset of the
// gzip member, decodes the member and writes the decompressed bytes to
// `output` at its position (its position ends after them). With `saveZip`
// the same bytes are also written to "<fileName>.dat", replacing any file
// of that name.
//
// Every decoding failure is absorbed: whatever was decoded before it is
// delivered, possibly nothing. Failures at the file level throw, with
// nothing written to `output`:
//   the file cannot be opened     "Cannot open file "<path>". <reason>"
//   no byte at offset 5           "Stream read error"
//   member offset > file size     "Stream read error"
//   .dat cannot be created        "Cannot create file "<path>". <reason>"
//   .dat cannot be written whole  "Stream write error"
// Every buffer of its own is released on every path. When `output` is
// empty it receives the decoded buffer itself, not a copy.
void LoadBglData(const std::string& fileName, ByteStream& output, bool saveZip);

// Paces the decoding of StartBglLoad, for tests that must see a load at a
// step of their choosing. The pacer must outlive the load.
class DecodePacer {
 public:
  virtual ~DecodePacer() = default;
  // Called on the decoding thread before each inflate call (at most one
  // chunk of output); returns when the call may go.
  virtual void BeforeStep() = 0;
  // Called when the load is stopped (its stream released): a BeforeStep
  // that waits must return now, and later ones at once.
  virtual void Stop() = 0;
};

// LoadBglData without the .dat copy, decoding on a thread of its own: the
// file is read and its header checked here, with the same errors, and
// `output` is then filled (ByteStream::Fill) with the same bytes, which its
// owner may read while the rest still arrives. `output`'s former content
// is dropped and its position is 0. Where no fill can be had (no address
// space or no thread), the bytes are decoded here before returning.
//
// While the bytes arrive, output.ExpectedSize() is the length the member's
// trailer states (the last 4 bytes of the file: the member runs to its
// end) as long as the decoded bytes agree with it, otherwise the bytes
// decoded scaled by the share of the member read; once decoding has ended,
// the size. Releasing `output` stops the decoding within one inflate call.
// While the file is read, output's wait callback is called between its
// pieces (ByteStream::LoadFromFile) and may throw to end the load.
// `pacer`, when given, is called before each inflate call. `ending`, when
// given, receives how decoding ended (member_check.h) before the fill's
// end is published: it is to be read once output.FillEnded() is true, and
// must outlive the load.
void StartBglLoad(const std::string& fileName, ByteStream& output,
                  DecodePacer* pacer = nullptr, MemberEnding* ending = nullptr);

}  // namespace glossmill

#endif  // GLOSSMILL_CONTAINER_BGL_LOADER_H_
