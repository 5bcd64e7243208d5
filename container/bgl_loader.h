// BGL container loading for the unpack run: a glossary file on disk to its
// decompressed block stream in memory.
#ifndef GLOSSMILL_CONTAINER_BGL_LOADER_H_
#define GLOSSMILL_CONTAINER_BGL_LOADER_H_

#include <string>

#include "base/byte_stream.h"
#include "container/gzip_member.h"
#include "container/member_fill.h"

namespace glossmill {

// Reads the file at `fileName` whole, takes byte 5 as the offset of the
// gzip member and fills `output` with the member's data, decoded alongside
// their reader (StartMemberFill, whose contract holds here: the bytes of
// every successful inflate call, whatever the member's damage; the size
// expected while they arrive; a release stops the decoding). `output`'s
// former content is dropped and its position is 0.
//
// Failures at the file level throw, with `output` left as it was:
//   the file cannot be opened     "Cannot open file "<path>". <reason>"
//   it is no regular file         "not a regular file"
//   no byte at offset 5           "Stream read error"
//   member offset > file size     "Stream read error"
// While the file is read, output's wait callback is called between its
// pieces (ByteStream::LoadFromFile) and may throw to end the load.
// `pacer`, when given, is called before each inflate call. `ending`, when
// given, receives how decoding ended before the fill's end is published:
// it is to be read once output.FillEnded() is true, and must outlive the
// load.
void StartBglLoad(const std::string& fileName, ByteStream& output,
                  DecodePacer* pacer = nullptr, MemberEnding* ending = nullptr);

}  // namespace glossmill

#endif  // GLOSSMILL_CONTAINER_BGL_LOADER_H_
