#include "container/bgl_loader.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/errors.h"
#include "container/gzip_member.h"

namespace glossmill {
namespace {

// The header byte that holds the offset of the gzip member.
constexpr int32_t kMemberOffsetPosition = 5;

// Reads the file whole and positions the image on its gzip member. The file
// image doubles as the member copy: decoding starts at the member's offset
// in it, so the file is never held twice, nor moved.
ByteStream ReadMemberImage(const std::string& fileName) {
  ByteStream image;
  image.LoadFromFile(fileName);
  image.SetPosition(kMemberOffsetPosition);
  uint8_t member_offset;
  image.ReadExact(&member_offset, 1);
  if (member_offset > image.Size()) throw EStreamError(kStreamReadError);
  image.SetPosition(member_offset);
  return image;
}

// Decodes the member, keeping whatever was decoded before a failure.
template <typename Output>
void DecodeKeepingWhatCame(ByteStream& image, Output& output) {
  // The trailer's checks are not made: whatever they found, the decoded
  // bytes would be the content all the same. A damaged member is not
  // reported either: what was decoded before the failure is the content,
  // possibly nothing. Running out of memory or stream room while decoding
  // counts as damage too.
  try {
    DecodeGzipMemberData(image, output);
  } catch (const std::exception&) {
  }
}

// Decodes a member on a thread of its own into the room a stream lends it
// (ByteStream::Fill). Bytes count once the inflate call that wrote them
// has succeeded; they are published after every call.
class MemberFiller : public StreamFiller {
 public:
  explicit MemberFiller(ByteStream image) : image_(std::move(image)) {}
  ~MemberFiller() override {
    stop_.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
  }
  MemberFiller(const MemberFiller&) = delete;
  MemberFiller& operator=(const MemberFiller&) = delete;

  void Start(uint8_t* room, size_t room_size) override {
    room_ = room;
    room_size_ = room_size;
    thread_ = std::thread(&MemberFiller::Produce, this);
  }

  int32_t WaitForBytes(int32_t count) override {
    int32_t produced = produced_.load(std::memory_order_acquire);
    // A reader that would wait first takes over the first touch of the
    // room just ahead of the decoder, a good part of the decoder's time
    // otherwise (the system clears every new page, and may have to gather
    // a huge page first).
    while (produced < count && !ended_.load(std::memory_order_acquire) &&
           PrepareAhead(produced)) {
      produced = produced_.load(std::memory_order_acquire);
    }
    if (produced >= count) return produced;
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_ = true;
    changed_.wait(lock, [&] {
      return produced_.load(std::memory_order_relaxed) >= count ||
             ended_.load(std::memory_order_relaxed);
    });
    waiting_ = false;
    return produced_.load(std::memory_order_relaxed);
  }

  bool Ended() override { return ended_.load(std::memory_order_acquire); }

  // Decodes the member into `output` on the calling thread instead, for a
  // filler that was never started.
  void DecodeHere(ByteStream& output) {
    DecodeKeepingWhatCame(image_, output);
    image_.Release();
  }

 private:
  // Thrown from the target to end decoding when the filler is destroyed.
  struct Stopped {};

  class Target : public InflateTarget {
   public:
    explicit Target(MemberFiller& filler) : filler_(filler) {}
    uint8_t* Room(int32_t /*count*/) override {
      // The room holds more than the largest content plus one step.
      if (filler_.stop_.load(std::memory_order_relaxed)) throw Stopped();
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
      DecodeKeepingWhatCame(image_, target);
    } catch (const Stopped&) {
    }
    image_.Release();
    std::lock_guard<std::mutex> lock(mutex_);
    ended_.store(true, std::memory_order_release);
    changed_.notify_all();
  }

  // Makes the next step of room past `produced` resident, unless enough
  // already is; returns whether it did. Called by the reader only.
  bool PrepareAhead(int32_t produced) {
    if (!prepare_ahead_) return false;
    const uintptr_t base = reinterpret_cast<uintptr_t>(room_);
    const uintptr_t at = base + static_cast<uintptr_t>(produced);
    const uintptr_t from = std::max(
        prepared_end_, (at + kPrepareStep - 1) / kPrepareStep * kPrepareStep);
    if (from - at > kPrepareAhead || from + kPrepareStep > base + room_size_) {
      return false;
    }
    if (madvise(reinterpret_cast<void*>(from), kPrepareStep,
                MADV_POPULATE_WRITE) != 0) {
      // A system without it, or no memory to spare: the decoder touches
      // its pages itself, as it would anyway.
      prepare_ahead_ = false;
      return false;
    }
    prepared_end_ = from + kPrepareStep;
    return true;
  }

  void Publish(int32_t produced) {
    std::lock_guard<std::mutex> lock(mutex_);
    produced_.store(produced, std::memory_order_release);
    if (waiting_) changed_.notify_all();
  }

  // The room is prepared a huge page at a time, at most this far ahead of
  // the decoder: what lies past the end of the data stays resident unused,
  // so not far.
  static constexpr uintptr_t kPrepareStep = uintptr_t{2} << 20;
  static constexpr uintptr_t kPrepareAhead = uintptr_t{4} << 20;

  ByteStream image_;  // the file, positioned on the member; producer's own
  uint8_t* room_ = nullptr;
  size_t room_size_ = 0;
  bool prepare_ahead_ = true;  // the reader's own, as is prepared_end_
  uintptr_t prepared_end_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int32_t> produced_{0};
  std::atomic<bool> ended_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool waiting_ = false;  // guarded by mutex_
};

}  // namespace

void LoadBglData(const std::string& fileName, ByteStream& output, bool saveZip,
                 const std::string& datPath) {
  ByteStream decoded;
  {
    ByteStream image = ReadMemberImage(fileName);
    DecodeKeepingWhatCame(image, decoded);
  }  // the file image is released here, before the decoded bytes move on

  if (saveZip) {
    decoded.SaveToFile(datPath.empty() ? fileName + ".dat" : datPath);
  }
  decoded.SetPosition(0);
  output.TakeAllFrom(decoded);
}

void StartBglLoad(const std::string& fileName, ByteStream& output) {
  auto member = std::make_unique<MemberFiller>(ReadMemberImage(fileName));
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
