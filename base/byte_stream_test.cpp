#include "base/byte_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "base/errors.h"
#include "testing/glossary_builder.h"
#include "testing/test_util.h"

namespace glossmill {
namespace {

using testing::Contents;
using testing::FillOnDemand;
using testing::StreamOf;

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(ByteStreamTest, ShortReadLeavesRestOfDestinationUnchanged) {
  ByteStream stream = StreamOf("abc");
  stream.SetPosition(1);
  char buffer[5] = {'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(stream.Read(buffer, 5), 2);
  EXPECT_EQ(std::string(buffer, 5), "bcxxx");
  EXPECT_EQ(stream.Position(), 3);
  EXPECT_EQ(stream.Read(buffer, 5), 0);
}

TEST(ByteStreamTest, PositionPastTheEndIsAllowedAndReadsNothing) {
  ByteStream stream = StreamOf("abc");
  stream.SetPosition(100);
  EXPECT_EQ(stream.Position(), 100);
  uint8_t byte = 7;
  EXPECT_FALSE(stream.ReadByte(byte));
  EXPECT_EQ(byte, 7);
  EXPECT_EQ(stream.Position(), 100);
  stream.SetPosition(-5);
  char buffer[2];
  EXPECT_EQ(stream.Read(buffer, 2), 0);
}

TEST(ByteStreamTest, ExactReadFailsWithoutMoving) {
  ByteStream stream = StreamOf("abc");
  stream.SetPosition(2);
  char buffer[2];
  EXPECT_THROW_MSG(stream.ReadExact(buffer, 2), EStreamError,
                   "Stream read error");
  EXPECT_EQ(stream.Position(), 2);
  stream.ReadExact(buffer, 1);
  EXPECT_EQ(buffer[0], 'c');
}

TEST(ByteStreamTest, WriteOverwritesExtendsAndFillsGapWithZeros) {
  ByteStream stream = StreamOf("abcdef");
  stream.SetPosition(4);
  stream.WriteExact("XYZ", 3);
  EXPECT_EQ(Contents(stream), "abcdXYZ");
  stream.SetPosition(9);
  stream.WriteExact("!", 1);
  EXPECT_EQ(Contents(stream), std::string("abcdXYZ\0\0!", 10));
  EXPECT_EQ(stream.Position(), 10);
}

TEST(ByteStreamTest, WriteThatWouldReach2To31BytesFails) {
  ByteStream stream;
  stream.SetPosition(ByteStream::kMaxSize - 1);
  EXPECT_EQ(stream.Write("ab", 2), 0);
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_THROW_MSG(stream.WriteExact("ab", 2), EStreamError,
                   "Stream write error");
  EXPECT_EQ(stream.Size(), 0);
}

TEST(ByteStreamTest, CopyFromReadsExactlyCountFromSourcePosition) {
  ByteStream source = StreamOf("0123456789");
  source.SetPosition(3);
  ByteStream target = StreamOf("ab");
  target.SetPosition(2);
  target.CopyFrom(source, 4);
  EXPECT_EQ(Contents(target), "ab3456");
  EXPECT_EQ(source.Position(), 7);
  target.CopyFrom(source, 0);  // nothing
  EXPECT_EQ(target.Size(), 6);
  EXPECT_THROW_MSG(target.CopyFrom(source, 4), EStreamError,
                   "Stream read error");
  EXPECT_EQ(target.Size(), 6);
}

TEST(ByteStreamTest, CopyAllStartsAtFirstByte) {
  ByteStream source = StreamOf("hello");
  source.SetPosition(4);
  ByteStream target;
  target.CopyAllFrom(source);
  EXPECT_EQ(Contents(target), "hello");
  EXPECT_EQ(target.Position(), 5);
}

TEST(ByteStreamTest, TakeAllFromEmptyStreamHandsOverTheBuffer) {
  ByteStream source = StreamOf(std::string(3 << 20, 'q'));
  const uint8_t* buffer = source.Data();
  ByteStream target;
  target.TakeAllFrom(source);
  EXPECT_EQ(target.Data(), buffer);  // no second copy
  EXPECT_EQ(target.Size(), 3 << 20);
  EXPECT_EQ(target.Position(), target.Size());
  EXPECT_EQ(source.Size(), 0);

  ByteStream appended = StreamOf("ab");
  appended.SetPosition(2);
  ByteStream more = StreamOf("cd");
  appended.TakeAllFrom(more);  // not empty: copies after its position
  EXPECT_EQ(Contents(appended), "abcd");
}

TEST(ByteStreamTest, GrowsPastTheMappingThresholdKeepingBytes) {
  ByteStream stream;
  std::string chunk(32768, '\0');
  for (int i = 0; i < 200; ++i) {
    std::memset(chunk.data(), 'a' + i % 26, chunk.size());
    stream.WriteExact(chunk.data(), static_cast<int32_t>(chunk.size()));
  }
  ASSERT_EQ(stream.Size(), 200 * 32768);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(stream.Data()[i * 32768 + 100], 'a' + i % 26) << i;
  }
}

TEST(ByteStreamTest, TailRoomIsKeptOnlyWhenAskedAndRefusedAtTheLimit) {
  ByteStream stream = StreamOf("ab");
  uint8_t* room = stream.TailRoom(4);
  ASSERT_NE(room, nullptr);
  std::memcpy(room, "cdef", 4);
  EXPECT_EQ(stream.Size(), 2);  // written, not kept yet
  stream.KeepTail(3);
  EXPECT_EQ(Contents(stream), "abcde");
  EXPECT_EQ(stream.Position(), 5);
  EXPECT_EQ(stream.TailRoom(ByteStream::kMaxSize - 4), nullptr);
  EXPECT_EQ(stream.Size(), 5);
}

// Reads of a stream being filled wait for exactly the bytes they reach and
// answer as the complete stream would.
TEST(ByteStreamFillTest, ReadsTakeOnlyTheBytesTheyReach) {
  ByteStream stream;
  FillOnDemand(stream, "abcdef");
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_EQ(stream.Available(0), 0);  // nothing asked, nothing produced
  uint8_t byte = 0;
  ASSERT_TRUE(stream.ReadByte(byte));
  EXPECT_EQ(byte, 'a');
  EXPECT_EQ(stream.Available(0), 1);
  char two[3] = "..";
  EXPECT_EQ(stream.Read(two, 2), 2);
  EXPECT_EQ(std::string(two), "bc");
  EXPECT_EQ(stream.Available(0), 3);
  EXPECT_TRUE(stream.HasByteAt(4));
  EXPECT_EQ(stream.Available(0), 5);
  EXPECT_FALSE(stream.FillEnded());

  char rest[4] = "...";
  EXPECT_EQ(stream.Read(rest, 3), 3);  // "def": a short stream, no wait left
  EXPECT_EQ(std::string(rest), "def");
  EXPECT_FALSE(stream.ReadByte(byte));
  EXPECT_FALSE(stream.HasByteAt(6));
  EXPECT_TRUE(stream.FillEnded());
  EXPECT_EQ(stream.Size(), 6);
}

TEST(ByteStreamFillTest, ExactAndCopyingReadsFailOnlyAtTheRealEnd) {
  ByteStream source;
  FillOnDemand(source, "0123456789");
  source.SetPosition(2);
  ByteStream copy;
  copy.CopyFrom(source, 5);
  EXPECT_EQ(Contents(copy), "23456");
  EXPECT_EQ(source.Available(0), 7);
  char four[4];
  EXPECT_THROW_MSG(source.ReadExact(four, 4), EStreamError,
                   "Stream read error");
  EXPECT_EQ(source.Position(), 7);
  EXPECT_EQ(source.Size(), 10);
}

// Whatever is not a read waits for the whole content first.
TEST(ByteStreamFillTest, OtherCallsSeeTheWholeContent) {
  struct Case {
    const char* name;
    void (*call)(ByteStream& stream);
    const char* contents;
  };
  const Case cases[] = {
      {"Size", [](ByteStream& s) { EXPECT_EQ(s.Size(), 6); }, "abcdef"},
      {"Write", [](ByteStream& s) { s.WriteExact("XY", 2); }, "XYcdef"},
      {"CopyAllFrom",
       [](ByteStream& s) {
         ByteStream copy;
         copy.CopyAllFrom(s);
         EXPECT_EQ(Contents(copy), "abcdef");
       },
       "abcdef"},
      {"TakeAllFrom",
       [](ByteStream& s) {
         ByteStream taken;
         taken.TakeAllFrom(s);
         EXPECT_EQ(Contents(taken), "abcdef");
         s = std::move(taken);
       },
       "abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteStream stream;
    FillOnDemand(stream, "abcdef");
    c.call(stream);
    EXPECT_TRUE(stream.FillEnded());
    EXPECT_EQ(Contents(stream), c.contents);
  }
}

TEST(ByteStreamFillTest, ReleaseClearAndMoveHandTheFillerOn) {
  int destroyed = 0;
  {
    ByteStream stream;
    FillOnDemand(stream, "abc", &destroyed);
    stream.Release();  // stops the filler before the room goes
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(stream.Size(), 0);

    FillOnDemand(stream, "abc", &destroyed);
    stream.Clear();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(stream.Size(), 0);
    stream.WriteExact("z", 1);
    EXPECT_EQ(Contents(stream), "z");

    FillOnDemand(stream, "abc", &destroyed);
    ByteStream moved(std::move(stream));
    EXPECT_EQ(destroyed, 2);
    EXPECT_TRUE(moved.HasByteAt(1));
    EXPECT_FALSE(moved.FillEnded());
  }
  EXPECT_EQ(destroyed, 3);  // the moved-to stream stopped it
}

TEST(ByteStreamFileTest, LoadAndSaveRoundTrip) {
  TempDir dir;
  const std::string bytes("\x00\x80\xFFtext\r\n", 9);
  WriteFile(dir.File("in.bin"), bytes);
  ByteStream stream;
  stream.LoadFromFile(dir.File("in.bin"));
  EXPECT_EQ(Contents(stream), bytes);
  EXPECT_EQ(stream.Position(), 0);
  stream.SetPosition(4);  // save writes from the first byte anyway
  WriteFile(dir.File("out.bin"), "a much longer old content");
  stream.SaveToFile(dir.File("out.bin"));
  EXPECT_EQ(ReadFile(dir.File("out.bin")), bytes);
}

TEST(ByteStreamFileTest, OpenFailuresCarryPathAndReason) {
  TempDir dir;
  ByteStream stream;
  const std::string missing = dir.File("missing.bgl");
  EXPECT_THROW_MSG(
      stream.LoadFromFile(missing), EFileError,
      "Cannot open file \"" + missing + "\". No such file or directory");
  // Nothing that is not a regular file is read, nor waited on: a FIFO with
  // no writer would block the open, a device could feed bytes for ever.
  const std::string fifo = dir.File("fifo.bgl");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {dir.path(), fifo, std::string("/dev/zero")}) {
    try {
      stream.LoadFromFile(path);
      ADD_FAILURE() << path << " was read";
    } catch (const ENotRegularFile& error) {
      EXPECT_STREQ(error.what(), "not a regular file");
      EXPECT_EQ(error.Path(), path);
    }
  }
  if (geteuid() != 0) {  // root reads whatever the mode says
    WriteFile(dir.File("locked.bgl"), "x");
    chmod(dir.File("locked.bgl").c_str(), 0);
    EXPECT_THROW_MSG(stream.LoadFromFile(dir.File("locked.bgl")), EFileError,
                     "Cannot open file \"" + dir.File("locked.bgl") +
                         "\". Permission denied");
  }
}

TEST(ByteStreamFileTest, CreateFailureCarriesPathAndReason) {
  TempDir dir;
  ByteStream stream = StreamOf("x");
  const std::string path = dir.File("no/such/dir.dat");
  EXPECT_THROW_MSG(
      stream.SaveToFile(path), EFileError,
      "Cannot create file \"" + path + "\". No such file or directory");
}

// Produces its bytes only as far as the test lets it (Let), on the asking
// thread; a bounded wait returns at once with what is there, as if its time
// had passed. Its estimate of the final size is what the test sets.
class SteppedFiller : public StreamFiller {
 public:
  SteppedFiller(std::string bytes, int32_t* let, int32_t* estimate)
      : bytes_(std::move(bytes)), let_(let), estimate_(estimate) {}
  void Start(uint8_t* room, size_t /*room_size*/) override { room_ = room; }
  // Unbounded waits are not expected here: they produce what was let.
  int32_t WaitForBytes(int32_t count) override {
    return WaitForBytesFor(count, std::chrono::milliseconds(0));
  }
  int32_t WaitForBytesFor(int32_t count,
                          std::chrono::milliseconds /*limit*/) override {
    const int32_t end = std::min(*let_, Size());
    for (; produced_ < end && produced_ < count; ++produced_) {
      room_[produced_] = static_cast<uint8_t>(bytes_[produced_]);
    }
    return produced_;
  }
  bool Ended() override { return produced_ == Size(); }
  int32_t ExpectedSize() override { return *estimate_; }

 private:
  int32_t Size() const { return static_cast<int32_t>(bytes_.size()); }

  std::string bytes_;
  const int32_t* let_;
  const int32_t* estimate_;
  uint8_t* room_ = nullptr;
  int32_t produced_ = 0;
};

// A stream filled by a SteppedFiller over `bytes`.
void FillStepped(ByteStream& stream, const std::string& bytes, int32_t* let,
                 int32_t* estimate) {
  std::unique_ptr<StreamFiller> filler =
      std::make_unique<SteppedFiller>(bytes, let, estimate);
  ASSERT_TRUE(stream.Fill(filler));
}

TEST(ByteStreamFillTest, ExpectedSizeIsTheEstimateUntilTheEnd) {
  ByteStream stream;
  int32_t let = 0;
  int32_t estimate = 40;
  FillStepped(stream, "0123456789", &let, &estimate);
  EXPECT_EQ(stream.ExpectedSize(), 40);
  let = 4;
  EXPECT_EQ(stream.Available(4), 4);
  estimate = 2;  // below the bytes known: those count
  EXPECT_EQ(stream.ExpectedSize(), 4);
  estimate = -1;  // no estimate: the bytes known
  EXPECT_EQ(stream.ExpectedSize(), 4);
  estimate = 40;
  let = 10;
  EXPECT_EQ(stream.Available(20), 10);  // the end: the size counts now
  EXPECT_EQ(stream.ExpectedSize(), 10);
  EXPECT_TRUE(stream.FillEnded());
  // Without a fill, the size.
  ByteStream plain = StreamOf("abc");
  EXPECT_EQ(plain.ExpectedSize(), 3);
}

// A read that would wait calls the wait callback between waits until its
// bytes are there; a callback that throws abandons the read, changing
// nothing, and every kind of wait calls it.
TEST(ByteStreamFillTest, WaitCallbackRunsWhileAReadWaits) {
  ByteStream stream;
  int32_t let = 0;
  int32_t estimate = -1;
  int calls = 0;
  stream.SetWaitCallback([&] {
    ++calls;
    let += 2;  // each pulse, two more bytes arrive
  });
  FillStepped(stream, "0123456789", &let, &estimate);
  char five[5];
  stream.ReadExact(five, 5);
  EXPECT_EQ(std::string(five, 5), "01234");
  EXPECT_EQ(calls, 3);  // 0, 2, 4: three waits before the fifth byte

  struct Abandon {};
  stream.SetWaitCallback([&] {
    ++calls;
    throw Abandon();
  });
  const std::function<void()> waits[] = {
      [&] { stream.ReadExact(five, 3); },
      [&] {
        uint8_t byte;
        stream.SetPosition(7);
        stream.ReadByte(byte);
      },
      [&] { (void)stream.Size(); },
      [&] { (void)stream.HasByteAt(9); },
  };
  for (const auto& wait : waits) {
    calls = 0;
    stream.SetPosition(5);
    EXPECT_THROW(wait(), Abandon);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(stream.Available(0), 6);  // what arrived before stays
    EXPECT_FALSE(stream.FillEnded());
  }
  EXPECT_EQ(stream.Position(), 5);

  // A read of bytes there calls nothing; the rest still arrives in order.
  calls = 0;
  stream.SetPosition(4);
  stream.ReadExact(five, 2);
  EXPECT_EQ(std::string(five, 2), "45");
  EXPECT_EQ(calls, 0);
  stream.SetWaitCallback([&] { let = 10; });
  EXPECT_EQ(stream.Size(), 10);
  EXPECT_EQ(Contents(stream), "0123456789");
}

// The callback stays with the stream object: a new fill, a release and a
// move of the content keep it where it was set.
TEST(ByteStreamFillTest, WaitCallbackStaysWithTheStream) {
  int32_t let = 0;
  int32_t estimate = -1;
  int calls = 0;
  ByteStream stream;
  stream.SetWaitCallback([&] {
    ++calls;
    let = 3;
  });
  stream.Release();
  FillStepped(stream, "abc", &let, &estimate);
  ByteStream other = StreamOf("xyz");
  other = std::move(stream);  // `other` has no callback: it never waits
  stream = StreamOf("q");
  let = 0;
  FillStepped(stream, "abc", &let, &estimate);
  EXPECT_EQ(stream.Size(), 3);
  EXPECT_EQ(calls, 1);
}

// A long load calls the wait callback after each piece; one that throws
// ends the load with the stream empty.
TEST(ByteStreamTest, LongLoadCallsTheWaitCallbackBetweenPieces) {
  TempDir dir;
  const std::string path = dir.File("long");
  std::string bytes(static_cast<size_t>(ByteStream::kLoadPiece) * 2 + 5, 'x');
  bytes[bytes.size() - 1] = 'y';
  WriteFile(path, bytes);
  ByteStream stream;
  int calls = 0;
  stream.SetWaitCallback([&] { ++calls; });
  stream.LoadFromFile(path);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(Contents(stream), bytes);

  struct Stop {};
  stream.SetWaitCallback([&] { throw Stop(); });
  EXPECT_THROW(stream.LoadFromFile(path), Stop);
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(stream.Position(), 0);
}

}  // namespace
}  // namespace glossmill
