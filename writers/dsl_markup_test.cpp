#include "writers/dsl_markup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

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
      {"tab\tinside", "tab inside"},
      {"two  spaces", "two  spaces"},  // kept inside
      {"a\x7F", "a"},                  // DEL counts as a blank
      {"\x01lead", "lead"},
      {"CI$ & co.", "CI$ & co."},  // not special
      {"\xD8\xA7\xD8\xA8 \xE2\x82\xAC", "\xD8\xA7\xD8\xA8 \xE2\x82\xAC"},
      {" \r\n ", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(DslHeadword(row.in), row.out) << row.in;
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
      // HTML5's whole list, legacy names without ";" too.
      {"&quotagents&quot", "\"agents\""},
      {"Abbreviated &aring.", "Abbreviated \xC3\xA5."},
      {"caf&eacute; &hellip; &LT;&AMP", "caf\xC3\xA9 \xE2\x80\xA6 \\<&"},
      {"&#150; &#0;", "\xE2\x80\x93 \xEF\xBF\xBD"},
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

// Card lines: each TAB, line, CR LF; blanks folded, specials escaped,
// tags open at a line break closed and opened again, empty lines left out.
TEST(AppendDslCardLines, WritesEachLineIndentedAndEnded) {
  const Row rows[] = {
      {"plain", "\tplain\r\n"},
      {"", ""},
      {"   ", ""},
      {"  two   words\t and\r\fmore  ", "\ttwo words and more\r\n"},
      {"x^2 [sic] ~ @ {a} #1 back\\slash >",
       "\tx\\^2 \\[sic\\] \\~ \\@ \\{a\\} \\#1 back\\\\slash \\>\r\n"},
      {"\xD9\x85\xD9\x86 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\t\xD9\x85\xD9\x86 \xE2\x82\xAC \xF0\x9F\x98\x80\r\n"},
      {"control \x01 and \x7F bytes", "\tcontrol \x01 and \x7F bytes\r\n"},
      {"two\nlines", "\ttwo\r\n\tlines\r\n"},
      {"a\r\nb", "\ta\r\n\tb\r\n"},
      {"<b>a<br>b</b>", "\t[b]a[/b]\r\n\t[b]b[/b]\r\n"},
      {"<b></b>\n\ntext", "\ttext\r\n"},
      {" <i> </i> x", "\t[i][/i]x\r\n"},
      {"&amp; a < b", "\t& a \\< b\r\n"},
  };
  for (const Row& row : rows) {
    std::string out = "before";
    AppendDslCardLines(row.in, out);
    EXPECT_EQ(out, std::string("before") + row.out) << row.in;
  }
}

// Text without tags, references or line breaks, of up to 80 bytes made of
// letters, blanks of every kind in runs, specials, two-byte letters and
// control bytes: one card line, as a plain reading of the rules makes it.
TEST(AppendDslCardLines, FoldsBlanksAndEscapesSpecialsInEveryMix) {
  const char* const pieces[] = {
      "a", "bc", " ", " ", "  ", "\t", "\r",   "\f",       "[",   "\\",
      "#", ">",  "~", "@", "^",  "{}", "\x01", "\xC3\xA9", "\x7F"};
  const size_t kPieces = sizeof pieces / sizeof pieces[0];
  auto expected_line = [](const std::string& in) {
    std::string line;
    bool blank = false;
    for (const char c : in) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
        blank = !line.empty();
        continue;
      }
      if (blank) line += ' ';
      blank = false;
      if (std::string_view("\\[]{}~@<>^#").find(c) != std::string_view::npos) {
        line += '\\';
      }
      line += c;
    }
    return line.empty() ? line : "\t" + line + "\r\n";
  };
  uint32_t random = 12345;
  for (int round = 0; round < 20000; ++round) {
    std::string in;
    random = random * 1103515245u + 12345u;
    const size_t length = (random >> 16) % 81;
    while (in.size() < length) {
      random = random * 1103515245u + 12345u;
      in += pieces[(random >> 16) % kPieces];
    }
    std::string out;
    AppendDslCardLines(in, out);
    ASSERT_EQ(out, expected_line(in)) << in;
  }
}

}  // namespace
}  // namespace glossmill
