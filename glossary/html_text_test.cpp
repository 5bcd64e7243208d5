#include "glossary/html_text.h"

#include <gtest/gtest.h>

#include <string>

namespace glossmill {
namespace glossary {
namespace {

// Text shown as it is: every reference becomes its characters.
TEST(HtmlText, ReferencesInTextBecomeCharacters) {
  const struct {
    const char* in;
    const char* out;
  } kRows[] = {
      {"plain", "plain"},
      {"Tom &amp; Jerry", "Tom & Jerry"},
      {"caf&eacute;", "caf\xC3\xA9"},
      {"caf&#233;", "caf\xC3\xA9"},
      {"&#x41;&#X42;", "AB"},
      {"&#1588;&#1606;", "\xD8\xB4\xD9\x86"},
      {"&lt;b&gt;", "<b>"},
      // Legacy names without ";": the longest that starts the letters.
      {"&quotagents&quot", "\"agents\""},
      {"Abbreviated &aring.", "Abbreviated \xC3\xA5."},
      {"&notit;", "\xC2\xACit;"},           // "&not" then "it;"
      {"&notin;", "\xE2\x88\x89"},          // the whole name
      {"&ampx", "&x"},                      // legacy "&amp" + "x"
      {"&nbsp;", "\xC2\xA0"},
      {"&NotNestedGreaterGreater;", "\xE2\xAA\xA2\xCC\xB8"},  // two
      {"&ThickSpace;", "\xE2\x81\x9F\xE2\x80\x8A"},
      // No reference: stays as it is.
      {"AT&T", "AT&T"},
      {"a & b", "a & b"},
      {"&unknown;", "&unknown;"},
      {"&hellipx", "&hellipx"},  // "hellip" has no legacy form
      {"&eacutex", "\xC3\xA9x"},  // "eacute" has one
      {"&#;", "&#;"},
      {"&#x;", "&#x;"},
      {"&", "&"},
      {"&&amp;", "&&"},
      // Numbers as HTML5 reads them.
      {"&#65 x", "A x"},
      {"&#65", "A"},
      {"&#65b", "Ab"},
      {"&#0;", "\xEF\xBF\xBD"},
      {"&#xD800;", "\xEF\xBF\xBD"},
      {"&#1114112;", "\xEF\xBF\xBD"},
      {"&#99999999999999999999;", "\xEF\xBF\xBD"},
      {"&#150;", "\xE2\x80\x93"},   // Windows-1252's dash
      {"&#x80;", "\xE2\x82\xAC"},   // the euro sign
      {"&#x81;", "\xC2\x81"},       // no character there: kept
      {"&#9;&NewLine;", "\t\n"},
  };
  for (const auto& row : kRows) {
    std::string out = "old ";
    AppendWithCharacters(row.in, out);
    EXPECT_EQ(out, std::string("old ") + row.out) << row.in;
  }
}

// HTML: references become characters, but what would be markup stays
// escaped.
TEST(HtmlText, ReferencesInHtmlBecomeCharactersButMarkup) {
  const struct {
    const char* in;
    const char* out;
  } kRows[] = {
      {"no reference <b>at all</b>", "no reference <b>at all</b>"},
      {"&#1588;&#1606;&#1575;", "\xD8\xB4\xD9\x86\xD8\xA7"},
      {"<b>caf&eacute;</b>", "<b>caf\xC3\xA9</b>"},
      {"&quotagents&quot", "\"agents\""},
      {"Abbreviated &aring.", "Abbreviated \xC3\xA5."},
      {"&#233;&nbsp;x", "\xC3\xA9\xC2\xA0x"},
      // Markup stays escaped, however it was written.
      {"&lt;tag&gt; &amp; &AMP; &#60;&#62;&#38; &LT",
       "&lt;tag&gt; &amp; &amp; &lt;&gt;&amp; &lt;"},
      {"&nvlt;", "&lt;\xE2\x83\x92"},  // "<" and a combining mark
      {"AT&T", "AT&T"},
      {"a < b &eacute;", "a < b \xC3\xA9"},
      // Control characters stay references: no line break comes in.
      {"a&#10;b&#x1;&#127;&NewLine;&Tab;", "a&#10;b&#x1;&#127;&NewLine;&Tab;"},
      // Attribute values: resolved, the quote and markup escaped.
      {"<a href=\"bword://caf&eacute;\">x</a>",
       "<a href=\"bword://caf\xC3\xA9\">x</a>"},
      {"<a title=\"&quot;q&#34;\">", "<a title=\"&quot;q&quot;\">"},
      {"<a title='&#39;&quot;'>", "<a title='&#39;\"'>"},
      {"<a title=\"&lt;&amp;\">", "<a title=\"&lt;&amp;\">"},
      // ... where a legacy name before a letter, digit or "=" is none.
      {"<a href=\"x?a=1&copy=2&not3&amp\">", "<a href=\"x?a=1&copy=2&not3&amp;\">"},
      {"<a href=\"?&copy;\">&copy=</a>", "<a href=\"?\xC2\xA9\">\xC2\xA9=</a>"},
      // The rest of a tag, comments and declarations stay as they are.
      {"<img src=a&amp;b.png>&amp;", "<img src=a&amp;b.png>&amp;"},
      {"<!-- &eacute; <b> -->&eacute;", "<!-- &eacute; <b> -->\xC3\xA9"},
      {"<!DOCTYPE &eacute;>&eacute;", "<!DOCTYPE &eacute;>\xC3\xA9"},
      {"<b title=\"&eacute;", "<b title=\"\xC3\xA9"},  // cut short
  };
  for (const auto& row : kRows) {
    std::string html = row.in;
    ResolveHtmlReferences(html);
    EXPECT_EQ(html, row.out) << row.in;
  }
}

// Headword markup in, headword out.
TEST(HtmlText, RemovesTagsFromHeadwords) {
  const struct {
    const char* in;
    const char* out;
    bool removed;
  } kRows[] = {
      {"cloven <Br><B> P </B><BR> \xC3\x9D", "cloven P \xC3\x9D", true},
      {"Co<Br><B>tic", "Co tic", true},
      {"<b>bold</b> word", "bold word", true},
      {"a<p>b</p>c<div>d", "a b c d", true},
      {"a</td><td>b", "a b", true},
      {"x<!-- note -->y", "xy", true},
      {"<br>lead", "lead", true},
      {"a  <i>b</i>  c", "a b c", true},
      // No tag: as it was.
      {"a < b > c", "a < b > c", false},
      {"a  b", "a  b", false},
      {"x<3", "x<3", false},
      {"<b unclosed", "<b unclosed", false},
      {"&lt;b&gt;", "&lt;b&gt;", false},
  };
  for (const auto& row : kRows) {
    std::string text = row.in;
    EXPECT_EQ(HoldsTag(row.in), row.removed) << row.in;
    EXPECT_EQ(RemoveTags(text), row.removed) << row.in;
    EXPECT_EQ(text, row.out) << row.in;
  }
}

}  // namespace
}  // namespace glossary
}  // namespace glossmill
