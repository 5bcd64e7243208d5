#include "container/bgl_loader.h"

#include <cstdint>
#include <functional>
#include <utility>

#include "base/errors.h"

namespace glossmill {
namespace {

// The header byte that holds the offset of the gzip member.
constexpr int32_t kMemberOffsetPosition = 5;

// Reads the file whole and positions the image on its gzip member. The file
// image doubles as the member copy: decoding starts at the member's offset
// in it, so the file is never held twice, nor moved.
// `while_reading` is called between the pieces of a long read.
ByteStream ReadMemberImage(const std::string& fileName,
                           const std::function<void()>& while_reading) {
  ByteStream image;
  image.SetWaitCallback(while_reading);
  image.LoadFromFile(fileName);
  image.SetWaitCallback(nullptr);
  image.SetPosition(kMemberOffsetPosition);
  uint8_t member_offset;
  image.ReadExact(&member_offset, 1);
  if (member_offset > image.Size()) throw EStreamError(kStreamReadError);
  image.SetPosition(member_offset);
  return image;
}

}  // namespace

void StartBglLoad(const std::string& fileName, ByteStream& output,
                  DecodePacer* pacer, MemberEnding* ending) {
  if (ending != nullptr) *ending = MemberEnding();
  ByteStream image = ReadMemberImage(fileName, output.WaitCallback());
  MemberFillOptions options;
  options.pacer = pacer;
  if (ending != nullptr) {
    options.on_end = [ending](const MemberFillEnd& end) {
      *ending = end.ending;
      // The unpack run counts a trailer cut off as data that end early.
      if (ending->kind == MemberEnding::Kind::Whole && !ending->trailer) {
        ending->kind = MemberEnding::Kind::CutShort;
      }
    };
  }
  StartMemberFill(std::move(image), output, std::move(options));
}

}  // namespace glossmill
