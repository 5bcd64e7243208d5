#include "container/member_fill.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "base/room_prefault.h"

namespace glossmill {
namespace {

// Thrown by a target when the data would reach ByteStream::kMaxSize.
struct RoomExhausted {};

// Decodes the member through `target`, turning the target's own failures
// into endings; a stop passes through.
MemberEnding DecodeThrough(ByteStream& image, InflateTarget& target,
                           FailedCall failed_call) {
  MemberEnding ending;
  try {
    return InflateGzipMember(image, target, failed_call);
  } catch (const RoomExhausted&) {
    ending.kind = MemberEnding::Kind::OutOfRoom;
  } catch (const std::bad_alloc&) {
    ending.kind = MemberEnding::Kind::OutOfMemory;
  }
  return ending;
}

// Appends the inflated bytes to a ByteStream, inflating straight into its
// memory; near the size limit, where the stream cannot grow by a whole
// chunk, through a chunk of its own, so that every byte up to the limit
// is kept.
class StreamTarget : public InflateTarget {
 public:
  explicit StreamTarget(ByteStream& output) : output_(output) {
    output_.SetPosition(output_.Size());
  }
  // Bytes appended so far.
  int32_t Kept() const { return kept_; }

  uint8_t* Room(int32_t count) override {
    direct_ = output_.TailRoom(count);
    if (direct_ != nullptr) return direct_;
    if (!chunk_) chunk_.reset(new uint8_t[static_cast<size_t>(count)]);
    return chunk_.get();
  }
  void Keep(int32_t count) override {
    if (count > ByteStream::kMaxSize - output_.Size()) throw RoomExhausted();
    if (direct_ != nullptr) {
      output_.KeepTail(count);
    } else {
      output_.WriteExact(chunk_.get(), count);
    }
    kept_ += count;
  }

 private:
  ByteStream& output_;
  int32_t kept_ = 0;
  uint8_t* direct_ = nullptr;
  std::unique_ptr<uint8_t[]> chunk_;
};

// The smallest member: a 10-byte header, one byte of deflate data and the
// 8-byte trailer.
constexpr int64_t kSmallestMember = 19;

// The length a member's trailer states (ISIZE, the last 4 bytes of the
// image, little-endian), when the member runs to the end of the image and
// the length is one its compressed bytes could hold; -1 otherwise. An
// image with bytes after its member gives whatever they hold here, which
// the bounds below turn away unless it happens to be plausible (the
// decoder's estimate then still corrects it, see ExpectedSize).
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
  MemberFiller(ByteStream image, MemberFillOptions options)
      : image_(std::move(image)),
        member_start_(image_.Position()),
        member_bytes_(int64_t{image_.Size()} - member_start_),
        stated_length_(StatedLength(image_, member_bytes_)),
        options_(std::move(options)) {}
  ~MemberFiller() override {
    stop_.store(true, std::memory_order_relaxed);
    if (options_.pacer != nullptr) options_.pacer->Stop();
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
    const MemberFillEnd end =
        DecodeMemberHere(image_, output, options_.failed_call);
    image_.Release();
    if (options_.on_end) options_.on_end(end);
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

  class RoomTarget : public InflateTarget {
   public:
    explicit RoomTarget(MemberFiller& filler) : filler_(filler) {}
    // Called before each inflate call, so a stop ends the decoding within
    // one call's time (one chunk of output).
    uint8_t* Room(int32_t /*count*/) override {
      filler_.CheckStop();
      if (filler_.options_.pacer != nullptr) {
        filler_.options_.pacer->BeforeStep();
        filler_.CheckStop();
      }
      // The room holds more than the largest content plus one step.
      return filler_.room_ + kept_;
    }
    void Keep(int32_t count) override {
      if (count > ByteStream::kMaxSize - kept_) throw RoomExhausted();
      kept_ += count;
      filler_.Publish(kept_);
    }
    int32_t Kept() const { return kept_; }

   private:
    MemberFiller& filler_;
    int32_t kept_ = 0;
  };

  void Produce() {
    try {
      RoomTarget target(*this);
      MemberFillEnd end;
      end.ending = DecodeThrough(image_, target, options_.failed_call);
      end.data_size = target.Kept();
      // Told before the end is published: whoever sees the end sees it.
      if (options_.on_end) options_.on_end(end);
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

  ByteStream image_;  // positioned on the member; the producer's own
  const int32_t member_start_;
  const int64_t member_bytes_;   // from the member's first byte to the end
  const int64_t stated_length_;  // see StatedLength
  const MemberFillOptions options_;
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

MemberFillEnd DecodeMemberHere(ByteStream& image, ByteStream& output,
                               FailedCall failed_call) {
  StreamTarget target(output);
  MemberFillEnd end;
  end.ending = DecodeThrough(image, target, failed_call);
  end.data_size = target.Kept();
  return end;
}

void StartMemberFill(ByteStream image, ByteStream& output,
                     MemberFillOptions options) {
  auto member =
      std::make_unique<MemberFiller>(std::move(image), std::move(options));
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
