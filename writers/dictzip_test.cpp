#include "writers/dictzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "testing/glossary_builder.h"
#include "testing/program_runner.h"
#include "writers/stardict_test_util.h"

namespace glossmill {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

uint32_t LE16(const std::string& bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
}

// Definitions much like a dictionary's: HTML around words from a small
// vocabulary, so that the data compress as real ones do.
std::string DictionaryText(size_t size, uint32_t seed) {
  static const char* const kWords[] = {
      "the",    "of",       "noun",   "verb",    "used",    "to",
      "a",      "which",    "person", "place",   "example", "sense",
      "plural", "informal", "formal", "see",     "also",    "meaning",
      "water",  "house",    "run",    "quickly", "light",   "form"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    text += "<b>";
    text += kWords[random() % 24];
    text += "</b> <i>n.</i> ";
    const int words = 3 + static_cast<int>(random() % 20);
    for (int i = 0; i < words; ++i) {
      text += kWords[random() % 24];
      text += (random() % 7 == 0) ? ", " : " ";
    }
    text += std::to_string(random() % 1000);
    text += "<br>";
  }
  text.resize(size);
  return text;
}

// Inflates the chunk `deflated` (raw deflate) on its own, as a reader
// seeking to it does; adds a failure when it does not inflate whole or when
// it ends the stream (a chunk's blocks are not final).
std::string RawInflate(const std::string& deflated) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
  std::string out(deflated.size() * 20 + 1024, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  stream.avail_in = static_cast<uInt>(deflated.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_SYNC_FLUSH);
  EXPECT_EQ(result, Z_OK) << "Z_STREAM_END is a final block";
  EXPECT_EQ(stream.avail_in, 0u);
  out.resize(out.size() - stream.avail_out);
  inflateEnd(&stream);
  return out;
}

struct ChunkCase {
  size_t size;
  uint32_t chunk_length;
  int threads;
  size_t write_piece;  // bytes per Write call
};

class DictzipChunkTest : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(DictzipChunkTest, EveryChunkInflatesOnItsOwnAndGunzipReadsAll) {
  const ChunkCase& row = GetParam();
  TempDir dir;
  const std::string data = DictionaryText(row.size, 7);
  DictzipOptions options;
  options.chunk_length = row.chunk_length;
  options.threads = row.threads;
  const std::string dz = dir.File("words.dict.dz");
  {
    DictzipWriter writer(dz, dir.File("words.dict"), "words.dict", options);
    for (size_t at = 0; at < data.size(); at += row.write_piece) {
      writer.Write(std::string_view(data).substr(at, row.write_piece));
    }
    EXPECT_EQ(writer.Size(), data.size());
    EXPECT_EQ(writer.Finish(), dz);
  }
  EXPECT_FALSE(FileExists(dir.File("words.dict")));
  const std::string file = ReadFile(dz);
  ASSERT_GT(file.size(), 30u);
  EXPECT_EQ(file.substr(0, 4), std::string("\x1F\x8B\x08\x0C", 4));
  const size_t chunks =
      data.empty() ? 1
                   : (data.size() + row.chunk_length - 1) / row.chunk_length;
  const uint32_t xlen = LE16(file, 10);
  EXPECT_EQ(xlen, 10 + 2 * chunks);
  EXPECT_EQ(file.substr(12, 2), "RA");
  EXPECT_EQ(LE16(file, 14), xlen - 4);          // SUBLEN
  EXPECT_EQ(LE16(file, 16), 1u);                // VER
  EXPECT_EQ(LE16(file, 18), row.chunk_length);  // CHLEN
  ASSERT_EQ(LE16(file, 20), chunks);            // CHCNT
  size_t at = 12 + xlen;
  EXPECT_EQ(file.substr(at, 11), std::string("words.dict\0", 11));
  at += 11;
  for (size_t i = 0; i < chunks; ++i) {
    const uint32_t size = LE16(file, 22 + 2 * i);
    ASSERT_LE(at + size, file.size());
    const std::string chunk = file.substr(at, size);
    const std::string expected =
        data.substr(i * row.chunk_length, row.chunk_length);
    EXPECT_EQ(RawInflate(chunk), expected) << "chunk " << i;
    // A full flush ends it on a byte boundary, with an empty stored block.
    ASSERT_GE(chunk.size(), 4u);
    EXPECT_EQ(chunk.substr(chunk.size() - 4), std::string("\0\0\xFF\xFF", 4))
        << "chunk " << i;
    at += size;
  }
  ASSERT_EQ(file.size() - at, 10u) << "final block and trailer";
  EXPECT_EQ(file.substr(at, 2), std::string("\x03\x00", 2));
  EXPECT_EQ(LE16(file, at + 2) | LE16(file, at + 4) << 16,
            testing::Crc32Of(data));
  EXPECT_EQ(LE16(file, at + 6) | LE16(file, at + 8) << 16, data.size());
  // One gzip member, its CRC-32 and length checked, nothing after it.
  EXPECT_EQ(testing::GunzipFile(file), data);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DictzipChunkTest,
    ::testing::Values(ChunkCase{0, 1000, 2, 1},          // one empty chunk
                      ChunkCase{1, 1000, 1, 1},          // one byte
                      ChunkCase{999, 1000, 3, 100},      // just short of one
                      ChunkCase{1000, 1000, 2, 1000},    // exactly one
                      ChunkCase{1001, 1000, 2, 7},       // one byte over
                      ChunkCase{57123, 1000, 4, 4096},   // batches, last short
                      ChunkCase{200000, 58315, 2, 333},  // usual length
                      ChunkCase{70000, 65471, 1, 70000}  // longest chunk
                      ));

// Random bytes do not compress: the chunks must still fit their 16-bit
// sizes and inflate.
TEST(DictzipWriter, IncompressibleChunksFit) {
  TempDir dir;
  std::mt19937 random(3);
  std::string data(300000, '\0');
  for (char& byte : data) byte = static_cast<char>(random());
  DictzipOptions options;
  options.chunk_length = 0xFFFF - 64;
  DictzipWriter writer(dir.File("x.dict.dz"), dir.File("x.dict"), "x.dict",
                       options);
  writer.Write(data);
  writer.Finish();
  EXPECT_EQ(testing::GunzipFile(ReadFile(dir.File("x.dict.dz"))), data);
}

// At most max_chunks chunks go into a dictzip file; longer data stay in
// the plain file.
struct LimitCase {
  size_t size;
  bool plain;
};

class DictzipLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(DictzipLimitTest, DataPastTheChunkLimitGoPlain) {
  const LimitCase& row = GetParam();
  TempDir dir;
  const std::string data = DictionaryText(row.size, 9);
  DictzipOptions options;
  options.chunk_length = 100;
  options.max_chunks = 4;
  const std::string dz = dir.File("w.dict.dz");
  const std::string plain = dir.File("w.dict");
  {
    DictzipWriter writer(dz, plain, "w.dict", options);
    for (size_t at = 0; at < data.size(); at += 33) {
      writer.Write(std::string_view(data).substr(at, 33));
    }
    EXPECT_EQ(writer.Size(), data.size());
    EXPECT_EQ(writer.Finish(), row.plain ? plain : dz);
  }
  if (row.plain) {
    EXPECT_FALSE(FileExists(dz));
    EXPECT_EQ(ReadFile(plain), data);
  } else {
    EXPECT_FALSE(FileExists(plain));
    EXPECT_EQ(testing::GunzipFile(ReadFile(dz)), data);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DictzipLimitTest,
                         ::testing::Values(LimitCase{0, false},
                                           LimitCase{399, false},
                                           LimitCase{400, false},  // fills
                                           LimitCase{401, true},
                                           LimitCase{1234, true}));

// Debian's dictzip reads the file: it lists it, tests it, and decompresses
// a stretch in the middle through the chunk index.
TEST(DictzipWriter, DictzipProgramReadsIt) {
  if (!testing::HasProgram("dictzip")) GTEST_SKIP() << "dictzip not installed";
  TempDir dir;
  const std::string data = DictionaryText(500000, 11);
  DictzipWriter writer(dir.File("w.dict.dz"), dir.File("w.dict"), "w.dict");
  writer.Write(data);
  writer.Finish();
  const std::string dz = dir.File("w.dict.dz");
  EXPECT_EQ(testing::RunProgram({"dictzip", "-t", dz}).status, 0);
  const testing::ProgramResult list =
      testing::RunProgram({"dictzip", "-l", dz});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.output.find("dzip"), std::string::npos) << list.output;
  const testing::ProgramResult part = testing::RunProgram(
      {"dictzip", "-d", "-c", "-s", "123456", "-e", "70000", dz});
  EXPECT_EQ(part.status, 0);
  EXPECT_EQ(part.output, data.substr(123456, 70000));
  EXPECT_EQ(testing::RunProgram({"gzip", "-t", dz}).status, 0);
}

// Within 5 % of what Debian's dictzip makes of the same data.
TEST(DictzipWriter, NoLargerThanDictzipsOwn) {
  if (!testing::HasProgram("dictzip")) GTEST_SKIP() << "dictzip not installed";
  TempDir dir;
  const std::string data = DictionaryText(3000000, 13);
  DictzipWriter writer(dir.File("ours.dict.dz"), dir.File("ours.dict"),
                       "ours.dict");
  writer.Write(data);
  writer.Finish();
  WriteFile(dir.File("theirs.dict"), data);
  ASSERT_EQ(testing::RunProgram({"dictzip", dir.File("theirs.dict")}).status,
            0);
  const double ours =
      static_cast<double>(ReadFile(dir.File("ours.dict.dz")).size());
  const double theirs =
      static_cast<double>(ReadFile(dir.File("theirs.dict.dz")).size());
  EXPECT_LE(ours, theirs * 1.05) << ours << " vs " << theirs;
}

TEST(DictzipWriter, UnfinishedWriterLeavesNoFile) {
  TempDir dir;
  {
    DictzipWriter writer(dir.File("w.dict.dz"), dir.File("w.dict"), "w.dict");
    writer.Write(DictionaryText(200000, 1));
  }
  EXPECT_TRUE(testing::ListDir(dir.path()).empty());
}

// A file already at either path is not the writer's: it is left as it was,
// the writer says it cannot write, and nothing of the writer's stays.
struct TakenCase {
  const char* taken;  // the file there before
  size_t size;        // bytes written
};

class DictzipTakenPathTest : public ::testing::TestWithParam<TakenCase> {};

TEST_P(DictzipTakenPathTest, FileAlreadyThereIsLeftAlone) {
  const TakenCase& row = GetParam();
  TempDir dir;
  const std::string taken = dir.File(row.taken);
  WriteFile(taken, "kept");
  DictzipOptions options;
  options.chunk_length = 1000;
  options.max_chunks = 10;  // more than 10,000 bytes go plain
  EXPECT_THROW(
      {
        DictzipWriter writer(dir.File("w.dict.dz"), dir.File("w.dict"),
                             "w.dict", options);
        writer.Write(DictionaryText(row.size, 2));
        writer.Finish();
      },
      EFileError);
  EXPECT_EQ(ReadFile(taken), "kept");
  EXPECT_EQ(testing::ListDir(dir.path()), std::vector<std::string>{row.taken});
}

INSTANTIATE_TEST_SUITE_P(Paths, DictzipTakenPathTest,
                         ::testing::Values(TakenCase{"w.dict.dz", 5000},
                                           TakenCase{"w.dict", 5000},
                                           TakenCase{"w.dict", 20000}));

}  // namespace
}  // namespace glossmill
