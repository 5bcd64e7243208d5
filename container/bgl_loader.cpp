#include "container/bgl_loader.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "base/errors.h"
#include "base/room_prefault.h"
#include "container/gzip_member.h"
#include "container/member_check.h"

namespace glossmill {
namespace {

uint32_t LoadLE32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
         uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// The header byte that holds the offset of the gzip member.
constexpr int32_t kMemberOffsetPosition = 5;

// Reads the file whole and positions the image on its gzip member. The file
// image doubles as the member copy: decoding starts at the member's offset
// in it, so the file is never held twice, nor moved.
// `while_reading` is called between the pieces of a long read.
ByteStream ReadMemberImage(const std::string& fileName,
                           const std::function<void()>& while_reading = {}) {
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

// Decodes the member, keeping whatever was decoded before a failure, and
// tells how decoding ended (the trailer read, unchecked, when it did end).
template <typename Output>
MemberEnding DecodeKeepingWhatCame(ByteStream& image, Output& output) {
  // Whatever the trailer says, the decoded bytes are the content all the
  // same; a damaged member's content is what was decoded before the
  // failure, possibly nothing. Running out of memory or stream room while
  // decoding counts as damage too. What went wrong is only reported.
  MemberEnding ending;
  try {
    DecodeGzipMemberData(image, output);
  } catch (const EZDecompressionError& error) {
    // zlib's buffer error: the input ended inside the deflate data.
    ending.kind = error.ResultCode() == Z_BUF_ERROR
                      ? MemberEnding::Kind::CutShort
                      : MemberEnding::Kind::Corrupt;
    return ending;
  } catch (const EStreamError&) {
    ending.kind = MemberEnding::Kind::OutOfRoom;
    return ending;
  } catch (const std::bad_alloc&) {
    ending.kind = MemberEnding::Kind::OutOfRoom;
    return ending;
  } catch (const std::exception&) {
    ending.kind = MemberEnding::Kind::Corrupt;
    return ending;
  }
  uint8_t trailer[8];
  if (image.Read(trailer, 8) != 8) {
    ending.kind = MemberEnding::Kind::CutShort;
    return ending;
  }
  ending.trailer = true;
  ending.stored_crc = LoadLE32(trailer);
  ending.stored_length = LoadLE32(trailer + 4);
  return ending;
}

// The smallest member: a 10-byte header, one byte of deflate data and the
// 8-byte trailer.
constexpr int64_t kSmallestMember = 19;

// The length a member's trailer states (ISIZE, the last 4 bytes of the
// file, little-endian), when the member runs to the end of the file and
// the length is one its compressed bytes could hold; -1 otherwise. A file
// with bytes after its member gives whatever they hold here, which the
// bounds below turn away unless it happens to be plausible (the decoder's
// estimate then still corrects it, see ExpectedSize).
int64_t StatedLength(const ByteStream& image, int64_t member_bytes) {
  if (member_bytes < kSmallestMember) return -1;
  const uint8_t* end = image.Data() + image.Size();
  const int64_t stated = int64_t{end[-4]} | int64_t{end[-3]} << 8 |
                         int64_t{end[-2]} << 16 | int64_t{end[-1]} << 24;
  // Deflate stores incompressible data with 5 bytes per 64 KB block; the
  // header may carry a name and a comment. It shrinks data at most about
  // 1032 times.
  if (stated > ByteStream::kMaxSize) return -1;
  if (member_bytes > stated + stated / 1000 + 65536) return -1;
  if (stated > member_bytes * 1032 + 65536) return -1;
  return stated;
}

// Decodes a member on a thread of its own into the room a stream lends it
// (ByteStream::Fill). Bytes count once the inflate call that wrote them
// has succeeded; they are published after every call, with the compressed
// bytes read by then, from which the final size is estimated.
class MemberFiller : public StreamFiller {
 public:
  MemberFiller(ByteStream image, DecodePacer* pacer, MemberEnding* ending)
      : image_(std::move(image)),
        member_start_(image_.Position()),
        member_bytes_(int64_t{image_.Size()} - member_start_),
        stated_length_(StatedLength(image_, member_bytes_)),
        pacer_(pacer),
        ending_(ending) {}
  ~MemberFiller() override {
    stop_.store(true, std::memory_order_relaxed);
    if (pacer_ != nullptr) pacer_->Stop();
    if (thread_.joinable()) thread_.join();
  }
  MemberFiller(const MemberFiller&) = delete;
  MemberFiller& operator=(const MemberFiller&) = delete;

  void Start(uint8_t* room, size_t room_size) override {
    room_ = room;
    prefault_.SetRoom(room, room_size);
    thread_ = std::thread(&MemberFiller::Produce, this);
  }

  int32_t WaitForBytes(int32_t count) override {
    return WaitForBytesUntil(count, std::nullopt);
  }

  int32_t WaitForBytesFor(int32_t count,
                          std::chrono::milliseconds limit) override {
    return WaitForBytesUntil(count, std::chrono::steady_clock::now() + limit);
  }

  bool Ended() override { return ended_.load(std::memory_order_acquire); }

  // The length the trailer states while the decoded bytes agree with it;
  // otherwise the bytes decoded scaled by the share of the member read.
  int32_t ExpectedSize() override {
    const int64_t produced = produced_.load(std::memory_order_acquire);
    const int64_t consumed = consumed_.load(std::memory_order_acquire);
    int64_t projected = -1;
    if (consumed > 0 && produced > 0) {
      projected = produced * member_bytes_ / consumed;
    } else if (stated_length_ < 0) {
      projected = member_bytes_;  // nothing decoded yet: the least guess
    }
    int64_t expected = stated_length_;
    // The stated length is past or far from what the decoding shows once a
    // good part of the member is read: the trailer is no member's.
    if (expected < produced ||
        (consumed * 10 > member_bytes_ &&
         (projected > expected * 4 || projected * 4 < expected))) {
      expected = projected;
    }
    expected = std::max(expected, produced);
    return static_cast<int32_t>(
        std::min<int64_t>(expected, ByteStream::kMaxSize));
  }

  // Decodes the member into `output` on the calling thread instead, for a
  // filler that was never started.
  void DecodeHere(ByteStream& output) {
    const MemberEnding ending = DecodeKeepingWhatCame(image_, output);
    if (ending_ != nullptr) *ending_ = ending;
    image_.Release();
  }

 private:
  // Waits as WaitForBytes does, until `deadline` at the latest when given.
  int32_t WaitForBytesUntil(
      int32_t count,
      std::optional<std::chrono::steady_clock::time_point> deadline) {
    int32_t produced = produced_.load(std::memory_order_acquire);
    // A reader that would wait first takes over the first touch of the
    // room just ahead of the decoder, a good part of the decoder's time
    // otherwise (the system clears every new page, and may have to gather
    // a huge page first).
    while (produced < count && !ended_.load(std::memory_order_acquire) &&
           prefault_.Ahead(produced)) {
      produced = produced_.load(std::memory_order_acquire);
    }
    if (produced >= count) return produced;
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_ = true;
    const auto arrived = [&] {
      return produced_.load(std::memory_order_relaxed) >= count ||
             ended_.load(std::memory_order_relaxed);
    };
    if (deadline) {
      changed_.wait_until(lock, *deadline, arrived);
    } else {
      changed_.wait(lock, arrived);
    }
    waiting_ = false;
    return produced_.load(std::memory_order_relaxed);
  }

  // Thrown from the target to end decoding when the filler is destroyed.
  struct Stopped {};

  class Target : public InflateTarget {
   public:
    explicit Target(MemberFiller& filler) : filler_(filler) {}
    // Called before each inflate call, so a stop ends the decoding within
    // one call's time (one chunk of output).
    uint8_t* Room(int32_t /*count*/) override {
      filler_.CheckStop();
      if (filler_.pacer_ != nullptr) {
        filler_.pacer_->BeforeStep();
        filler_.CheckStop();
      }
      // The room holds more than the largest content plus one step.
      return filler_.room_ + kept_;
    }
    void Keep(int32_t count) override {
      if (count > ByteStream::kMaxSize - kept_) {
        throw EStreamError(kStreamWriteError);  // as a stream's own write
      }
      kept_ += count;
      filler_.Publish(kept_);
    }

   private:
    MemberFiller& filler_;
    int32_t kept_ = 0;
  };

  void Produce() {
    try {
      Target target(*this);
      const MemberEnding ending = DecodeKeepingWhatCame(image_, target);
      // Written before the end is published: whoever sees the end sees it.
      if (ending_ != nullptr) *ending_ = ending;
    } catch (const Stopped&) {
    }
    image_.Release();
    std::lock_guard<std::mutex> lock(mutex_);
    ended_.store(true, std::memory_order_release);
    changed_.notify_all();
  }

  void CheckStop() {
    if (stop_.load(std::memory_order_relaxed)) throw Stopped();
  }

  // On the producer's thread: the image's position is the end of the
  // compressed bytes handed to zlib so far.
  void Publish(int32_t produced) {
    consumed_.store(int64_t{image_.Position()} - member_start_,
                    std::memory_order_release);
    std::lock_guard<std::mutex> lock(mutex_);
    produced_.store(produced, std::memory_order_release);
    if (waiting_) changed_.notify_all();
  }

  ByteStream image_;  // the file, positioned on the member; producer's own
  const int32_t member_start_;
  const int64_t member_bytes_;   // from the member's first byte to the end
  const int64_t stated_length_;  // see StatedLength
  DecodePacer* const pacer_;
  MemberEnding* const ending_;  // not owned; may be null
  uint8_t* room_ = nullptr;
  RoomPrefault prefault_;  // the reader's own
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int32_t> produced_{0};
  std::atomic<int64_t> consumed_{0};  // compressed bytes read, as published
  std::atomic<bool> ended_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool waiting_ = false;  // guarded by mutex_
};

}  // namespace

void LoadBglData(const std::string& fileName, ByteStream& output,
                 bool saveZip) {
  ByteStream decoded;
  {
    ByteStream image = ReadMemberImage(fileName);
    DecodeKeepingWhatCame(image, decoded);
  }  // the file image is released here, before the decoded bytes move on

  if (saveZip) {
    decoded.SaveToFile(fileName + ".dat");
  }
  decoded.SetPosition(0);
  output.TakeAllFrom(decoded);
}

void StartBglLoad(const std::string& fileName, ByteStream& output,
                  DecodePacer* pacer, MemberEnding* ending) {
  if (ending != nullptr) *ending = MemberEnding();
  auto member = std::make_unique<MemberFiller>(
      ReadMemberImage(fileName, output.WaitCallback()), pacer, ending);
  MemberFiller& decoder = *member;
  std::unique_ptr<StreamFiller> filler = std::move(member);
  output.Release();
  try {
    if (output.Fill(filler)) return;
  } catch (const std::system_error&) {
    // No thread to be had.
  }
  // No room or no thread for a fill: the same bytes, decoded here.
  decoder.DecodeHere(output);
  output.SetPosition(0);
}

}  // namespace glossmill
