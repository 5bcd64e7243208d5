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
#include "container/gzip_member.h"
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

// What DecodeGzipMember leaves in an empty stream for `member`, error or
// not.
std::string DecodedPart(const std::string& member) {
  ByteStream input;
  input.WriteExact(member.data(), static_cast<int32_t>(member.size()));
  input.SetPosition(0);
  ByteStream output;
  try {
    DecodeGzipMember(input, output);
  } catch (const EZDecompressionError&) {
  }
  return Contents(output);
}

class LoadBglDataTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.File("dict.bgl"); }
  std::string DatPath() const { return Path() + ".dat"; }

  TempDir dir_;
};

TEST_F(LoadBglDataTest, ContainerCases) {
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

  const struct {
    const char* why;
    std::string file;
    bool save_zip;
    const char* error;   // what() of the failure; null: none
    std::string output;  // bytes delivered, also the .dat content
    bool dat;            // whether a .dat file is written
  } kRows[] = {
      {"member at 0x40", BglFile(member), true, nullptr, data, true},
      {"member at 0x40, no dump", BglFile(member), false, nullptr, data, false},
      {"member right after the header", BglFile(member, 6), true, nullptr, data,
       true},
      {"member at 255", BglFile(member, 255), true, nullptr, data, true},
      {"trailing bytes after the member are ignored",
       BglFile(member) + "trailing junk" + GzipMember("second"), true, nullptr,
       data, true},
      {"trailer cut off: all bytes delivered",
       BglFile(member.substr(0, member.size() - 8)), true, nullptr, data, true},
      {"trailer CRC wrong: all bytes delivered",
       BglFile(WithByte(member, member.size() - 8, '\0')), true, nullptr, data,
       true},
      {"deflate data damaged halfway: the part before", BglFile(damaged_member),
       true, nullptr, damaged_part, true},
      {"deflate data cut halfway: a part",
       BglFile(member.substr(0, member.size() / 2)), true, nullptr,
       DecodedPart(member.substr(0, member.size() / 2)), true},
      {"gzip header invalid: nothing", BglFile(WithByte(member, 0, 'x')), true,
       nullptr, "", true},
      {"offset 0, file not a gzip member: nothing",
       WithByte(BglFile(member), 5, '\0'), true, nullptr, "", true},
      {"offset 0, the file itself is a gzip member (MTIME 0)",
       GzipMember(data, GzipHeader{}), true, nullptr, data, true},
      {"offset 3, inside the header: nothing",
       WithByte(BglFile(member), 5, '\3'), true, nullptr, "", true},
      {"offset equal to the file size: nothing, empty dump", header + "\x06",
       true, nullptr, "", true},
      {"offset equal to a larger file size",
       header + "\x40" + std::string(0x40 - 6, 'p'), true, nullptr, "", true},
      // File-level failures: no dump, nothing delivered.
      {"empty file", "", true, kStreamReadError, "", false},
      {"file of 5 bytes", header, true, kStreamReadError, "", false},
      {"offset one past the file size", header + "\x07", true, kStreamReadError,
       "", false},
      {"offset 255 past the end",
       WithByte(BglFile(member).substr(0, 200), 5, '\xFF'), true,
       kStreamReadError, "", false},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.why);
    WriteFile(Path(), row.file);
    ::unlink(DatPath().c_str());
    ByteStream output;
    if (row.error != nullptr) {
      EXPECT_THROW_MSG(LoadBglData(Path(), output, row.save_zip),
                       std::runtime_error, row.error);
    } else {
      LoadBglData(Path(), output, row.save_zip);
    }
    EXPECT_TRUE(Contents(output) == row.output)
        << output.Size() << " bytes delivered";
    EXPECT_EQ(output.Position(), output.Size());
    ASSERT_EQ(FileExists(DatPath()), row.dat);
    if (row.dat) {
      EXPECT_TRUE(ReadFile(DatPath()) == row.output);
    }

    // Decoded on a thread of its own: the same bytes or the same failure,
    // never a dump, and the position at the start.
    ::unlink(DatPath().c_str());
    ByteStream filled;
    if (row.error != nullptr) {
      EXPECT_THROW_MSG(StartBglLoad(Path(), filled), std::runtime_error,
                       row.error);
    } else {
      StartBglLoad(Path(), filled);
    }
    EXPECT_EQ(filled.Position(), 0);
    EXPECT_TRUE(Contents(filled) == row.output)
        << filled.Size() << " bytes filled";
    EXPECT_FALSE(FileExists(DatPath()));
  }
}

TEST_F(LoadBglDataTest, ExistingDumpIsReplacedNotAppended) {
  WriteFile(Path(), BglFile(GzipMember("new content")));
  WriteFile(DatPath(), std::string(5000, 'o'));
  ByteStream output;
  LoadBglData(Path(), output, true);
  EXPECT_EQ(ReadFile(DatPath()), "new content");
}

TEST_F(LoadBglDataTest, ExistingDumpIsLeftAloneWithoutSaveZip) {
  WriteFile(Path(), BglFile(GzipMember("new content")));
  WriteFile(DatPath(), "old dump");
  ByteStream output;
  LoadBglData(Path(), output, false);
  EXPECT_EQ(ReadFile(DatPath()), "old dump");
}

TEST_F(LoadBglDataTest, FileThatCannotBeOpened) {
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
    EXPECT_THROW_MSG(LoadBglData(row.path, output, true), EFileError,
                     row.error);
    EXPECT_EQ(output.Size(), 0);
    EXPECT_FALSE(FileExists(row.path + ".dat"));
  }
}

TEST_F(LoadBglDataTest, FileThatCannotBeRead) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files of any mode";
  WriteFile(Path(), BglFile(GzipMember("secret")));
  ASSERT_EQ(::chmod(Path().c_str(), 0), 0);
  ByteStream output;
  EXPECT_THROW_MSG(LoadBglData(Path(), output, true), EFileError,
                   "Cannot open file \"" + Path() + "\". Permission denied");
  EXPECT_EQ(output.Size(), 0);
  EXPECT_FALSE(FileExists(DatPath()));
}

TEST_F(LoadBglDataTest, DumpThatCannotBeCreatedDeliversNothing) {
  WriteFile(Path(), BglFile(GzipMember("content")));
  ASSERT_EQ(::mkdir(DatPath().c_str(), 0755), 0);
  ByteStream output;
  EXPECT_THROW_MSG(LoadBglData(Path(), output, true), EFileError,
                   "Cannot create file \"" + DatPath() + "\". Is a directory");
  EXPECT_EQ(output.Size(), 0);
  EXPECT_EQ(output.Position(), 0);
}

TEST_F(LoadBglDataTest, BytesGoToTheCallersStreamAtItsPosition) {
  WriteFile(Path(), BglFile(GzipMember("decoded")));
  const struct {
    const char* why;
    std::string before;
    int32_t position;
    std::string after;
  } kRows[] = {
      {"appended at the end", "head", 4, "headdecoded"},
      {"overwriting from the middle", "head|0123456789", 5, "head|decoded789"},
      {"after a gap of zeros", "ab", 4, std::string("ab\0\0decoded", 11)},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.why);
    ByteStream output;
    output.WriteExact(row.before.data(),
                      static_cast<int32_t>(row.before.size()));
    output.SetPosition(row.position);
    LoadBglData(Path(), output, true);
    EXPECT_EQ(Contents(output), row.after);
    EXPECT_EQ(output.Position(), row.position + 7);
    EXPECT_EQ(ReadFile(DatPath()), "decoded");
  }
}

TEST_F(LoadBglDataTest, LoadingTwiceGivesTheSameBytes) {
  const std::string data = SampleData();
  WriteFile(Path(), BglFile(GzipMember(data)));
  ByteStream first;
  ByteStream second;
  LoadBglData(Path(), first, false);
  LoadBglData(Path(), second, false);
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
#if defined(__SANITIZE_ADDRESS__)
#define GLOSSMILL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLOSSMILL_ADDRESS_SANITIZER 1
#endif
#endif
TEST_F(LoadBglDataTest, NoRoomForAFillDecodesBeforeReturning) {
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

TEST(LoadBglDataCorpusTest, RealGlossariesLoadWhole) {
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
    LoadBglData(path, output, false);
    EXPECT_EQ(output.Size(), file.size);
    EXPECT_EQ(output.Position(), output.Size());
    EXPECT_TRUE(Contents(output) == ZlibGzipDecode(ReadFile(path)));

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
TEST_F(LoadBglDataTest, ExpectedSizeWhileDecoding) {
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
TEST_F(LoadBglDataTest, ReleaseStopsDecodingWithinOneCall) {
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
