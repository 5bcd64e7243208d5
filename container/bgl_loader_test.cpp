#include "container/bgl_loader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "container/member_fill.h"
#include "testing/glossary_builder.h"
#include "testing/step_pacer.h"
#include "testing/test_util.h"

namespace glossmill {
namespace {

using testing::Contents;

using testing::BglFile;
using testing::FileExists;
using testing::GzipHeader;
using testing::GzipMember;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The decompressed block stream of a small glossary.
std::string SampleData() {
  testing::GeneratedGlossary glossary;
  glossary.entries = 400;
  return testing::GenerateBlockStream(glossary);
}

// `bytes` with the byte at `index` set to `value`.
std::string WithByte(std::string bytes, size_t index, char value) {
  bytes[index] = value;
  return bytes;
}

// What decoding `member` leaves in an empty stream, damaged or not.
std::string DecodedPart(const std::string& member) {
  ByteStream input = testing::StreamOf(member);
  ByteStream output;
  DecodeMemberHere(input, output);
  return Contents(output);
}

class StartBglLoadTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.File("dict.bgl"); }

  TempDir dir_;
};

TEST_F(StartBglLoadTest, ContainerCases) {
  const std::string data = SampleData();
  const std::string member = GzipMember(data);
  // The member with its deflate data damaged from the middle on, at the
  // first place where zlib stops with an error rather than decoding the
  // damage into other bytes.
  std::string damaged_member;
  std::string damaged_part;
  for (size_t at = member.size() / 2; at + 48 < member.size(); at += 5) {
    damaged_member = member;
    for (size_t i = at; i < at + 40; ++i) damaged_member[i] = '\xFF';
    damaged_part = DecodedPart(damaged_member);
    if (damaged_part.size() < data.size()) break;
  }
  ASSERT_GT(damaged_part.size(), 0u);
  ASSERT_LT(damaged_part.size(), data.size());
  ASSERT_EQ(data.compare(0, damaged_part.size(), damaged_part), 0);
  const std::string header("\x12\x34\x00\x01\x00", 5);

  using Kind = MemberEnding::Kind;
  const struct {
    const char* why;
    std::string file;
    const char* error;   // what() of the failure; null: none
    std::string output;  // bytes delivered
    Kind ending;         // how decoding ended
  } kRows[] = {
      {"member at 0x40", BglFile(member), nullptr, data, Kind::Whole},
      {"member right after the header", BglFile(member, 6), nullptr, data,
       Kind::Whole},
      {"member at 255", BglFile(member, 255), nullptr, data, Kind::Whole},
      {"trailing bytes after the member are ignored",
       BglFile(member) + "trailing junk" + GzipMember("second"), nullptr, data,
       Kind::Whole},
      {"trailer cut off: all bytes delivered",
       BglFile(member.substr(0, member.size() - 8)), nullptr, data,
       Kind::CutShort},
      {"trailer CRC wrong: all bytes delivered",
       BglFile(WithByte(member, member.size() - 8, '\0')), nullptr, data,
       Kind::Whole},
      {"deflate data damaged halfway: the part before", BglFile(damaged_member),
       nullptr, damaged_part, Kind::Corrupt},
      {"deflate data cut halfway: a part",
       BglFile(member.substr(0, member.size() / 2)), nullptr,
       DecodedPart(member.substr(0, member.size() / 2)), Kind::CutShort},
      {"gzip header invalid: nothing", BglFile(WithByte(member, 0, 'x')),
       nullptr, "", Kind::Corrupt},
      {"offset 0, file not a gzip member: nothing",
       WithByte(BglFile(member), 5, '\0'), nullptr, "", Kind::Corrupt},
      {"offset 0, the file itself is a gzip member (MTIME 0)",
       GzipMember(data, GzipHeader{}), nullptr, data, Kind::Whole},
      {"offset 3, inside the header: nothing",
       WithByte(BglFile(member), 5, '\3'), nullptr, "", Kind::Corrupt},
      {"offset equal to the file size: nothing", header + "\x06", nullptr, "",
       Kind::Corrupt},
      {"offset equal to a larger file size",
       header + "\x40" + std::string(0x40 - 6, 'p'), nullptr, "",
       Kind::Corrupt},
      // File-level failures: nothing delivered.
      {"empty file", "", kStreamReadError, "", Kind::Whole},
      {"file of 5 bytes", header, kStreamReadError, "", Kind::Whole},
      {"offset one past the file size", header + "\x07", kStreamReadError, "",
       Kind::Whole},
      {"offset 255 past the end",
       WithByte(BglFile(member).substr(0, 200), 5, '\xFF'), kStreamReadError,
       "", Kind::Whole},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.why);
    WriteFile(Path(), row.file);
    // Decoded on a thread of its own: the bytes or the failure, the
    // position at the start, and how decoding ended.
    ByteStream filled = testing::StreamOf("former content");
    MemberEnding ending;
    ending.kind = Kind::OutOfRoom;  // overwritten by every load
    if (row.error != nullptr) {
      EXPECT_THROW_MSG(StartBglLoad(Path(), filled, nullptr, &ending),
                       std::runtime_error, row.error);
      EXPECT_EQ(Contents(filled), "former content");
      continue;
    }
    StartBglLoad(Path(), filled, nullptr, &ending);
    EXPECT_EQ(filled.Position(), 0);
    EXPECT_TRUE(Contents(filled) == row.output)
        << filled.Size() << " bytes filled";
    EXPECT_EQ(ending.kind, row.ending);
    EXPECT_FALSE(FileExists(Path() + ".dat"));
  }
}

TEST_F(StartBglLoadTest, FileThatCannotBeOpened) {
  const std::string missing = dir_.File("missing.bgl");
  const std::string folder = dir_.File("folder.bgl");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const struct {
    std::string path;
    std::string error;
  } kRows[] = {
      {missing,
       "Cannot open file \"" + missing + "\". No such file or directory"},
      {folder, "not a regular file"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.path);
    ByteStream output;
    EXPECT_THROW_MSG(StartBglLoad(row.path, output), EFileError, row.error);
    EXPECT_EQ(output.Size(), 0);
  }
}

TEST_F(StartBglLoadTest, FileThatCannotBeRead) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files of any mode";
  WriteFile(Path(), BglFile(GzipMember("secret")));
  ASSERT_EQ(::chmod(Path().c_str(), 0), 0);
  ByteStream output;
  EXPECT_THROW_MSG(StartBglLoad(Path(), output), EFileError,
                   "Cannot open file \"" + Path() + "\". Permission denied");
  EXPECT_EQ(output.Size(), 0);
}

TEST_F(StartBglLoadTest, LoadingTwiceGivesTheSameBytes) {
  const std::string data = SampleData();
  WriteFile(Path(), BglFile(GzipMember(data)));
  ByteStream first;
  ByteStream second;
  StartBglLoad(Path(), first);
  StartBglLoad(Path(), second);
  EXPECT_TRUE(Contents(first) == data);
  EXPECT_TRUE(Contents(second) == data);
}

// zlib's own gzip decoding of the member at the file's offset byte: every
// byte it produces, also when the trailer check fails at the end.
std::string ZlibGzipDecode(const std::string& file) {
  const size_t offset = static_cast<uint8_t>(file.at(5));
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, 16 + MAX_WBITS), Z_OK);
  stream.next_in =
      reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + offset));
  stream.avail_in = static_cast<uInt>(file.size() - offset);
  std::string out;
  std::vector<char> chunk(1 << 16);
  int result;
  do {
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = static_cast<uInt>(chunk.size());
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(chunk.data(), chunk.size() - stream.avail_out);
  } while (result == Z_OK);
  inflateEnd(&stream);
  return out;
}

// Without the address space for a fill (a process limited by ulimit -v),
// the bytes are decoded before StartBglLoad returns. Address sanitizers
// reserve far more address space than any limit here would allow.
TEST_F(StartBglLoadTest, NoRoomForAFillDecodesBeforeReturning) {
#ifdef GLOSSMILL_ADDRESS_SANITIZER
  GTEST_SKIP() << "address space limits do not mix with the sanitizer";
#else
  const std::string data = SampleData();
  WriteFile(Path(), BglFile(GzipMember(data)));
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_AS, &old_limit), 0);
  struct rlimit limit = old_limit;
  limit.rlim_cur = rlim_t{1} << 31;  // less than the room a fill reserves
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
  ByteStream filled;
  StartBglLoad(Path(), filled);
  const bool complete = filled.FillEnded();
  setrlimit(RLIMIT_AS, &old_limit);
  EXPECT_TRUE(complete);
  EXPECT_TRUE(Contents(filled) == data);
  EXPECT_EQ(filled.Position(), 0);
#endif
}

TEST(StartBglLoadCorpusTest, RealGlossariesLoadWhole) {
  const std::string corpus = testing::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus of real glossaries";
  // Decompressed sizes as listed with the corpus. The medicine glossary's
  // trailer CRC is 0: the mismatch is absorbed and every byte delivered.
  const struct {
    const char* name;
    int32_t size;
  } kFiles[] = {
      {"en-currency-tiny.bgl", 21833},
      {"ms-en-flavours-icon.bgl", 4927},
      {"en-solar-physics.bgl", 20883},
      {"en-fa-aviation.bgl", 142541},
      {"en-political-economy.bgl", 364020},
      {"fr-ar-v2.bgl", 1697316},
      {"en-ar-concise.bgl", 2441849},
      {"en-ar-medicine-crc0.bgl", 3559585},
      {"en-ar-glossary.bgl", 11354915},
      {"en-ar-glossary2-smallcodes.bgl", 3987860},
      {"ar-en-large.bgl", 26999014},
  };
  int loaded = 0;
  for (const auto& file : kFiles) {
    const std::string path = corpus + "/" + file.name;
    if (!FileExists(path)) continue;
    SCOPED_TRACE(file.name);
    ByteStream output;
    MemberEnding ending;
    StartBglLoad(path, output, nullptr, &ending);
    EXPECT_EQ(output.Size(), file.size);
    EXPECT_EQ(output.Position(), 0);
    EXPECT_TRUE(Contents(output) == ZlibGzipDecode(ReadFile(path)));
    EXPECT_EQ(ending.kind, MemberEnding::Kind::Whole);
    EXPECT_TRUE(ending.trailer);

    // Read while still arriving, in small pieces, as a walk reads them.
    ByteStream filled;
    StartBglLoad(path, filled);
    std::string read;
    char piece[4096];
    for (int32_t got; (got = filled.Read(piece, sizeof piece)) > 0;) {
      read.append(piece, static_cast<size_t>(got));
    }
    EXPECT_TRUE(read == Contents(output)) << read.size() << " bytes read";
    ++loaded;
  }
  if (loaded == 0) GTEST_SKIP() << "none of the corpus files present";
}

// A glossary whose data take many inflate calls: its data and member.
struct ManyStepGlossary {
  ManyStepGlossary() {
    testing::GeneratedGlossary spec;
    spec.entries = 20000;
    spec.realistic = true;
    data = testing::GenerateBlockStream(spec);
    member = GzipMember(data);
  }
  // Inflate calls of 32 KB of output each, at least, for the whole data.
  int Steps() const { return static_cast<int>(data.size() / 32768); }
  int32_t Size() const { return static_cast<int32_t>(data.size()); }

  std::string data;
  std::string member;
};

// `member` with its trailer's length field (ISIZE) set to `length`.
std::string WithStatedLength(std::string member, uint32_t length) {
  for (int i = 0; i < 4; ++i) {
    member[member.size() - 4 + static_cast<size_t>(i)] =
        static_cast<char>(length >> (8 * i) & 0xFF);
  }
  return member;
}

// While the data arrive, the size expected is the trailer's length where
// it fits the data, else the bytes decoded scaled by the share of the
// member read; once decoding has ended, the size.
TEST_F(StartBglLoadTest, ExpectedSizeWhileDecoding) {
  const ManyStepGlossary glossary;
  const int32_t size = glossary.Size();
  ASSERT_GT(glossary.Steps(), 16);
  const int32_t member_bytes = static_cast<int32_t>(glossary.member.size());
  const struct {
    const char* why;
    std::string file;
    int32_t at_start;   // expected before the first inflate call
    bool exact_midway;  // else within a factor of 1.5 of the size
  } kRows[] = {
      {"the trailer's length", BglFile(glossary.member), size, true},
      {"bytes after the member: the share read",
       BglFile(glossary.member) + "\xFF\xFF\xFF\xFF", member_bytes + 4, false},
      {"a length far above what decodes: the share read",
       BglFile(
           WithStatedLength(glossary.member, static_cast<uint32_t>(size) * 8)),
       size * 8, false},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.why);
    WriteFile(Path(), row.file);
    testing::StepPacer pacer;
    ByteStream output;
    StartBglLoad(Path(), output, &pacer);
    EXPECT_EQ(pacer.WaitUntilHeld(), 0);
    EXPECT_EQ(output.ExpectedSize(), row.at_start);

    pacer.Allow(glossary.Steps() / 2);
    pacer.WaitUntilHeld();
    EXPECT_FALSE(output.FillEnded());
    const int32_t midway = output.ExpectedSize();
    if (row.exact_midway) {
      EXPECT_EQ(midway, size);
    } else {
      EXPECT_GT(midway, size / 3 * 2);
      EXPECT_LT(midway, size / 2 * 3);
    }

    pacer.AllowAll();
    EXPECT_EQ(output.Size(), size);
    EXPECT_EQ(output.ExpectedSize(), size);
    EXPECT_EQ(Contents(output), glossary.data);
  }
}

// Releasing the stream stops the decoding at its next inflate call, even
// one the decoder waits to make.
TEST_F(StartBglLoadTest, ReleaseStopsDecodingWithinOneCall) {
  const ManyStepGlossary glossary;
  WriteFile(Path(), BglFile(glossary.member));
  testing::StepPacer pacer(3);
  ByteStream output;
  StartBglLoad(Path(), output, &pacer);
  EXPECT_EQ(pacer.WaitUntilHeld(), 3);
  const int32_t decoded = output.Available(1);
  EXPECT_GT(decoded, 0);
  EXPECT_LE(decoded, 3 * 32768);  // a chunk a call at most
  output.Release();
  EXPECT_TRUE(pacer.Stopped());
  EXPECT_EQ(pacer.Taken(), 3);
  EXPECT_EQ(output.Size(), 0);
  EXPECT_TRUE(output.FillEnded());
}

}  // namespace
}  // namespace glossmill
