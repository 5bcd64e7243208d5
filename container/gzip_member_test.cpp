// InflateGzipMember, driven as the loaders drive it (DecodeMemberHere).
#include "container/gzip_member.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "container/member_fill.h"
#include "testing/glossary_builder.h"
#include "testing/test_util.h"

namespace glossmill {
namespace {

using testing::Contents;
using testing::Crc32Of;
using testing::StreamOf;

using testing::GzipHeader;
using testing::GzipMember;
using testing::RawDeflate;

constexpr int kChunk = 32768;

// A member header; the fields only count with their flag bits.
GzipHeader MakeHeader(uint8_t flags, uint32_t mtime = 0, std::string extra = "",
                      std::string name = "", std::string comment = "") {
  GzipHeader header;
  header.flags = flags;
  header.mtime = mtime;
  header.extra = std::move(extra);
  header.name = std::move(name);
  header.comment = std::move(comment);
  return header;
}

// Deterministic text from a small vocabulary: compresses well, as
// dictionary data do.
std::string SampleText(size_t size, uint32_t seed = 7) {
  static const char* const kWords[] = {"gloss", "term",  "mill",   "entry",
                                       "the",   "of",    "define", "word",
                                       "block", "ample", "quartz", "zephyr"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    text += kWords[random() % 12];
    text.push_back(random() % 9 == 0 ? '\n' : ' ');
  }
  text.resize(size);
  return text;
}

// Deterministic bytes that barely compress.
std::string NoiseBytes(size_t size, uint32_t seed = 11) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

void PutLE32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>(value >> (8 * i)));
}

// The 8-byte trailer for `data`.
std::string Trailer(std::string_view data) {
  std::string trailer;
  PutLE32(trailer, Crc32Of(data));
  PutLE32(trailer, static_cast<uint32_t>(data.size()));
  return trailer;
}

// The 10-byte header with FLG 0 and MTIME 0.
const std::string kPlainHeader("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);

// Writes deflate data bit by bit: fields least significant bit first,
// Huffman codes most significant bit first (RFC 1951, 3.1.1).
class DeflateWriter {
 public:
  void Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) PutBit((value >> i) & 1);
  }
  void Huffman(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) PutBit((code >> i) & 1);
  }
  // A stored block holding `data` (at most 65535 bytes).
  void StoredBlock(std::string_view data, bool final) {
    Bits(final ? 1 : 0, 1);  // BFINAL
    Bits(0, 2);              // BTYPE 00: stored
    bit_count_ = 0;          // the rest of the byte is padding
    const uint32_t length = static_cast<uint32_t>(data.size());
    Bytes(length & 0xFFFF, ~length & 0xFFFF);
    bytes_.append(data);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  void Bytes(uint32_t len, uint32_t nlen) {
    bytes_.push_back(static_cast<char>(len));
    bytes_.push_back(static_cast<char>(len >> 8));
    bytes_.push_back(static_cast<char>(nlen));
    bytes_.push_back(static_cast<char>(nlen >> 8));
  }
  void PutBit(uint32_t bit) {
    if (bit_count_ == 0) bytes_.push_back('\0');
    bytes_.back() = static_cast<char>(static_cast<uint8_t>(bytes_.back()) |
                                      (bit << bit_count_));
    bit_count_ = (bit_count_ + 1) % 8;
  }

  std::string bytes_;
  int bit_count_ = 0;  // bits used in the last byte; 0: byte complete
};

// Deflate data made only of stored blocks of the given sizes, cut from
// `data` in order; the last block is final.
std::string StoredDeflate(std::string_view data,
                          const std::vector<size_t>& block_sizes) {
  DeflateWriter writer;
  size_t at = 0;
  for (size_t i = 0; i < block_sizes.size(); ++i) {
    writer.StoredBlock(data.substr(at, block_sizes[i]),
                       i + 1 == block_sizes.size());
    at += block_sizes[i];
  }
  return writer.bytes();
}

// Decodes `member` into an empty stream, as the loaders do.
struct Decoded {
  std::string output;
  MemberEnding ending;
  int32_t input_position = 0;
};
Decoded Decode(std::string_view member,
               FailedCall failed_call = FailedCall::kDropOutput) {
  ByteStream input = StreamOf(member);
  ByteStream output;
  const MemberFillEnd end = DecodeMemberHere(input, output, failed_call);
  EXPECT_EQ(output.Position(), output.Size());
  EXPECT_EQ(end.data_size, output.Size());
  Decoded result;
  result.output = Contents(output);
  result.ending = end.ending;
  result.input_position = input.Position();
  return result;
}

// Expects `decoded` to have ended on the damage zlib's `code` names.
void ExpectFailure(const Decoded& decoded, int code) {
  EXPECT_EQ(decoded.ending.kind, code == Z_BUF_ERROR
                                     ? MemberEnding::Kind::CutShort
                                     : MemberEnding::Kind::Corrupt);
  EXPECT_EQ(decoded.ending.zlib_code, code);
  EXPECT_FALSE(decoded.ending.trailer);
}

// Expects `decoded` whole, with the trailer of `data` read.
void ExpectWhole(const Decoded& decoded, std::string_view data) {
  EXPECT_EQ(decoded.ending.kind, MemberEnding::Kind::Whole);
  EXPECT_TRUE(decoded.ending.trailer);
  EXPECT_EQ(decoded.ending.stored_crc, Crc32Of(data));
  EXPECT_EQ(decoded.ending.stored_length, static_cast<uint32_t>(data.size()));
}

// What a plain zlib loop keeps of raw deflate data fed in 32 KB chunks
// with fresh 32 KB of output room per call: the bytes of every call before
// the first failing one, and that call's code (0 when none fails).
struct ChunkedResult {
  std::string kept;
  int code = 0;
  size_t used = 0;  // code 0: the bytes of the deflate data, up to their end
};
ChunkedResult ReferenceChunkedInflate(std::string_view deflate) {
  ChunkedResult result;
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
  std::vector<uint8_t> out(kChunk);
  size_t fed = 0;
  int code = Z_OK;
  auto call = [&](int flush) {
    stream.next_out = out.data();
    stream.avail_out = kChunk;
    code = inflate(&stream, flush);
    if (code >= 0) {
      result.kept.append(reinterpret_cast<char*>(out.data()),
                         kChunk - stream.avail_out);
    }
  };
  while (code >= 0 && code != Z_STREAM_END && fed < deflate.size()) {
    const std::string_view chunk = deflate.substr(fed, kChunk);
    fed += chunk.size();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    stream.avail_in = static_cast<uInt>(chunk.size());
    do {
      call(Z_NO_FLUSH);
    } while (code >= 0 && code != Z_STREAM_END && stream.avail_in > 0);
  }
  while (code >= 0 && code != Z_STREAM_END) call(Z_FINISH);
  result.used = fed - stream.avail_in;
  inflateEnd(&stream);
  result.code = code < 0 ? code : 0;
  return result;
}

// --- The header ---

TEST(GzipHeaderTest, AcceptedHeadersDecodeAndSkipTheirFields) {
  const std::string data = SampleText(3000);
  const std::string big_extra = NoiseBytes(0x1234);
  struct Row {
    const char* why;
    GzipHeader header;
  };
  const Row kRows[] = {
      {"minimal, FLG 0", MakeHeader(0)},
      {"FTEXT has no effect", MakeHeader(0x01)},
      {"FEXTRA with no extra bytes", MakeHeader(0x04)},
      {"FEXTRA, XLEN 0x1234 skipped", MakeHeader(0x04, 0, big_extra)},
      {"FEXTRA, XLEN 0xFFFF skipped",
       MakeHeader(0x04, 0, NoiseBytes(0xFFFF, 3))},
      {"FNAME", MakeHeader(0x08, 0, "", "abc")},
      {"FNAME empty", MakeHeader(0x08, 0, "", "")},
      {"FCOMMENT, bytes of any value",
       MakeHeader(0x10, 0, "", "", "a comment \xE9\xFF")},
      {"FHCRC with a wrong CRC is not checked", MakeHeader(0x02)},
      {"MTIME has no effect", MakeHeader(0, 0xFFFFFFFFu)},
      {"every optional field",
       MakeHeader(0x1F, 0, std::string("xx\0yy", 5), "name.txt", "note")},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.why);
    const std::string member = GzipMember(data, row.header);
    const Decoded decoded = Decode(member + "after");
    EXPECT_EQ(decoded.output, data);
    ExpectWhole(decoded, data);
    EXPECT_EQ(decoded.input_position, static_cast<int32_t>(member.size()));
  }
}

TEST(GzipHeaderTest, XlenIsReadLittleEndian) {
  // 0x1234 extra bytes, announced as 34 12.
  const std::string member =
      GzipMember("x", MakeHeader(0x04, 0, std::string(0x1234, 'e')));
  ASSERT_EQ(member.substr(10, 2), "\x34\x12");
  EXPECT_EQ(Decode(member).output, "x");
}

// A header cut short (header_cut) and one that is no gzip header both end
// as Z_DATA_ERROR, as the unpack run has them; CouldStartGzipMember tells
// the second kind beforehand.
TEST(GzipHeaderTest, RejectedHeadersGiveNoBytes) {
  const std::string member = GzipMember(SampleText(500));
  auto with_byte = [&](size_t index, char value) {
    std::string changed = member;
    changed[index] = value;
    return changed;
  };
  const struct {
    const char* why;
    std::string input;
    bool cut;  // the input ends in the header, which fits as far as it goes
  } kRows[] = {
      {"nothing at all", "", true},
      {"ID1 alone", "\x1f", true},
      {"ID1 wrong, alone", "\x1e", false},
      {"ID1 and ID2", "\x1f\x8b", true},
      {"fewer than 10 header bytes", member.substr(0, 9), true},
      {"four header bytes, a reserved flag", member.substr(0, 3) + "\x20",
       false},
      {"ID1 wrong", with_byte(0, '\x1e'), false},
      {"ID2 wrong", with_byte(1, '\x8c'), false},
      {"CM 7", with_byte(2, '\x07'), false},
      {"CM 0", with_byte(2, '\x00'), false},
      {"reserved FLG bit 0x20", with_byte(3, '\x20'), false},
      {"reserved FLG bit 0x40", with_byte(3, '\x40'), false},
      {"reserved FLG bit 0x80", with_byte(3, '\x80'), false},
      {"nothing after the header", kPlainHeader, true},
      {"FEXTRA with one byte for XLEN",
       std::string("\x1f\x8b\x08\x04\0\0\0\0\0\x03\x05", 11), true},
      {"FEXTRA with XLEN reaching past the end",
       std::string("\x1f\x8b\x08\x04\0\0\0\0\0\x03\x64\x00", 12) +
           std::string(50, 'd'),
       true},
      {"FEXTRA with XLEN reaching exactly the end",
       std::string("\x1f\x8b\x08\x04\0\0\0\0\0\x03\x03\x00", 12) + "abc", true},
      {"FNAME with no zero byte before the end",
       std::string("\x1f\x8b\x08\x08\0\0\0\0\0\x03", 10) + "abc", true},
      {"FHCRC with nothing after it",
       std::string("\x1f\x8b\x08\x02\0\0\0\0\0\x03\xab\xcd", 12), true},
      {"FHCRC with one byte after the header",
       std::string("\x1f\x8b\x08\x02\0\0\0\0\0\x03\xab", 11), true},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.why);
    const Decoded decoded = Decode(row.input);
    ExpectFailure(decoded, Z_DATA_ERROR);
    EXPECT_EQ(decoded.output, "");
    EXPECT_EQ(decoded.ending.header_cut, row.cut);
    // Checked from a position inside a larger stream, which stays.
    ByteStream input = StreamOf("head" + row.input);
    input.SetPosition(4);
    EXPECT_EQ(CouldStartGzipMember(input), row.cut);
    EXPECT_EQ(input.Position(), 4);
  }
  ByteStream sound = StreamOf(member);
  EXPECT_TRUE(CouldStartGzipMember(sound));
}

TEST(GzipHeaderTest, NameEndsAtZeroByteAndDecodingGoesOnAfterIt) {
  // "abc", its zero byte, then the deflate data right after.
  std::string member = std::string("\x1f\x8b\x08\x08\0\0\0\0\0\x03", 10) +
                       std::string("abc\0", 4) + RawDeflate("payload") +
                       Trailer("payload");
  const Decoded decoded = Decode(member);
  EXPECT_EQ(decoded.output, "payload");
  ExpectWhole(decoded, "payload");
  EXPECT_EQ(decoded.input_position, static_cast<int32_t>(member.size()));
}

// --- Deflate data and the 32 KB chunks ---

TEST(GzipMemberTest, RoundTripsAtEveryLevelAndStopsAfterTheTrailer) {
  const std::string data =
      SampleText(150000) + NoiseBytes(70000) + SampleText(10, 3);
  for (int level = 0; level <= 9; ++level) {
    SCOPED_TRACE(level);
    const std::string member = GzipMember(data, MakeHeader(0), level);
    const Decoded decoded = Decode(member + "TAIL");
    EXPECT_TRUE(decoded.output == data);
    ExpectWhole(decoded, data);
    EXPECT_EQ(decoded.input_position, static_cast<int32_t>(member.size()));
  }
}

TEST(GzipMemberTest, StartsAtInputPositionAndAppendsAtTheOutputsEnd) {
  const std::string member = GzipMember("new bytes");
  ByteStream input = StreamOf("skip" + member);
  input.SetPosition(4);
  ByteStream output = StreamOf("old|");
  DecodeMemberHere(input, output);
  EXPECT_EQ(Contents(output), "old|new bytes");
  EXPECT_EQ(output.Position(), 13);
  EXPECT_EQ(input.Position(), input.Size());
}

TEST(GzipMemberTest, EmptyDeflateStreamGivesNoBytes) {
  const Decoded decoded =
      Decode(kPlainHeader + std::string("\x03\x00", 2) + Trailer(""));
  EXPECT_EQ(decoded.output, "");
  ExpectWhole(decoded, "");
}

TEST(GzipMemberTest, NoDeflateDataIsCutShort) {
  // One byte of a block header, then nothing.
  const Decoded decoded = Decode(kPlainHeader + std::string("\x04", 1));
  ExpectFailure(decoded, Z_BUF_ERROR);
  EXPECT_EQ(decoded.output, "");
}

// Stored blocks put the end of the deflate data at an exact place relative
// to the 32 KB chunks, which start right after the 10-byte header.
TEST(GzipMemberTest, DeflateDataEndingAroundChunkBoundaries) {
  const std::string data = SampleText(70000, 5);
  const struct {
    const char* why;
    std::vector<size_t> blocks;  // stored block sizes
    size_t deflate_size;
  } kRows[] = {
      {"one byte before the chunk end", {32762}, 32767},
      {"exactly at the chunk end", {32763}, 32768},
      {"one byte into the next chunk", {32764}, 32769},
      {"exactly at the second chunk end, two blocks", {32763, 32763}, 65536},
      {"exactly at the second chunk end, one block", {65531}, 65536},
      {"in the middle of the third chunk", {65535, 100}, 65645},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.why);
    size_t total = 0;
    for (size_t size : row.blocks) total += size;
    const std::string expected = data.substr(0, total);
    const std::string deflate = StoredDeflate(expected, row.blocks);
    ASSERT_EQ(deflate.size(), row.deflate_size);
    const std::string member = kPlainHeader + deflate + Trailer(expected);
    // A second member follows; it must not be read.
    const Decoded decoded = Decode(member + GzipMember("second"));
    EXPECT_TRUE(decoded.output == expected);
    ExpectWhole(decoded, expected);
    EXPECT_EQ(decoded.input_position, static_cast<int32_t>(member.size()));
  }
}

// Deflate data ending exactly at a chunk end, where zlib fills the output
// chunk in the middle of the last match: the call on that chunk returns
// without the stream end, having used every input byte. The end is only
// seen by the next call, which uses none of the next chunk's bytes.
class StreamEndOnNextChunkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string stored = SampleText(32759, 9);
    DeflateWriter writer;
    writer.StoredBlock(stored, false);
    writer.Bits(1, 1);                        // BFINAL
    writer.Bits(1, 2);                        // BTYPE 01: fixed Huffman codes
    writer.Huffman(0x190 + (0xC8 - 144), 9);  // literal 0xC8
    writer.Huffman(0xC0 + (285 - 280), 8);    // length 258
    writer.Huffman(0, 5);                     // distance 1
    writer.Huffman(0, 7);                     // end of block
    deflate_ = writer.bytes();
    expected_ = stored + std::string(259, '\xC8');
  }

  std::string deflate_;
  std::string expected_;
};

TEST_F(StreamEndOnNextChunkTest, ShapeIsAsIntended) {
  ASSERT_EQ(deflate_.size(), static_cast<size_t>(kChunk));
  z_stream stream{};
  ASSERT_EQ(inflateInit2(&stream, -15), Z_OK);
  std::vector<uint8_t> out(kChunk);
  stream.next_in = reinterpret_cast<Bytef*>(deflate_.data());
  stream.avail_in = kChunk;
  stream.next_out = out.data();
  stream.avail_out = kChunk;
  EXPECT_EQ(inflate(&stream, Z_NO_FLUSH), Z_OK);
  EXPECT_EQ(stream.avail_in, 0u);
  EXPECT_EQ(stream.avail_out, 0u);
  inflateEnd(&stream);
  EXPECT_EQ(ReferenceChunkedInflate(deflate_).kept, expected_);
}

TEST_F(StreamEndOnNextChunkTest, TrailerIsReadFromTheNextChunk) {
  const std::string member = kPlainHeader + deflate_ + Trailer(expected_);
  const Decoded decoded = Decode(member + "more bytes");
  EXPECT_TRUE(decoded.output == expected_);
  ExpectWhole(decoded, expected_);
  EXPECT_EQ(decoded.input_position, static_cast<int32_t>(member.size()));
}

TEST_F(StreamEndOnNextChunkTest, FinishingCallCompletesWhenInputEnds) {
  // As a member whose trailer is missing: every byte is kept, the deflate
  // data ended as they should, and no trailer was read.
  const Decoded decoded = Decode(kPlainHeader + deflate_);
  EXPECT_TRUE(decoded.output == expected_);
  EXPECT_EQ(decoded.ending.kind, MemberEnding::Kind::Whole);
  EXPECT_FALSE(decoded.ending.trailer);
  EXPECT_EQ(decoded.input_position,
            static_cast<int32_t>(kPlainHeader.size() + deflate_.size()));
}

// --- Damaged and cut-short deflate data ---

TEST(InflateFailureTest, FailingCallAddsNoBytesButEarlierCallsStay) {
  const std::string data = SampleText(33763, 4);
  // Chunk 1: one stored block that fills it exactly. Chunk 2: a stored
  // block of 1000 bytes, then a block of the reserved type 11. zlib copies
  // the 1000 bytes in the same call that meets the bad block, so they are
  // lost with that call.
  DeflateWriter writer;
  writer.StoredBlock(data.substr(0, 32763), false);
  writer.StoredBlock(data.substr(32763, 1000), false);
  writer.Bits(1, 1);  // BFINAL
  writer.Bits(3, 2);  // BTYPE 11: reserved
  const std::string deflate = writer.bytes() + std::string(100, '\0');

  // The first chunk starts right after the 10-byte header.
  const Decoded decoded = Decode(kPlainHeader + deflate);
  ExpectFailure(decoded, Z_DATA_ERROR);
  EXPECT_TRUE(decoded.output == data.substr(0, 32763));
}

TEST(InflateFailureTest, CutShortStoredDataKeepEveryByteRead) {
  const std::string data = SampleText(50000, 6);
  const std::string deflate = StoredDeflate(data, {50000}).substr(0, 40000);
  // The calls on both chunks copy what they hold; the finishing call has
  // nothing more and fails.
  const Decoded decoded = Decode(kPlainHeader + deflate);
  ExpectFailure(decoded, Z_BUF_ERROR);
  EXPECT_TRUE(decoded.output == data.substr(0, 39995));
}

TEST(InflateFailureTest, DamagedAndCutShortCompressedDataMatchChunkedZlib) {
  const std::string data = SampleText(400000, 8) + NoiseBytes(100000, 8);
  const std::string deflate = RawDeflate(data, 6);
  ASSERT_GT(deflate.size(), 4u * kChunk);

  // Damage from the middle on until zlib reports a data error there.
  std::string damaged;
  ChunkedResult reference;
  for (size_t at = deflate.size() / 2; at + 64 < deflate.size(); at += 7) {
    damaged = deflate;
    for (size_t i = at; i < at + 64; ++i) damaged[i] = '\xFF';
    reference = ReferenceChunkedInflate(damaged);
    if (reference.code == Z_DATA_ERROR) break;
  }
  ASSERT_EQ(reference.code, Z_DATA_ERROR);

  const std::string cut = deflate.substr(0, deflate.size() / 2 + 5);
  const ChunkedResult cut_reference = ReferenceChunkedInflate(cut);
  ASSERT_EQ(cut_reference.code, Z_BUF_ERROR);

  const struct {
    const char* why;
    const std::string& deflate;
    const ChunkedResult& expected;
  } kRows[] = {
      {"damaged halfway", damaged, reference},
      {"cut short halfway", cut, cut_reference},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.why);
    // A proper, non-empty part of the data, as far as the failing call.
    ASSERT_GT(row.expected.kept.size(), 0u);
    ASSERT_LT(row.expected.kept.size(), data.size());
    EXPECT_TRUE(data.compare(0, row.expected.kept.size(), row.expected.kept) ==
                0);

    // The data as a member cut right after them.
    const Decoded decoded = Decode(kPlainHeader + row.deflate);
    ExpectFailure(decoded, row.expected.code);
    EXPECT_TRUE(decoded.output == row.expected.kept);
  }
}

// What zlib hands out of raw deflate data fed one byte at a time, each
// call's output kept, also that of the call that fails: every byte it
// decodes before the damage. And the code it ends with (0 when none).
ChunkedResult ReferenceByteByByteInflate(std::string_view deflate) {
  ChunkedResult result;
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
  std::vector<uint8_t> out(kChunk);
  int code = Z_OK;
  auto call = [&](int flush) {
    stream.next_out = out.data();
    stream.avail_out = kChunk;
    code = inflate(&stream, flush);
    result.kept.append(reinterpret_cast<char*>(out.data()),
                       kChunk - stream.avail_out);
  };
  for (size_t fed = 0;
       code >= 0 && code != Z_STREAM_END && fed < deflate.size(); ++fed) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(&deflate[fed]));
    stream.avail_in = 1;
    do {
      call(Z_NO_FLUSH);
    } while (code >= 0 && code != Z_STREAM_END &&
             (stream.avail_in > 0 || stream.avail_out == 0));
  }
  while (code >= 0 && code != Z_STREAM_END) call(Z_FINISH);
  inflateEnd(&stream);
  result.code = code < 0 ? code : 0;
  return result;
}

// With FailedCall::kKeepOutput (the complete mode) a failing call keeps
// what zlib wrote before the damage: the member's data are every byte zlib
// hands out before it, as when fed byte by byte.
// Damage in the first 32 KB of output used to leave nothing at all.
TEST(InflateFailureTest, KeptOutputOfTheFailingCallIsAllZlibDecoded) {
  const std::string data = SampleText(400000, 8) + NoiseBytes(100000, 8);
  const std::string deflate = RawDeflate(data, 6);
  // Damage where zlib reports a data error, from `from` on.
  auto damaged_from = [&](size_t from) {
    for (size_t at = from; at + 64 < deflate.size(); at += 7) {
      std::string damaged = deflate;
      for (size_t i = at; i < at + 64; ++i) damaged[i] = '\xFF';
      if (ReferenceByteByByteInflate(damaged).code == Z_DATA_ERROR) {
        return damaged;
      }
    }
    ADD_FAILURE() << "no data error from " << from;
    return deflate;
  };
  // A stored block that fills the first chunk, then 1000 bytes in the
  // call that meets a block of the reserved type.
  DeflateWriter writer;
  writer.StoredBlock(data.substr(0, 32763), false);
  writer.StoredBlock(data.substr(32763, 1000), false);
  writer.Bits(1, 1);  // BFINAL
  writer.Bits(3, 2);  // BTYPE 11: reserved
  const struct {
    const char* why;
    std::string deflate;
    int code;
    bool damage_decoded;       // bytes of the damage decode before the error
    bool failing_call_writes;  // so that more than the calls before stay
  } kRows[] = {
      {"damaged early, in the first call's output", damaged_from(200),
       Z_DATA_ERROR, true, true},
      {"damaged halfway", damaged_from(deflate.size() / 2), Z_DATA_ERROR, true,
       true},
      {"a reserved block after a stored one",
       writer.bytes() + std::string(100, '\0'), Z_DATA_ERROR, false, true},
      {"cut short halfway", deflate.substr(0, deflate.size() / 2 + 5),
       Z_BUF_ERROR, false, false},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.why);
    const ChunkedResult expected = ReferenceByteByByteInflate(row.deflate);
    ASSERT_EQ(expected.code, row.code);
    ASSERT_GT(expected.kept.size(), 0u);
    if (!row.damage_decoded) {
      EXPECT_TRUE(data.compare(0, expected.kept.size(), expected.kept) == 0);
    }
    const size_t before_failing_call =
        ReferenceChunkedInflate(row.deflate).kept.size();
    if (row.failing_call_writes) {
      EXPECT_GT(expected.kept.size(), before_failing_call);
    } else {
      EXPECT_EQ(expected.kept.size(), before_failing_call);
    }
    const Decoded decoded =
        Decode(kPlainHeader + row.deflate, FailedCall::kKeepOutput);
    ExpectFailure(decoded, row.code);
    EXPECT_EQ(decoded.output.size(), expected.kept.size());
    EXPECT_TRUE(decoded.output == expected.kept);
  }
}

// Wherever the data are cut or damaged (in stored, fixed and dynamic
// blocks, in a block's header, in the trailer), decoding keeps what plain
// zlib keeps of the member's deflate data and ends as it does: fed in
// 32 KB chunks, dropping the failing call's output; fed byte by byte,
// keeping it. A whole member ends after its trailer, as far as that goes.
TEST(InflateFailureTest, EndsAsPlainZlibWhereverTheDataAreCutOrDamaged) {
  const std::string data = SampleText(150000, 9) + NoiseBytes(40000, 9) +
                           std::string(30000, 'a') + SampleText(20000, 10);
  // Decodes `member` (kPlainHeader and what follows) both ways.
  auto expect_as_zlib = [&](const std::string& member) {
    const std::string_view after_header =
        std::string_view(member).substr(kPlainHeader.size());
    const ChunkedResult chunked = ReferenceChunkedInflate(after_header);
    const Decoded dropped = Decode(member);
    EXPECT_TRUE(dropped.output == chunked.kept);
    if (after_header.empty()) {
      ExpectFailure(dropped, Z_DATA_ERROR);
      EXPECT_TRUE(dropped.ending.header_cut);
      return;
    }
    if (chunked.code == 0) {
      const size_t end = kPlainHeader.size() + chunked.used;
      EXPECT_EQ(dropped.ending.kind, MemberEnding::Kind::Whole);
      EXPECT_EQ(dropped.ending.trailer, end + 8 <= member.size());
      EXPECT_EQ(dropped.input_position,
                static_cast<int32_t>(std::min(end + 8, member.size())));
    } else {
      ExpectFailure(dropped, chunked.code);
    }
    // Where nothing fails, there is nothing more to keep.
    const Decoded kept = Decode(member, FailedCall::kKeepOutput);
    EXPECT_EQ(kept.ending.kind, dropped.ending.kind);
    EXPECT_EQ(kept.ending.zlib_code, dropped.ending.zlib_code);
    const std::string expected =
        chunked.code == 0 ? chunked.kept
                          : ReferenceByteByByteInflate(after_header).kept;
    EXPECT_EQ(kept.output.size(), expected.size());
    EXPECT_TRUE(kept.output == expected);
  };
  for (const int level : {0, 1, 6, 9}) {
    const std::string deflate = RawDeflate(data, level);
    const std::string member = kPlainHeader + deflate + Trailer(data);
    SCOPED_TRACE("level " + std::to_string(level));
    ExpectWhole(Decode(member), data);
    ExpectWhole(Decode(member + "after the member"), data);
    // Cut: every few thousand bytes, and at each of the last 12 (in and
    // just before the trailer).
    std::vector<size_t> cuts;
    for (size_t at = 10; at < member.size(); at += 2711) cuts.push_back(at);
    for (size_t back = 1; back <= 12; ++back) {
      cuts.push_back(member.size() - back);
    }
    for (const size_t at : cuts) {
      SCOPED_TRACE("cut at " + std::to_string(at));
      expect_as_zlib(member.substr(0, at));
    }
    // Damaged: a run of bytes overwritten, or one bit flipped.
    for (size_t at = 10; at + 8 < member.size(); at += 3313) {
      SCOPED_TRACE("damaged at " + std::to_string(at));
      std::string run = member;
      for (size_t i = at; i < at + 8; ++i) run[i] = '\xFF';
      expect_as_zlib(run);
      std::string flipped = member;
      flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
      expect_as_zlib(flipped);
    }
  }
}

// --- The trailer ---

// The trailer is read as it stands, for the caller to check; whatever it
// holds, every decompressed byte is kept.
TEST(GzipTrailerTest, TrailersAreReadAsStoredAndKeepEveryByte) {
  const std::string data = SampleText(100000, 2);
  const std::string body = kPlainHeader + RawDeflate(data);
  const uint32_t crc = Crc32Of(data);
  const uint32_t length = static_cast<uint32_t>(data.size());
  std::string crc_wrong = Trailer(data);
  crc_wrong[0] = static_cast<char>(crc_wrong[0] ^ 1);
  std::string length_wrong = Trailer(data);
  length_wrong[4] = static_cast<char>(length_wrong[4] + 1);
  std::string crc_zero = Trailer(data);
  crc_zero.replace(0, 4, std::string(4, '\0'));
  const struct {
    const char* why;
    std::string trailer;
    bool read;
    uint32_t stored_crc;
    uint32_t stored_length;
  } kRows[] = {
      {"trailer missing", "", false, 0, 0},
      {"trailer of 4 bytes", Trailer(data).substr(0, 4), false, 0, 0},
      {"trailer of 7 bytes", Trailer(data).substr(0, 7), false, 0, 0},
      {"sound", Trailer(data), true, crc, length},
      {"CRC-32 wrong", crc_wrong, true, crc ^ 1, length},
      {"CRC-32 zero", crc_zero, true, 0, length},
      {"length wrong", length_wrong, true, crc, length + 1},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.why);
    const Decoded decoded = Decode(body + row.trailer);
    EXPECT_TRUE(decoded.output == data);
    EXPECT_EQ(decoded.ending.kind, MemberEnding::Kind::Whole);
    EXPECT_EQ(decoded.ending.trailer, row.read);
    EXPECT_EQ(decoded.ending.stored_crc, row.stored_crc);
    EXPECT_EQ(decoded.ending.stored_length, row.stored_length);
  }
}

TEST(GzipMemberTest, OnlyTheFirstOfTwoMembersIsDecoded) {
  const std::string first = GzipMember("first member");
  const std::string second = GzipMember("second member");
  ByteStream input = StreamOf(first + second);
  ByteStream output;
  DecodeMemberHere(input, output);
  EXPECT_EQ(Contents(output), "first member");
  EXPECT_EQ(input.Position(), static_cast<int32_t>(first.size()));
  // The second is untouched and decodes on its own from there.
  DecodeMemberHere(input, output);
  EXPECT_EQ(Contents(output), "first membersecond member");
  EXPECT_EQ(input.Position(), input.Size());
}

TEST(GzipMemberTest, LargeMemberAcrossManyChunks) {
  const std::string data = SampleText(3000000, 21) + NoiseBytes(300000, 21);
  const Decoded decoded = Decode(GzipMember(data, MakeHeader(0), 9));
  EXPECT_TRUE(decoded.output == data);
  ExpectWhole(decoded, data);
}

}  // namespace
}  // namespace glossmill
