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

}  // namespace
}  // namespace glossmill
