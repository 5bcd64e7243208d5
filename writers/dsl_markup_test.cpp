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
      {"<font color=#ff0000>r</font>", "[c red]r[/c]"},
      {"<font color=rgb(0,0,255)>r</font>", "r"},  // no colour DSL can name
      {"<font face=x><b>f</b></font>", "[b]f[/b]"},
      {"see <a href=\"bword://other word\">other word</a>.",
       "see <<other word>>."},
      {"<a href='bword://a[1]'>a[1]</a>", "<<a\\[1\\]>>"},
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

// A link's text is what a reader sees: it stays as it was. DSL's link
// <<WORD>> shows WORD, so a link to a word other than its text keeps the
// text and is followed by a link to its target. (The first two rows are
// as the glossaries have them.)
TEST(DslBody, KeepsTheTextOfEveryLinkAndReachesItsTarget) {
  const Row rows[] = {
      {"measured in <A href='bword://cgs'>erg </A>s-1",
       "measured in erg[sup]\xE2\x86\x92[ref]cgs[/ref][/sup] s-1"},
      {"with a <a href=\"bword://contract\">contractual obligation</a>.",
       "with a contractual "
       "obligation[sup]\xE2\x86\x92[ref]contract[/ref][/sup]."},
      // The text is the target: the link alone shows it.
      {"a <a href=\"bword://b\">b</a> c", "a <<b>> c"},
      {"<a href=bword://arc>arc </a>degree", "<<arc>> degree"},
      {"<a href=\"bword://free electron\">free \t electron</a>",
       "<<free electron>>"},
      {"<a href=bword://contract>Contract</a>s", "<<Contract>>s"},  // case
      {"<a href=\"bword://R&amp;D\">R&amp;D</a>", "<<R&D>>"},
      {"<a href=\"bword://a~b\">a~b</a>", "<<a\\~b>>"},
      {"<a href=bword://x><font face=y>x</font></a>", "<<x>>"},  // no tag
      // Case beyond ASCII counts: the link is added.
      {"<a href=\"bword://\xC3\xA9t\xC3\xA9\">\xC3\x89t\xC3\xA9</a>",
       "\xC3\x89t\xC3\xA9[sup]\xE2\x86\x92[ref]\xC3\xA9t\xC3\xA9[/ref][/sup]"},
      // Text with tags or pictures keeps them.
      {"<a href=bword://x><b>x</b></a>",
       "[b]x[/b][sup]\xE2\x86\x92[ref]x[/ref][/sup]"},
      {"<b><a href=bword://x>y</a></b>",
       "[b]y[sup]\xE2\x86\x92[ref]x[/ref][/sup][/b]"},
      {"<a href=bword://x><img src=x.png></a>",
       "[s]x.png[/s][sup]\xE2\x86\x92[ref]x[/ref][/sup]"},
      {"<a href='bword://a[1]'>x</a>",
       "x[sup]\xE2\x86\x92[ref]a\\[1\\][/ref][/sup]"},
      {"<a href=bword://x></a>", "[sup]\xE2\x86\x92[ref]x[/ref][/sup]"},
      // A link ends with its line, at the next link, or at the end.
      {"<a href=bword://x>one<br>two</a>",
       "one[sup]\xE2\x86\x92[ref]x[/ref][/sup]\ntwo"},
      {"<a href=bword://a>a<a href=bword://b>c</a>",
       "<<a>>c[sup]\xE2\x86\x92[ref]b[/ref][/sup]"},
      {"<a href=bword://x>y", "y[sup]\xE2\x86\x92[ref]x[/ref][/sup]"},
      // No word to go to: the text alone.
      {"<a href=\"bword://\">x</a>", "x"},
      {"<a href=\"http://x.org\">site</a>", "site"},
  };
  for (const Row& row : rows) EXPECT_EQ(DslBody(row.in), row.out) << row.in;
}

TEST(DslColourName, NamesTheNearestColourOfAValue) {
  const Row rows[] = {
      {"red", "red"},  // names as they are
      {"Red", "Red"},
      {"darkgoldenrod", "darkgoldenrod"},
      {"#0000FF", "blue"},  // the glossaries' blue, red, magenta and green
      {"#FF0000", "red"},
      {"#FF00FF", "fuchsia"},
      {"#008000", "green"},
      {"#ff0000", "red"},
      {"#00F", "blue"},  // #RGB: each digit doubled
      {"#0000F0", "blue"},
      {"#336699", "steelblue"},
      {"#996633", "sienna"},
      {"#EEEEEE", "whitesmoke"},
      {"#808080", "gray"},
      {"#1a1a1a", "black"},
      {"#12345", ""},  // no colour
      {"#GGGGGG", ""},
      {"0000FF", ""},
      {"#", ""},
      {"", ""},
      {"rgb(0,0,255)", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DslColourName(row.in), row.out) << row.in;
  }
}

TEST(DslBody, ColoursByValueBecomeColourNames) {
  const Row rows[] = {
      {"<font color=#0000FF>n.</font>", "[c blue]n.[/c]"},
      {"<FONT COLOR=\"#F00\">r</FONT>", "[c red]r[/c]"},
      {"<font color='#ff00ff'>a <b>b</b></font>", "[c fuchsia]a [b]b[/b][/c]"},
      {"<font color=#008000>x<br>y</font>", "[c green]x[/c]\n[c green]y[/c]"},
      {"<font color=#zzzzzz>x</font>", "x"},
      // A font without a colour DSL names closes itself, not the colour
      // around it.
      {"<font color=#F00>a<font face=x>b</font>c</font>", "[c red]abc[/c]"},
      {"<font color=red>a<font color=rgb(0,0,0)>b</font>c</font>d",
       "[c red]abc[/c]d"},
  };
  for (const Row& row : rows) EXPECT_EQ(DslBody(row.in), row.out) << row.in;
}

TEST(DslAnnotationText, MakesMetadataPlainText) {
  const Row rows[] = {
      {"plain", "plain"},
      {"one\ntwo\r\nthree", "one\ntwo\nthree"},
      {"a<br>b<p>c</p>", "a\nb\nc"},
      {"<b>bold</b> &amp; <i>it</i> &#1575;", "bold & it \xD8\xA7"},
      // A link shows its text, or its address where it has none.
      {"<a href=http://x.org/a.html></a>", "http://x.org/a.html"},
      {"<a href='http://x.org/a.htm '> </a>", "http://x.org/a.htm"},
      {"see <a href=\"http://x.org\">the site</a>", "see the site"},
      {"[b] ~ @ \\", "[b] ~ @ \\"},  // not DSL: nothing escaped
      {"  lead\n\n\nmiddle  \n\n", "lead\n\n\nmiddle"},
      {"a < b > c", "a < b > c"},
      {"\n<br>", ""},
      {"", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DslAnnotationText(row.in), row.out) << row.in;
  }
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
      {"in <a href=bword://cgs>erg </a>s-1",
       "\tin erg[sup]\xE2\x86\x92[ref]cgs[/ref][/sup] s-1\r\n"},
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
