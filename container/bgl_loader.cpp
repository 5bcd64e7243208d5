#include "container/bgl_loader.h"

#include <cstdint>
#include <exception>

#include "base/errors.h"
#include "container/gzip_member.h"

namespace glossmill {
namespace {

// The header byte that holds the offset of the gzip member.
constexpr int32_t kMemberOffsetPosition = 5;

}  // namespace

void LoadBglData(const std::string& fileName, ByteStream& output,
                 bool saveZip) {
  ByteStream decoded;
  {
    // The file image doubles as the member copy: decoding starts at the
    // member's offset in it, so the file is never held twice, nor moved.
    ByteStream image;
    image.LoadFromFile(fileName);
    image.SetPosition(kMemberOffsetPosition);
    uint8_t member_offset;
    image.ReadExact(&member_offset, 1);
    if (member_offset > image.Size()) throw EStreamError(kStreamReadError);
    image.SetPosition(member_offset);
    try {
      DecodeGzipMember(image, decoded);
    } catch (const std::exception&) {
      // A damaged member is not reported: what was decoded before the
      // failure is the content, possibly nothing. Running out of memory or
      // stream room while decoding counts as damage too.
    }
  }  // the file image is released here, before the decoded bytes move on

  if (saveZip) decoded.SaveToFile(fileName + ".dat");
  decoded.SetPosition(0);
  output.TakeAllFrom(decoded);
}

}  // namespace glossmill
