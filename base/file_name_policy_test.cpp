#include "base/file_name_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glossmill {
namespace {

TEST(IsFileNameByte, AcceptsExactlyThe82Bytes) {
  const std::string accepted =
      " !\"#$%&'()+,-.;=@_{}"
      "0123456789"
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
      "abcdefghijklmnopqrstuvwxyz";
  ASSERT_EQ(accepted.size(), 82u);
  for (int byte = 0; byte < 256; ++byte) {
    const bool expected =
        accepted.find(static_cast<char>(byte)) != std::string::npos;
    EXPECT_EQ(IsFileNameByte(static_cast<uint8_t>(byte)), expected) << byte;
  }
}

// A name as a glossary gives it, filtered the unpack run's way (ASCII only)
// and the complete mode's (UTF-8 letters too), and why each is refused.
struct NameCase {
  std::string name;
  std::string ascii_only;
  std::string utf8_too;
  FileNameRefusal ascii_refusal;
  FileNameRefusal utf8_refusal;
};

constexpr FileNameRefusal kNone = FileNameRefusal::kNone;
constexpr FileNameRefusal kEmpty = FileNameRefusal::kEmpty;
constexpr FileNameRefusal kDot = FileNameRefusal::kDot;
constexpr FileNameRefusal kReserved = FileNameRefusal::kReserved;

const NameCase kNames[] = {
    {"8EAF66FD.bmp", "8EAF66FD.bmp", "8EAF66FD.bmp", kNone, kNone},
    {"a/b:c*.png", "abc.png", "abc.png", kNone, kNone},
    {"../x", "..x", "..x", kDot, kDot},  // no way up, and hidden
    {".", ".", ".", kDot, kDot},
    {".hidden", ".hidden", ".hidden", kDot, kDot},
    {"/etc/passwd", "etcpasswd", "etcpasswd", kNone, kNone},
    {"a*b:c<d>e?f[g]h^i`j|k~l\\m", "abcdefghijklm", "abcdefghijklm", kNone,
     kNone},
    {"tab\there\nnl\x7f", "tabherenl", "tabherenl", kNone, kNone},
    // UTF-8 letters: the complete mode keeps them, the unpack run not.
    {"caf\xC3\xA9.png", "caf.png", "caf\xC3\xA9.png", kNone, kNone},
    {"\xD8\xA7\xD9\x84", "", "\xD8\xA7\xD9\x84", kEmpty, kNone},
    // Not UTF-8: left out by both.
    {"bad\xE9.png", "bad.png", "bad.png", kNone, kNone},
    {"\xC0\xAF", "", "", kEmpty, kEmpty},  // overlong '/'
    {"\x80/\xFF", "", "", kEmpty, kEmpty},
    {"***", "", "", kEmpty, kEmpty},
    {"", "", "", kEmpty, kEmpty},
    // A UTF-8 letter before a dot: the dot no longer leads in the
    // complete mode's name.
    {"\xC3\xA9.x", ".x", "\xC3\xA9.x", kDot, kNone},
    // The run's own names, after filtering.
    {"in.bgl", "in.bgl", "in.bgl", kReserved, kReserved},
    {"in.bgl/.TXT", "in.bgl.TXT", "in.bgl.TXT", kReserved, kReserved},
    {"in.bgl.TXT2", "in.bgl.TXT2", "in.bgl.TXT2", kNone, kNone},
};

TEST(FilterFileName, KeepsWhatMayStandInANameAndRefusesTheRest) {
  const std::vector<std::string> reserved = {"in.bgl", "in.bgl.TXT"};
  for (const NameCase& row : kNames) {
    SCOPED_TRACE(testing::PrintToString(row.name));
    const std::string ascii_only =
        FilterFileName(row.name, FileNameLetters::kAsciiOnly);
    const std::string utf8_too =
        FilterFileName(row.name, FileNameLetters::kUtf8Too);
    EXPECT_EQ(ascii_only, row.ascii_only);
    EXPECT_EQ(utf8_too, row.utf8_too);
    EXPECT_EQ(RefusalOf(ascii_only, reserved), row.ascii_refusal);
    EXPECT_EQ(RefusalOf(utf8_too, reserved), row.utf8_refusal);
    // Filtering a filtered name changes nothing.
    EXPECT_EQ(FilterFileName(ascii_only, FileNameLetters::kAsciiOnly),
              ascii_only);
    EXPECT_EQ(FilterFileName(utf8_too, FileNameLetters::kUtf8Too), utf8_too);
  }
  // Without reserved names nothing is refused for being one.
  EXPECT_EQ(RefusalOf("in.bgl", {}), kNone);
}

}  // namespace
}  // namespace glossmill
