#include "writers/dsl_markup.h"

#include <gtest/gtest.h>

namespace glossmill {
namespace {

struct Row {
  const char* in;
  const char* out;
};

TEST(DslHeadword, EscapesEveryHeadwordSpecial) {
  const Row rows[] = {
      {"word", "word"},
      {"AFIS(O)", "AFIS\\(O\\)"},  // else read as an optional part
      {"{x}", "\\{x\\}"},          // else an unsorted part
      {"[a]", "\\[a\\]"},
      {"a~b", "a\\~b"},
      {"x^2", "x\\^2"},
      {"C#", "C\\#"},
      {"a@b", "a\\@b"},
      {"<tag>", "\\<tag\\>"},
      {"back\\slash", "back\\\\slash"},
      {"  trimmed\t", "trimmed"},
      {"two\nlines", "two lines"},
      {"CI$", "CI$"},  // not special
      {"\xD8\xA7\xD8\xA8", "\xD8\xA7\xD8\xA8"},
      {" \r\n ", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(DslHeadword(row.in), row.out) << row.in;
}

// A term is taken as its own line only where DslHeadword would leave it
// as it is (and it is valid UTF-8).
TEST(IsPlainDslHeadword, TellsTheTermsLeftAsTheyAre) {
  const struct {
    const char* term;
    bool plain;
  } rows[] = {
      {"word", true},        {"two words", true},
      {"two  spaces", true},  // kept inside
      {"CI$ & co.", true},   {"\xD8\xA7\xD8\xA8 \xE2\x82\xAC", true},
      {"", false},           {" lead", false},
      {"trail ", false},     {"tab\tinside", false},
      {"AFIS(O)", false},    {"x^2", false},
      {"a\x7F", false},      {"bad \xC3 byte", false},
      {"\xC3", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(IsPlainDslHeadword(row.term), row.plain) << row.term;
    if (row.plain) {
      EXPECT_EQ(DslHeadword(row.term), row.term);
    }
  }
}

TEST(DslText, EscapesEveryBodySpecial) {
  const Row rows[] = {
      {"plain (text)", "plain (text)"},  // parentheses are literal in bodies
      {"[b]", "\\[b\\]"},
      {"{{comment}}", "\\{\\{comment\\}\\}"},
      {"~", "\\~"},
      {"@ sub", "\\@ sub"},
      {"<<link>>", "\\<\\<link\\>\\>"},
      {"a\\b", "a\\\\b"},
      {"x^2 #1", "x\\^2 \\#1"},
  };
  for (const Row& row : rows) EXPECT_EQ(DslText(row.in), row.out) << row.in;
}

TEST(DslBody, TranslatesHtmlIntoDslTags) {
  const Row rows[] = {
      {"plain", "plain"},
      {"<b>bold</b> and <I>italic</I>", "[b]bold[/b] and [i]italic[/i]"},
      {"<strong>s</strong><em>e</em><u>u</u>", "[b]s[/b][i]e[/i][u]u[/u]"},
      {"x<sup>2</sup>H<sub>2</sub>O", "x[sup]2[/sup]H[sub]2[/sub]O"},
      {"one<br>two<BR/>three", "one\ntwo\nthree"},
      {"one\ntwo\n\n\nthree", "one\ntwo\nthree"},  // empty lines left out
      {"<p>a</p><p>b</p>", "a\nb"},
      {"<b>across<br>lines</b>", "[b]across[/b]\n[b]lines[/b]"},
      {"<font color=\"red\">r</font>", "[c red]r[/c]"},
      {"<font color=#ff0000>r</font>", "r"},  // no colour name: dropped
      {"<font face=x><b>f</b></font>", "[b]f[/b]"},
      {"see <a href=\"bword://other word\">other word</a>.",
       "see <<other word>>."},
      {"<a href='bword://a[1]'>x</a>", "<<a\\[1\\]>>"},
      {"<a href=\"http://x.org\">site</a>", "site"},
      {"<img src=\"pic.png\">", "[s]pic.png[/s]"},
      {"<img src=\"a:b.png\">", "[s]ab.png[/s]"},  // as the file was saved
      {"&lt;tag&gt; &amp; &#1575;&#x628; &quot;q&quot;",
       "\\<tag\\> & \xD8\xA7\xD8\xA8 \"q\""},
      {"&unknown; & x", "&unknown; & x"},
      {"[not a tag] ~ @", "\\[not a tag\\] \\~ \\@"},
      {"a  <span>b</span>   c", "a b c"},  // other tags dropped, spaces folded
      {"<!-- note -->text", "text"},
      {"a < b", "a \\< b"},  // no tag
      {"</b>stray", "stray"},
      {"<b>unclosed", "[b]unclosed[/b]"},
      {"", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(DslBody(row.in), row.out) << row.in;
}

// The quick way for plain lines writes what the full translation writes,
// and leaves to it every text it does not know to be plain.
TEST(WritePlainDslCardLine, WritesWhatTheTranslationWritesOrDeclines) {
  const struct {
    const char* in;
    bool plain;  // taken by the quick way
  } rows[] = {
      {"plain", true},
      {"", true},
      {"   ", true},
      {"  two   words\t and\r\fmore  ", true},
      {"a sixteen-byte run and then some more, past thirty-two bytes", true},
      {"x^2 [sic] ~ @ {a} #1 back\\slash >", true},
      {"\xD9\x85\xD9\x86\xD8\xB2\xD9\x84 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"control \x01 and \x7F bytes", true},
      {"long text with a special at the end of a piece of sixteen[", true},
      {"<b>bold</b>", false},
      {"a < b", false},
      {"&amp;", false},
      {"two\nlines", false},
      {"bad \xC3 byte", false},
      {"overlong \xC0\xAF", false},
      {"cut short \xE2\x82", false},
  };
  for (const auto& row : rows) {
    const std::string in = row.in;
    std::string expected;
    AppendDslCardLines(in, expected);
    std::string out(PlainDslCardLineRoom(in.size()), '?');
    const char* end = WritePlainDslCardLine(in, out.data());
    if (!row.plain) {
      EXPECT_EQ(end, nullptr) << row.in;
      continue;
    }
    ASSERT_NE(end, nullptr) << row.in;
    EXPECT_EQ(out.substr(0, static_cast<size_t>(end - out.data())), expected)
        << row.in;
  }
}

// The same over many texts of up to 80 bytes made of what a plain line
// holds (letters, blanks of every kind in runs, specials, two-byte
// letters, control bytes), so that blanks, escapes and letters fall on
// every place of the sixteen-byte pieces the quick way reads.
TEST(WritePlainDslCardLine, WritesWhatTheTranslationWritesForEveryMix) {
  const char* const pieces[] = {
      "a", "bc", " ", " ", "  ", "\t", "\r",   "\f",       "[",   "\\",
      "#", ">",  "~", "@", "^",  "{}", "\x01", "\xC3\xA9", "\x7F"};
  const size_t kPieces = sizeof pieces / sizeof pieces[0];
  uint32_t random = 12345;
  for (int round = 0; round < 20000; ++round) {
    std::string in;
    random = random * 1103515245u + 12345u;
    const size_t length = (random >> 16) % 81;
    while (in.size() < length) {
      random = random * 1103515245u + 12345u;
      in += pieces[(random >> 16) % kPieces];
    }
    std::string expected;
    AppendDslCardLines(in, expected);
    std::string out(PlainDslCardLineRoom(in.size()), '?');
    const char* end = WritePlainDslCardLine(in, out.data());
    ASSERT_NE(end, nullptr) << in;
    ASSERT_EQ(out.substr(0, static_cast<size_t>(end - out.data())), expected)
        << in;
  }
}

}  // namespace
}  // namespace glossmill
