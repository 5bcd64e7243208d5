#include "container/member_fill.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <string>
#include <vector>

#include "testing/glossary_builder.h"
#include "testing/step_pacer.h"
#include "testing/test_util.h"

namespace glossmill {
namespace {

using testing::Contents;
using testing::Crc32Of;
using testing::GzipMember;
using testing::StreamOf;

// Data that take many inflate calls of 32 KB of output.
std::string ManyStepData() {
  testing::GeneratedGlossary glossary;
  glossary.entries = 20000;
  glossary.realistic = true;
  return testing::GenerateBlockStream(glossary);
}

// What on_end was told, and how often.
struct Told {
  std::atomic<int> calls{0};
  MemberFillEnd end;
};

MemberFillOptions Telling(Told& told, DecodePacer* pacer = nullptr) {
  MemberFillOptions options;
  options.pacer = pacer;
  options.on_end = [&told](const MemberFillEnd& end) {
    told.end = end;
    ++told.calls;
  };
  return options;
}

// Every kind of member, filled alongside and decoded here: the same bytes,
// and on_end told once, before the end is seen, how decoding ended.
TEST(MemberFill, TellsHowDecodingEndedBeforeTheEndIsSeen) {
  const std::string data = ManyStepData();
  const std::string member = GzipMember(data);
  std::string damaged = member;
  for (size_t i = member.size() / 2; i < member.size() / 2 + 64; ++i) {
    damaged[i] = '\xFF';
  }
  using Kind = MemberEnding::Kind;
  const struct {
    const char* why;
    std::string image;
    Kind kind;
    bool trailer;
  } kRows[] = {
      {"sound", "head" + member, Kind::Whole, true},
      {"trailer cut off", "head" + member.substr(0, member.size() - 3),
       Kind::Whole, false},
      {"cut short", "head" + member.substr(0, member.size() / 3),
       Kind::CutShort, false},
      {"damaged", "head" + damaged, Kind::Corrupt, false},
      {"no member", "head", Kind::Corrupt, false},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.why);
    ByteStream image = StreamOf(row.image);
    image.SetPosition(4);
    ByteStream here;
    const MemberFillEnd expected = DecodeMemberHere(image, here);
    EXPECT_EQ(expected.ending.kind, row.kind);
    EXPECT_EQ(expected.ending.trailer, row.trailer);
    EXPECT_EQ(expected.data_size, here.Size());
    if (row.kind == Kind::Whole) {
      EXPECT_TRUE(Contents(here) == data);
    }
    if (row.trailer) {
      EXPECT_EQ(expected.ending.stored_crc, Crc32Of(data));
      EXPECT_EQ(expected.ending.stored_length,
                static_cast<uint32_t>(data.size()));
    }

    Told told;
    ByteStream filled;
    ByteStream source = StreamOf(row.image);
    source.SetPosition(4);
    StartMemberFill(std::move(source), filled, Telling(told));
    EXPECT_EQ(filled.Position(), 0);
    int32_t read = 0;
    char piece[4096];
    for (int32_t got; (got = filled.Read(piece, sizeof piece)) > 0;) {
      read += got;
    }
    ASSERT_TRUE(filled.FillEnded());
    EXPECT_EQ(told.calls, 1);
    EXPECT_EQ(read, here.Size());
    EXPECT_TRUE(Contents(filled) == Contents(here));
    EXPECT_EQ(told.end.ending.kind, expected.ending.kind);
    EXPECT_EQ(told.end.ending.trailer, expected.ending.trailer);
    EXPECT_EQ(told.end.ending.stored_crc, expected.ending.stored_crc);
    EXPECT_EQ(told.end.ending.stored_length, expected.ending.stored_length);
    EXPECT_EQ(told.end.ending.zlib_code, expected.ending.zlib_code);
    EXPECT_EQ(told.end.data_size, expected.data_size);
  }
}

// The former content goes; the wait callback stays with the stream.
TEST(MemberFill, ReplacesTheContentAndKeepsTheWaitCallback) {
  ByteStream filled = StreamOf("former content");
  int pulses = 0;
  filled.SetWaitCallback([&pulses] { ++pulses; });
  StartMemberFill(StreamOf(GzipMember("new")), filled, {});
  EXPECT_EQ(Contents(filled), "new");
  EXPECT_TRUE(static_cast<bool>(filled.WaitCallback()));
}

// Releasing the stream stops decoding before the next inflate call, even
// one the decoder waits to make; on_end is not told.
TEST(MemberFill, ReleaseStopsDecodingWithoutAnEnd) {
  const std::string data = ManyStepData();
  testing::StepPacer pacer(2);
  Told told;
  ByteStream filled;
  StartMemberFill(StreamOf(GzipMember(data)), filled, Telling(told, &pacer));
  EXPECT_EQ(pacer.WaitUntilHeld(), 2);
  EXPECT_GT(filled.Available(1), 0);
  filled.Release();
  EXPECT_TRUE(pacer.Stopped());
  EXPECT_EQ(pacer.Taken(), 2);
  EXPECT_EQ(told.calls, 0);
  EXPECT_EQ(filled.Size(), 0);
}

// Without the address space for a fill (a process limited by ulimit -v),
// the member is decoded before StartMemberFill returns, and on_end is told
// there. Address sanitizers reserve far more address space than any limit
// here would allow.
TEST(MemberFill, NoRoomForAFillDecodesBeforeReturning) {
#ifdef GLOSSMILL_ADDRESS_SANITIZER
  GTEST_SKIP() << "address space limits do not mix with the sanitizer";
#else
  const std::string data = ManyStepData();
  Told told;
  ByteStream filled;
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_AS, &old_limit), 0);
  struct rlimit limit = old_limit;
  limit.rlim_cur = rlim_t{1} << 31;  // less than the room a fill reserves
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
  StartMemberFill(StreamOf(GzipMember(data)), filled, Telling(told));
  const bool complete = filled.FillEnded();
  const int calls = told.calls;
  setrlimit(RLIMIT_AS, &old_limit);
  EXPECT_TRUE(complete);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(Contents(filled) == data);
  EXPECT_EQ(filled.Position(), 0);
  EXPECT_EQ(told.end.data_size, static_cast<int32_t>(data.size()));
  EXPECT_EQ(told.end.ending.stored_crc, Crc32Of(data));
  EXPECT_EQ(told.end.ending.kind, MemberEnding::Kind::Whole);
#endif
}

}  // namespace
}  // namespace glossmill
