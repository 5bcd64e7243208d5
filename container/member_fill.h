// Decoding a glossary's gzip member alongside the reader of its data.
//
// Both the unpack run (container/bgl_loader.h) and the complete mode
// (glossary/bgl_container.h) get their data this way: StartMemberFill
// inflates the member on a thread of its own straight into a ByteStream
// (ByteStream::Fill), whose owner reads the front of the data while the
// rest still arrives, and reads them as if they had been there from the
// start (a read waits for the bytes it reaches).
//
// The contract:
// - The data are the bytes of every inflate call that succeeded, in order,
//   and with FailedCall::kKeepOutput those the failing call decoded before
//   the damage (InflateGzipMember): a damaged member's data end there.
// - `on_end` is called once, on the decoding thread, with how decoding
//   ended, before the end is published: whoever sees output.FillEnded()
//   (or output.Size(), which waits for the end) sees what it wrote.
// - Releasing or destroying `output` stops decoding within one inflate
//   call (at most 32 KB of output); `on_end` is then not called.
// - While decoding goes on, output.ExpectedSize() is the length the
//   member's trailer states (the last 4 bytes of the image: the member
//   runs to its end) as long as the decoded bytes agree with it, otherwise
//   the bytes decoded scaled by the share of the member read.
// - Where no thread or no room can be had, the member is decoded before
//   StartMemberFill returns: the same bytes, the same `on_end`.
#ifndef GLOSSMILL_CONTAINER_MEMBER_FILL_H_
#define GLOSSMILL_CONTAINER_MEMBER_FILL_H_

#include <cstdint>
#include <functional>

#include "base/byte_stream.h"
#include "container/gzip_member.h"

namespace glossmill {

// Paces the decoding of StartMemberFill, for tests that must see a load at
// a step of their choosing. The pacer must outlive the fill.
class DecodePacer {
 public:
  virtual ~DecodePacer() = default;
  // Called on the decoding thread before each inflate call (at most one
  // chunk of output); returns when the call may go.
  virtual void BeforeStep() = 0;
  // Called when the fill is stopped (its stream released): a BeforeStep
  // that waits must return now, and later ones at once.
  virtual void Stop() = 0;
};

// How decoding ended: the ending and the number of bytes decoded. The
// data's CRC-32 is left to their reader, who takes it behind its walk on
// bytes just read (MemberCheck), off the decoding thread.
struct MemberFillEnd {
  MemberEnding ending;
  int32_t data_size = 0;
};

struct MemberFillOptions {
  // Called as the contract says; must not throw. May be empty.
  std::function<void(const MemberFillEnd&)> on_end;
  // Called before each inflate call when set (not owned).
  DecodePacer* pacer = nullptr;
  // Whether the bytes a failing inflate call decoded are kept.
  FailedCall failed_call = FailedCall::kDropOutput;
};

// Empties `output` and fills it with the data of the member that starts at
// `image`'s position, as the contract above says; `output`'s position is
// 0, its wait callback stays.
void StartMemberFill(ByteStream image, ByteStream& output,
                     MemberFillOptions options);

// Decodes the member at `image`'s position on the calling thread, its data
// appended at `output`'s end; `output`'s position ends after them. Returns
// what StartMemberFill hands to `on_end` (data_size counts the bytes
// appended).
MemberFillEnd DecodeMemberHere(
    ByteStream& image, ByteStream& output,
    FailedCall failed_call = FailedCall::kDropOutput);

}  // namespace glossmill

#endif  // GLOSSMILL_CONTAINER_MEMBER_FILL_H_
