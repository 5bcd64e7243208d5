// ByteStream: an in-memory, growable byte buffer with a size and a position.
//
// Size and position are signed 32-bit: no stream ever holds 2^31 bytes or
// more; a write that would reach that size fails instead of wrapping. The
// position may be set anywhere, also past the end; reads there yield no
// bytes. Plain reads are short reads: they return what exists from the
// position on and leave the rest of the destination unchanged. The *Exact
// forms fail with "Stream read error" / "Stream write error" instead.
//
// The stream owns its memory and releases it when destroyed. Large buffers
// are grown in place by the system (no copy of the bytes held), so a stream
// costs little more resident memory than its size.
//
// A stream can also be filled by a producer on another thread (Fill): its
// owner then reads the front of the content while the rest still arrives.
// Reads wait for the bytes they reach; everything else waits for the end of
// the fill first, so a filled stream answers every call exactly as if it
// had been complete from the start. While it arrives, ExpectedSize tells
// how large the content will likely be, and a reader that waits long can
// be given a callback (SetWaitCallback) that keeps its program responsive
// and may abandon the read.
#ifndef GLOSSMILL_BASE_BYTE_STREAM_H_
#define GLOSSMILL_BASE_BYTE_STREAM_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>

namespace glossmill {

// Produces a stream's content on a thread of its own (see ByteStream::Fill).
// The producer writes into room the stream lends it and makes bytes count
// only once they are written whole, in order from the first.
class StreamFiller {
 public:
  // Stops the producer, if it still runs, and waits until it has let go of
  // the room; the bytes produced by then stay the content.
  virtual ~StreamFiller() = default;
  // Starts producing into `room`, which holds `room_size` bytes (more than
  // ByteStream::kMaxSize) and stays in place until the filler is destroyed.
  virtual void Start(uint8_t* room, size_t room_size) = 0;
  // Blocks until at least `count` bytes are produced or production has
  // ended, then returns the number produced: a number below `count` is the
  // final size.
  virtual int32_t WaitForBytes(int32_t count) = 0;
  // Whether production has ended; never blocks.
  virtual bool Ended() = 0;
  // As WaitForBytes, but returns after about `limit` at the latest: then
  // with fewer than `count` bytes also while production goes on (Ended
  // tells the two apart). By default it waits as WaitForBytes does.
  virtual int32_t WaitForBytesFor(int32_t count,
                                  std::chrono::milliseconds /*limit*/) {
    return WaitForBytes(count);
  }
  // The size the content will likely reach, as far as the producer can
  // tell before the end; -1 when it cannot tell. Never blocks.
  virtual int32_t ExpectedSize() { return -1; }
};

class ByteStream {
 public:
  // One more byte than this can never be held.
  static constexpr int32_t kMaxSize = std::numeric_limits<int32_t>::max();

  ByteStream() = default;
  ~ByteStream();
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;
  ByteStream(ByteStream&& other) noexcept;
  ByteStream& operator=(ByteStream&& other) noexcept;

  // The size; while a fill runs, the final one, once the fill has ended.
  int32_t Size() const {
    if (filler_) SettleFill();
    return size_;
  }
  int32_t Position() const { return position_; }
  // Any position is allowed; a value outside the 32-bit range is clamped
  // to it, which lies past any end.
  void SetPosition(int64_t position) {
    position_ = position > kMaxSize    ? kMaxSize
                : position < -kMaxSize ? -kMaxSize
                                       : static_cast<int32_t>(position);
  }
  // The bytes held, Size() of them; null when nothing was ever held. While
  // a fill runs, only the first Available() of them may be looked at here.
  const uint8_t* Data() const { return data_; }

  // Empties the stream and lends `filler` room for the whole content, which
  // it then produces from another thread; the stream takes the filler
  // (`filler` is left empty) and its position stays 0. Returns false,
  // leaving the stream empty and the filler unstarted in `filler`, when
  // that room (address space, not memory) cannot be had; an exception from
  // Start leaves both so too.
  bool Fill(std::unique_ptr<StreamFiller>& filler);
  // Whether a fill has ended, or none was started; never blocks. The first
  // call to see the end takes the final size.
  bool FillEnded();
  // The size the content is expected to have: the size itself when no fill
  // runs or the fill has ended (seeing the end as FillEnded does); during a
  // fill the producer's estimate, never below the bytes known to exist, or
  // those bytes when the producer has no estimate. Never blocks.
  int32_t ExpectedSize();
  // While a call waits for bytes a fill has not produced yet (a read, or a
  // call that waits for the end of the fill), `callback` is called on the
  // waiting thread after each kWaitPulse of waiting. It may throw to
  // abandon the call: the exception leaves it with the position, the
  // content and the fill as they were. The callback belongs to this
  // stream object, not to its content: Fill, Release and moves keep it
  // here (a stream moved from keeps its own, one moved to keeps its own).
  // An empty callback ends the calls.
  void SetWaitCallback(std::function<void()> callback) {
    wait_callback_ = std::move(callback);
  }
  const std::function<void()>& WaitCallback() const { return wait_callback_; }
  // How long a read waits between two calls of the wait callback.
  static constexpr std::chrono::milliseconds kWaitPulse{20};
  // Bytes known to exist: at least `count` when the content reaches that
  // far, else every byte there will be. Waits only as long as needed.
  int32_t Available(int32_t count) {
    if (count > size_ && filler_) WaitForFill(count);
    return size_;
  }
  // Whether a byte lies at `position`; waits only until that is known.
  bool HasByteAt(int64_t position) {
    if (position < 0) return false;
    if (position >= kMaxSize) return false;
    return Available(static_cast<int32_t>(position) + 1) > position;
  }

  // Reads up to `count` bytes from the position into `destination` and
  // advances the position by the number read, which it returns (0 when the
  // position is at or past the end, or negative).
  int32_t Read(void* destination, int32_t count);
  // Reads exactly `count` bytes or throws EStreamError("Stream read error");
  // on failure the position is unchanged.
  void ReadExact(void* destination, int32_t count);
  // Reads one byte into `byte` and advances; returns false, leaving `byte`
  // and the position as they were, when no byte is at the position.
  bool ReadByte(uint8_t& byte) {
    if (position_ >= 0 && position_ < size_) {
      byte = data_[position_++];
      return true;
    }
    return filler_ && ReadByteFilled(byte);
  }

  // Writes `count` bytes at the position, overwriting and extending the
  // buffer (a gap between the old end and the position is filled with
  // zeros), and advances the position. Returns the number written: all of
  // them, or 0 when the stream would reach 2^31 bytes or the position is
  // negative. Throws std::bad_alloc when memory is exhausted.
  int32_t Write(const void* source, int32_t count);
  // As Write, but throws EStreamError("Stream write error") unless every
  // byte was written.
  void WriteExact(const void* source, int32_t count);

  // Room for `count` bytes right after the last one, for a producer that
  // learns how many of them it keeps only after writing them there; null
  // when the stream cannot grow by `count`. Nothing changes until KeepTail.
  // Throws std::bad_alloc when memory is exhausted.
  uint8_t* TailRoom(int32_t count);
  // Adds the first `count` bytes written at TailRoom(count) or less to the
  // stream; the position moves to the new end.
  void KeepTail(int32_t count) {
    size_ += count;
    position_ = size_;
  }

  // Copies exactly `count` bytes from `source`'s position on (nothing for
  // 0) to this stream's position; a short source throws "Stream read error".
  void CopyFrom(ByteStream& source, int32_t count);
  // Copies all of `source`, from its first byte, to this stream's position.
  void CopyAllFrom(ByteStream& source);
  // The same bytes and position as CopyAllFrom on an empty stream, without
  // a second copy: when this stream is empty it takes `source`'s buffer and
  // leaves `source` empty; otherwise it copies.
  void TakeAllFrom(ByteStream& source);

  // Size and position 0; keeps the memory for reuse. Stops a fill.
  void Clear() {
    if (filler_) StopFill();
    size_ = 0;
    position_ = 0;
  }
  // Size and position 0; frees the memory. Stops a fill.
  void Release();

  // Replaces the content with the whole file at `path`, position 0. Throws
  // ENotRegularFile when `path` is no regular file (a directory, a FIFO, a
  // device), without waiting or reading; EFileError "Cannot open file
  // "<path>". <reason>" when the file cannot be opened or read, and "...
  // File too large" when it holds 2^31 bytes or more.
  // The file is read kLoadPiece bytes at a time, with the wait callback
  // (SetWaitCallback) called after each kLoadPiece bytes read, so a long
  // load keeps its program responsive too; a callback that throws leaves
  // the stream empty.
  static constexpr int32_t kLoadPiece = 8 << 20;
  void LoadFromFile(const std::string& path);
  // Creates or replaces the file at `path` with every byte held, from the
  // first, as SaveBytesToFile does (never through a symbolic link). Throws
  // "Cannot create file "<path>". <reason>" or, when the bytes cannot all
  // be written, "Stream write error".
  void SaveToFile(const std::string& path) const;

 private:
  // Makes room for `needed` bytes in all; needed <= kMaxSize.
  void Reserve(size_t needed);
  // Waits until `count` bytes are produced or the fill ends; size_ follows.
  void WaitForFill(int32_t count) const;
  // Waits for the end of the fill; size_ is then final and the filler gone.
  void SettleFill() const;
  // The filler's WaitForBytes, with the wait callback called meanwhile.
  int32_t WaitForProduced(int32_t count) const;
  // Ends the fill now; what was produced by then is the content.
  void StopFill();
  bool ReadByteFilled(uint8_t& byte);

  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
  bool mapped_ = false;  // data_ comes from mmap rather than malloc
  // During a fill, size_ is the number of bytes produced as last seen; the
  // const calls that must see further update both.
  mutable int32_t size_ = 0;
  int32_t position_ = 0;
  mutable std::unique_ptr<StreamFiller> filler_;  // set while a fill runs
  std::function<void()> wait_callback_;           // see SetWaitCallback
};

// Creates or replaces the file at `path` with `size` bytes from `data`. A
// symbolic link at `path` is not followed: the file then cannot be created
// (ELOOP), so the bytes never land where the link points. Throws EFileError
// "Cannot create file ..." when it cannot be created and EStreamError
// "Stream write error" when the bytes cannot all be written.
void SaveBytesToFile(const std::string& path, const void* data, size_t size);

}  // namespace glossmill

#endif  // GLOSSMILL_BASE_BYTE_STREAM_H_
