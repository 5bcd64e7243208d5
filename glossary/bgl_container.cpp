#include "glossary/bgl_container.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "base/room_prefault.h"
#include "container/gzip_member.h"

namespace glossmill {
namespace glossary {
namespace {

constexpr uint8_t kSignature[] = {0x12, 0x34, 0x00};
constexpr uint8_t kFirstVersion = 1;
constexpr uint8_t kLastVersion = 2;
constexpr int64_t kHeaderSize = 6;
constexpr int32_t kTrailerSize = 8;
constexpr int32_t kInitialRoom = 65536;

// Thrown by a target to stop inflating at the size limit.
struct SizeLimitReached {};

// A target that folds each inflated piece into the CRC-32 while it is
// still in the cache, and counts the bytes kept.
class CheckingTarget : public InflateTarget {
 public:
  uint32_t Crc() const { return static_cast<uint32_t>(crc_); }
  int32_t Kept() const { return kept_; }

 protected:
  void Check(const uint8_t* bytes, int32_t count) {
    crc_ = crc32(crc_, bytes, static_cast<uInt>(count));
    kept_ += count;
  }

 private:
  uLong crc_ = crc32(0, Z_NULL, 0);
  int32_t kept_ = 0;
};

// Keeps the inflated bytes at the end of a ByteStream.
class StreamTarget : public CheckingTarget {
 public:
  explicit StreamTarget(ByteStream& data) : data_(data) {}

  uint8_t* Room(int32_t count) override {
    uint8_t* room = data_.TailRoom(count);
    if (room == nullptr) throw SizeLimitReached();
    return room;
  }
  void Keep(int32_t count) override {
    Check(data_.Data() + data_.Size(), count);
    data_.KeepTail(count);
  }

 private:
  ByteStream& data_;
};

uint32_t LoadLE32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) |
         static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 |
         static_cast<uint32_t>(bytes[3]) << 24;
}

std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

[[noreturn]] void NotBgl(const std::string& name, const std::string& why) {
  throw std::runtime_error(name + ": not a BGL glossary (" + why + ")");
}

// Checks the header; returns the member's offset.
int64_t CheckHeader(const ByteStream& file, const std::string& name,
                    ReadReport& report) {
  const uint8_t* bytes = file.Data();
  const int64_t size = file.Size();
  if (size < kHeaderSize || bytes[0] != kSignature[0] ||
      bytes[1] != kSignature[1] || bytes[2] != kSignature[2] ||
      bytes[3] < kFirstVersion || bytes[3] > kLastVersion) {
    NotBgl(name, "no BGL signature");
  }
  const int64_t offset = bytes[4] << 8 | bytes[5];
  if (offset < kHeaderSize) {
    NotBgl(name, "the compressed data would start at byte " +
                     std::to_string(offset) + ", inside the header");
  }
  if (offset > size) {
    NotBgl(name, "the compressed data would start at byte " +
                     std::to_string(offset) + ", past the end of the file");
  }
  report.version = bytes[3];
  report.member_offset = static_cast<uint64_t>(offset);

  return offset;
}

// Inflates the member at `file`'s position through `target` and checks
// its trailer, into `report`.
void DecodeMember(ByteStream& file, CheckingTarget& target,
                  ReadReport& report) {
  bool complete = false;
  try {
    DecodeGzipMemberData(file, target);
    complete = true;
  } catch (const EZDecompressionError& error) {
    report.truncated = true;
    const int32_t read = target.Kept();
    if (error.ResultCode() == Z_BUF_ERROR) {
      report.warnings.push_back(
          "the compressed data end early; read the first " +
          std::to_string(read) + " bytes");
    } else {
      report.warnings.push_back(
          "the compressed data are damaged (" + std::string(error.what()) +
          "); read the first " + std::to_string(read) + " bytes");
    }
  } catch (const SizeLimitReached&) {
    report.truncated = true;
    report.warnings.push_back(
        "the decompressed data exceed 2 GiB; read the first " +
        std::to_string(target.Kept()) + " bytes");
  }
  const int32_t read = target.Kept();
  report.decompressed_bytes = static_cast<uint64_t>(read);
  if (!complete) return;

  uint8_t trailer[kTrailerSize];
  if (file.Read(trailer, kTrailerSize) < kTrailerSize) {
    report.warnings.push_back(
        "the compressed data lack their checksum; the data were not checked");
    return;
  }
  const uint32_t stored_crc = LoadLE32(trailer);       // CRC32
  const uint32_t stored_size = LoadLE32(trailer + 4);  // ISIZE
  report.stored_size = stored_size;
  if (stored_crc == 0 && target.Crc() != 0) {
    report.crc_zero = true;
  } else if (stored_crc != target.Crc()) {
    report.crc_mismatch = true;
    report.warnings.push_back("the checksum of the decompressed data is " +
                              Hex32(target.Crc()) + ", not " +
                              Hex32(stored_crc) + " as stored");
  }
  if (stored_size != static_cast<uint32_t>(read)) {
    report.length_mismatch = true;
    report.warnings.push_back("the decompressed data hold " +
                              std::to_string(read) + " bytes, not " +
                              std::to_string(stored_size) + " as stored");
  }
}

// Decodes the member on a thread of its own into the room a stream lends
// it (ByteStream::Fill), computing the CRC there too. Bytes count once the
// inflate call that wrote them has succeeded; they are published after
// every call. The findings go to the caller's report before the end is
// published, so they are complete once the fill has ended.
class MemberFiller : public StreamFiller {
 public:
  MemberFiller(ByteStream file, ReadReport& report)
      : file_(std::move(file)), report_(report) {}
  ~MemberFiller() override {
    stop_.store(true, std::memory_order_relaxed);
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
    int32_t produced = produced_.load(std::memory_order_acquire);
    // A reader that would wait first makes the room just ahead of the
    // decoder resident, work the decoder would otherwise do itself (the
    // system clears every new page).
    while (produced < count && !ended_.load(std::memory_order_acquire) &&
           prefault_.Ahead(produced)) {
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

  // Decodes the member into `data` on the calling thread instead, for a
  // filler that was never started.
  void DecodeHere(ByteStream& data) {
    StreamTarget target(data);
    DecodeMember(file_, target, report_);
    file_.Release();
  }

 private:
  // Thrown from the target to end decoding when the filler is destroyed.
  struct Stopped {};

  class RoomTarget : public CheckingTarget {
   public:
    explicit RoomTarget(MemberFiller& filler) : filler_(filler) {}
    // Called before each inflate call, so a stop ends the decoding within
    // one call's time (one chunk of output).
    uint8_t* Room(int32_t count) override {
      if (filler_.stop_.load(std::memory_order_relaxed)) throw Stopped();
      if (count > ByteStream::kMaxSize - Kept()) throw SizeLimitReached();
      // The room holds more than the largest content plus one step.
      return filler_.room_ + Kept();
    }
    void Keep(int32_t count) override {
      Check(filler_.room_ + Kept(), count);
      filler_.Publish(Kept());
    }

   private:
    MemberFiller& filler_;
  };

  void Produce() {
    try {
      RoomTarget target(*this);
      DecodeMember(file_, target, report_);
    } catch (const Stopped&) {
    } catch (const std::exception& error) {
      // Memory exhausted while keeping a warning: what was read stays.
      report_.truncated = true;
    }
    file_.Release();
    std::lock_guard<std::mutex> lock(mutex_);
    ended_.store(true, std::memory_order_release);
    changed_.notify_all();
  }

  void Publish(int32_t produced) {
    std::lock_guard<std::mutex> lock(mutex_);
    produced_.store(produced, std::memory_order_release);
    if (waiting_) changed_.notify_all();
  }

  ByteStream file_;  // positioned on the member; the producer's own
  ReadReport& report_;
  uint8_t* room_ = nullptr;
  RoomPrefault prefault_;  // the reader's own
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int32_t> produced_{0};
  std::atomic<bool> ended_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool waiting_ = false;  // guarded by mutex_
};

}  // namespace

void DecodeBglContainer(ByteStream& file, const std::string& name,
                        ByteStream& data, ReadReport& report) {
  file.SetPosition(CheckHeader(file, name, report));
  // Inflating asks for room a chunk at a time; room for two chunks at once
  // spares a small glossary (and every fuzz input) a reallocation.
  (void)data.TailRoom(kInitialRoom);
  data.SetPosition(data.Size());
  StreamTarget target(data);
  DecodeMember(file, target, report);
}

void StartBglContainer(ByteStream file, const std::string& name,
                       ByteStream& data, ReadReport& report) {
  file.SetPosition(CheckHeader(file, name, report));
  auto member = std::make_unique<MemberFiller>(std::move(file), report);
  MemberFiller& decoder = *member;
  std::unique_ptr<StreamFiller> filler = std::move(member);
  try {
    if (data.Fill(filler)) return;
  } catch (const std::system_error&) {
    // No thread to be had: decoded here below.
  }
  data.Release();
  decoder.DecodeHere(data);
  data.SetPosition(0);
}

}  // namespace glossary
}  // namespace glossmill
