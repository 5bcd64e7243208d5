/*
 * Checks the HTML rendering of entries: the order and spacing of fields, escaping of the full
 * headword, line breaks and dropped controls at any offset in long text, and the rewriting of
 * image sources to saved file names.
 */
#include "writers/html_definition.h"

#include <gtest/gtest.h>

namespace glossmill {
namespace {

// Every entry has the term "word"; only the definition comes in, and the cases set the other
// fields themselves.
glossary::Entry MakeEntry(std::string definition) {
  glossary::Entry entry;
  entry.term = "word";
  entry.definition = std::move(definition);
  return entry;
}

TEST(HtmlDefinition, RendersFieldsAndLineBreaks) {
  const struct {
    const char* title;
    const char* transcription;
    const char* part_of_speech;
    const char* definition;
    const char* full_headword;
    const char* html;
  } cases[] = {
      {"", "", "", "plain", "", "plain"},
      {"", "", "", "one\ntwo\n\nthree", "", "one<br>two<br><br>three"},
      {"", "", "",
       "a\rb\x01"
       "c\td",
       "", "abc\td"},  // CR, controls dropped
      {"", "", "noun", "x", "", "<i>noun</i><br>x"},
      {"W<sup>1</sup>", "", "", "x", "", "<b>W<sup>1</sup></b><br>x"},
      {"", "w\xC9\x99rd", "", "x", "",
       "<span class=\"transcription\">[w\xC9\x99rd]</span><br>x"},
      {"Word", "w", "verb", "x", "",
       "<b>Word</b> <span class=\"transcription\">[w]</span> "
       "<i>verb</i><br>x"},
      {"", "", "", "x", "a<b>&c", "<b>a&lt;b&gt;&amp;c</b><br>x"},
      {"", "", "noun", "", "", "<i>noun</i>"},
      {"", "", "", "", "", ""},
      {"", "", "", "<a href=\"bword://other word\">other</a>", "",
       "<a href=\"bword://other word\">other</a>"},  // links kept
  };
  for (const auto& row : cases) {
    glossary::Entry entry = MakeEntry(row.definition);
    entry.title = row.title;
    entry.transcription = row.transcription;
    entry.part_of_speech = row.part_of_speech;
    EXPECT_EQ(HtmlDefinition(entry, row.full_headword), row.html)
        << row.definition;
  }
}

// A control character at any place among runs of every length (ASCII and
// bytes past 0x7F, which must not pass for controls) is found and
// rendered.
TEST(HtmlDefinition, FindsControlsAnywhereInLongText) {
  const struct {
    char control;
    const char* rendered;
  } controls[] = {{'\n', "<br>"}, {'\r', ""},   {'\x01', ""},
                  {'\x1F', ""},   {'\t', "\t"}, {'\x7F', "\x7F"}};
  // Runs of one ASCII byte, a two-byte letter and a lone 0xFF, so bytes past 0x7F are checked not
  // to be taken for controls.
  for (const char* run : {"a", "\xC3\xA9", "\xFF"}) {
    for (size_t before = 0; before < 40; ++before) {
      for (const auto& control : controls) {
        std::string prefix;
        for (size_t i = 0; i < before; ++i) prefix += run;
        // The suffix repeats the prefix and ends in "z", so the control sits in the middle and a
        // dropped control must leave both sides joined.
        const std::string suffix = prefix + "z";
        const glossary::Entry entry =
            MakeEntry(prefix + control.control + suffix);
        // ASSERT stops at the first failure in place of logging up to 720 of them (3 runs, 40
        // lengths, 6 controls).
        ASSERT_EQ(HtmlDefinition(entry), prefix + control.rendered + suffix)
            << before << " " << static_cast<int>(control.control);
      }
    }
  }
}

// The expected outputs have ':', '?' and '|' dropped from saved names; addresses, tags other than
// img and an unclosed quote are left alone, and every image in a text is handled.
TEST(ImageSourcesAsSaved, NamesFilesAsTheyWereSaved) {
  const struct {
    const char* html;
    const char* saved;
  } cases[] = {
      {"<img src=\"pic.png\">", "<img src=\"pic.png\">"},
      {"<IMG SRC='a:b?.png'>", "<IMG SRC='ab.png'>"},  // filtered as saved
      {"<img border=0 src=a|b.gif alt=x>", "<img border=0 src=ab.gif alt=x>"},
      {"<img src=\"http://x.org/a:b.png\">",
       "<img src=\"http://x.org/a:b.png\">"},
      {"<imgx src=\"a:b\">", "<imgx src=\"a:b\">"},  // no img tag
      {"<a href=\"a:b\">a:b</a>", "<a href=\"a:b\">a:b</a>"},
      {"x <img src=\"1:1.png\"> y <img src=\"2:2.png\">",
       "x <img src=\"11.png\"> y <img src=\"22.png\">"},
      {"<img src=\"unclosed", "<img src=\"unclosed"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(ImageSourcesAsSaved(row.html), row.saved) << row.html;
  }
}

}  // namespace
}  // namespace glossmill
