#include "writers/byte_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glossmill {
namespace {

// Controls and bytes of 0x80 and above (one signed compare), and '"'.
struct WideStops {
  static constexpr std::array<bool, 256> kTable =
      byte_scan::StopTable(0x20, true, {'"'});
  static bool WordMayHold(uint64_t word) {
    return (byte_scan::HasByteBelow(word, 0x20) | byte_scan::HasHighByte(word) |
            byte_scan::HasByte(word, '"')) != 0;
  }
#if defined(__SSE2__)
  static int Mask(__m128i bytes) {
    return _mm_movemask_epi8(
        _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),
                     byte_scan::MaskOf(bytes, '"')));
  }
#endif
};

// A few bytes, found exactly by the mask; the word test flags any control
// byte too, so a flagged word may hold no stop.
struct FewStops {
  static constexpr std::array<bool, 256> kTable =
      byte_scan::StopTable(0, false, {'\t', '|', 0xFF});
  static bool WordMayHold(uint64_t word) {
    return (byte_scan::HasByteBelow(word, 0x20) |
            byte_scan::HasByte(word, '|') | byte_scan::HasByte(word, 0xFF)) !=
           0;
  }
#if defined(__SSE2__)
  static int Mask(__m128i bytes) {
    return _mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(byte_scan::MaskOf(bytes, '\t'),
                                  byte_scan::MaskOf(bytes, '|')),
                     byte_scan::MaskOf(bytes, static_cast<char>(0xFF))));
  }
#endif
};

TEST(ByteScan, Tables) {
  EXPECT_TRUE(WideStops::kTable[0x00]);
  EXPECT_TRUE(WideStops::kTable[0x1F]);
  EXPECT_FALSE(WideStops::kTable[0x20]);
  EXPECT_TRUE(WideStops::kTable['"']);
  EXPECT_FALSE(WideStops::kTable[0x7F]);
  EXPECT_TRUE(WideStops::kTable[0x80]);
  EXPECT_TRUE(WideStops::kTable[0xFF]);
  int few = 0;
  for (const bool stop : FewStops::kTable) few += stop;
  EXPECT_EQ(few, 3);
  EXPECT_TRUE(FewStops::kTable['|']);
}

// One row: a set of stops, the byte put in the text as a stop, and the
// byte around it (plain for the set, but maybe flagged by its word test).
struct Row {
  const char* name;
  bool wide;  // WideStops, else FewStops
  char stop;
  char plain;
  bool flagged;  // `plain` flagged by the word test: no plain copy of it
                 // is promised
};

template <class Stops>
void CheckEveryPlace(const Row& row) {
  constexpr size_t kGuard = 24;
  // The text is framed by stops on both sides: a read outside it would
  // find one and change the results.
  for (size_t length = 0; length <= 40; ++length) {
    for (size_t stop_at = 0; stop_at <= length; ++stop_at) {  // length: none
      std::string framed(kGuard, row.stop);
      framed.append(length, row.plain);
      framed.append(kGuard, row.stop);
      char* const begin = framed.data() + kGuard;
      char* const end = begin + length;
      if (stop_at < length) begin[stop_at] = row.stop;
      const std::string text(begin, end);
      SCOPED_TRACE(std::string(row.name) + " length " + std::to_string(length) +
                   " stop at " + std::to_string(stop_at));

      std::vector<char> out(length + 2 * kGuard, '#');
      const bool plain =
          byte_scan::CopyIfPlain<Stops>(out.data() + kGuard, begin, length);
      if (stop_at < length || !row.flagged) {
        EXPECT_EQ(plain, stop_at == length);
      }
      if (plain) {
        EXPECT_EQ(std::string(out.data() + kGuard, length), text);
      }
      EXPECT_EQ(std::string(out.data(), kGuard), std::string(kGuard, '#'));
      EXPECT_EQ(std::string(out.data() + kGuard + length, kGuard),
                std::string(kGuard, '#'));

      // From every place, up to the stop (or the end).
      for (size_t from = 0; from <= length; ++from) {
        SCOPED_TRACE("from " + std::to_string(from));
        const size_t first = from <= stop_at ? stop_at : length;
        std::vector<char> copy(length - from + 2 * kGuard, '#');
        char* at = copy.data() + kGuard;
        const char* const found =
            byte_scan::CopyPlain<Stops>(at, begin + from, begin, end);
        EXPECT_EQ(found - begin, static_cast<ptrdiff_t>(first));
        EXPECT_EQ(at - (copy.data() + kGuard),
                  static_cast<ptrdiff_t>(first - from));
        EXPECT_EQ(std::string(copy.data() + kGuard, first - from),
                  text.substr(from, first - from));
        // Nothing written before `at`, nor past the room (end - p).
        EXPECT_EQ(std::string(copy.data(), kGuard), std::string(kGuard, '#'));
        EXPECT_EQ(std::string(copy.data() + kGuard + (length - from), kGuard),
                  std::string(kGuard, '#'));
      }
    }
  }
}

class ByteScanPlaces : public ::testing::TestWithParam<Row> {};

TEST_P(ByteScanPlaces, FirstStopFoundFromEveryPlace) {
  const Row& row = GetParam();
  if (row.wide) {
    CheckEveryPlace<WideStops>(row);
  } else {
    CheckEveryPlace<FewStops>(row);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, ByteScanPlaces,
    ::testing::Values(Row{"wide control", true, '\n', 'a', false},
                      Row{"wide quote", true, '"', 'z', false},
                      Row{"wide high", true, static_cast<char>(0xC3), ' ',
                          false},
                      Row{"wide DEL around", true, '\x1F', '\x7F', false},
                      Row{"few tab", false, '\t', 'a', false},
                      Row{"few bar among controls", false, '|', '\n', true},
                      Row{"few 0xFF among high", false, static_cast<char>(0xFF),
                          static_cast<char>(0xFE), false}),
    [](const ::testing::TestParamInfo<Row>& info) {
      std::string name = info.param.name;
      for (char& c : name) {
        if (c == ' ') c = '_';
      }
      return name;
    });

}  // namespace
}  // namespace glossmill
