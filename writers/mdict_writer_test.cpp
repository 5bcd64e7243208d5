/*
 * Tests MdictWriter and its helper functions by writing into a fresh temporary directory and
 * reading the produced files back whole. Each writer is driven through Begin, Add and sometimes
 * AddResource, then Finish, before anything is read, because Finish is what renames the outputs
 * into place. Table-driven tests build one writer per row, so one row's output never mixes with
 * another's. The last test checks that earlier title and description files are replaced, and that
 * a folder or symlink at those paths makes the constructor throw and leave the directory as it
 * was.
 */
#include "writers/mdict_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/glossary_builder.h"
#include "writers/output_rule.h"
#include "writers/writer_test_util.h"

namespace glossmill {
namespace {

using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;

using testing::MakeEntry;

// Traced through MdictHeadword: in "  two\r\nlines " the CR LF run becomes one space and trimming
// gives "two lines". "\r\n" alone leaves only a blank, so "" comes back. The 0xFF byte becomes the
// three bytes of U+FFFD. "AFIS(O)" is clean ASCII and returns as it was.
TEST(MdictHeadword, CleansLikeAnIndexKey) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"word", "word"},
      {"  two\r\nlines ", "two lines"},
      {"a\tb", "a b"},
      {"\r\n", ""},
      {"bad\xFF", "bad\xEF\xBF\xBD"},
      {"AFIS(O)", "AFIS(O)"},
  };
  for (const auto& row : rows) EXPECT_EQ(MdictHeadword(row.in), row.out);
}

TEST(MdictWriter, WritesEntriesAndLinks) {
  TempDir dir;
  MdictWriter writer({dir.path(), "words"});
  glossary::GlossaryInfo info;
  info.icons = {"ICON"};
  writer.Begin(info);
  // Of the four alternates, "houses" and "home" are linked. "house" equals the headword, and "
  // houses" cleans to the "houses" already linked, so both are left out.
  writer.Add(MakeEntry("house", "a building\nwhere one lives",
                       {"houses", "house", " houses", "home"}));
  // A repeated headword is written as a separate entry, not merged with the first.
  writer.Add(MakeEntry("house", "second sense"));
  writer.Add(MakeEntry("", "", {"\r\n", "stand-in", "other"}));
  // The term cleans to "" and there is no alternate to stand in, so nothing is written and the
  // entry counts as skipped.
  writer.Add(MakeEntry("\n", "lost"));
  writer.Add(MakeEntry("end", "</>"));
  writer.AddResource(glossary::Resource{"pic.png", "PNG"});
  EXPECT_EQ(writer.Finish(), dir.File("words.mdict.txt"));
  EXPECT_EQ(ReadFile(dir.File("words.mdict.txt")),
            "house\r\na building<br>where one lives\r\n</>\r\n"
            "houses\r\n@@@LINK=house\r\n</>\r\n"
            "home\r\n@@@LINK=house\r\n</>\r\n"
            "house\r\nsecond sense\r\n</>\r\n"
            "stand-in\r\n<b>stand-in</b>\r\n</>\r\n"
            "other\r\n@@@LINK=stand-in\r\n</>\r\n"
            "end\r\n&lt;/&gt;\r\n</>\r\n");
  EXPECT_EQ(writer.EntriesWritten(), 4u);
  EXPECT_EQ(writer.LinksWritten(), 3u);
  EXPECT_EQ(writer.SkippedEntries(), 1u);
  // The icon given in info.icons is saved as words.ico at Finish, and the attached file goes under
  // words.files. The listing holds exactly the five final names.
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{"words.description.html", "words.files",
                                      "words.ico", "words.mdict.txt",
                                      "words.title.html"}));
  EXPECT_EQ(ReadFile(dir.File("words.files/pic.png")), "PNG");
}

// Lines MdxBuilder would read as the format's own: a key line "</>" (the
// separator) and a definition starting "@@@LINK=" (a link). Each is
// written so that it reads as the text it was.
TEST(MdictWriter, EscapesTheFormatsOwnLines) {
  struct Row {
    const char* what;
    glossary::Entry entry;
    std::string written;
  };
  const Row rows[] = {
      {"headword that is the separator", MakeEntry("</>", "closing tag"),
       "</ >\r\nclosing tag\r\n</>\r\n"},
      {"the separator once cleaned", MakeEntry(" </>\r\n", "closing tag"),
       "</ >\r\nclosing tag\r\n</>\r\n"},
      {"the separator with an empty definition", MakeEntry("</>", ""),
       "</ >\r\n<b>&lt;/ &gt;</b>\r\n</>\r\n"},
      {"alternates link to the key as written",
       MakeEntry("</>", "closing tag", {"close"}),
       "</ >\r\nclosing tag\r\n</>\r\nclose\r\n@@@LINK=</ >\r\n</>\r\n"},
      {"alternate that is the separator",
       MakeEntry("slash", "a stroke", {"</>"}),
       "slash\r\na stroke\r\n</>\r\n</ >\r\n@@@LINK=slash\r\n</>\r\n"},
      {"the separator inside a headword stays", MakeEntry("a </> b", "x"),
       "a </> b\r\nx\r\n</>\r\n"},
      {"definition that is a link", MakeEntry("word", "@@@LINK=other"),
       "word\r\n&#64;@@LINK=other\r\n</>\r\n"},
      {"definition that is a link to nothing", MakeEntry("word", "@@@LINK="),
       "word\r\n&#64;@@LINK=\r\n</>\r\n"},
      {"a link not at the start stays", MakeEntry("word", "see @@@LINK=x"),
       "word\r\nsee @@@LINK=x\r\n</>\r\n"},
      {"a link with bytes not UTF-8", MakeEntry("word", "@@@LINK=x\xFF"),
       "word\r\n&#64;@@LINK=x\xEF\xBF\xBD\r\n</>\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    MdictWriter writer({dir.path(), "words"});
    writer.Begin(glossary::GlossaryInfo());
    writer.Add(row.entry);
    writer.Finish();
    EXPECT_EQ(ReadFile(dir.File("words.mdict.txt")), row.written);
  }
}

// MDict follows entry:// links; the glossary's links to words are
// bword:// (StarDict's form). Each becomes an entry:// link, whatever
// the link's text; nothing else changes.
TEST(MdictWriter, LinksToWordsBecomeEntryLinks) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"measured in <A href='bword://cgs'>erg </A>s-1",
       "measured in <A href='entry://cgs'>erg </A>s-1"},
      {"<a href=bword://contract>contractual obligation</a>",
       "<a href=entry://contract>contractual obligation</a>"},
      {"<a class=x HREF = \"BWORD://a b\">a b</a>, <a href=\"bword://c\">c</a>",
       "<a class=x HREF = \"entry://a b\">a b</a>, <a "
       "href=\"entry://c\">c</a>"},
      {"<a\thref=bword://x>x</a>", "<a\thref=entry://x>x</a>"},
      // Not a link to a word: as it was.
      {"<a href=\"http://x.org/bword://\">site</a>",
       "<a href=\"http://x.org/bword://\">site</a>"},
      {"<a name=bword://x>x</a>", "<a name=bword://x>x</a>"},
      {"<abbr title=bword://x>x</abbr>", "<abbr title=bword://x>x</abbr>"},
      {"text bword://x", "text bword://x"},
      {"<img src=\"bword://x\">", "<img src=\"bword://x\">"},
      {"<a href=bword://", "<a href=bword://"},  // no tag end
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in);
    TempDir dir;
    MdictWriter writer({dir.path(), "words"});
    writer.Begin(glossary::GlossaryInfo());
    writer.Add(MakeEntry("word", row.in));
    writer.Finish();
    EXPECT_EQ(ReadFile(dir.File("words.mdict.txt")),
              std::string("word\r\n") + row.out + "\r\n</>\r\n");
  }
}

// MdxBuilder takes the title and the description from files of their own:
// STEM.title.html and STEM.description.html.
TEST(MdictWriter, WritesTheTitleAndDescriptionFiles) {
  struct Row {
    const char* what;
    glossary::GlossaryInfo info;
    std::string title;
    std::string description;
  };
  glossary::GlossaryInfo full;
  full.title = "Political Economy";
  full.author = "A. <Author>";
  full.email = "a@example.org";
  full.copyright = "<a href=http://example.org/terms.html></a>";
  full.description = "The online edition\r\nof <b>the</b> glossary.";
  // The title's CR LF and tab become spaces and are trimmed, giving "Two lines". The description
  // ends in an invalid byte, which becomes U+FFFD.
  glossary::GlossaryInfo some;
  some.title = " Two\r\nlines\t";
  some.description = "\xD9\x82\xD8\xA7\xD9\x85\xD9\x88\xD8\xB3\xFF";
  // A trailing blank in the href value is trimmed from the shown address only. A link holding just
  // a blank counts as empty, so the address goes right after '>' and the blank stays. <a
  // name=n></a> has no href and stays as it was.
  glossary::GlossaryInfo links;
  links.copyright = "<A HREF='http://x.org/?a&amp;b '></A>";
  links.description =
      "<a class=c href=\"mailto:a@b\" > </a><a href=x>y</a>"
      "<a name=n></a>";
  const Row rows[] = {
      {"every field", full, "Political Economy",
       "Author: A. &lt;Author&gt;<br>\r\nE-mail: a@example.org<br>\r\n"
       "Copyright: <a href=http://example.org/terms.html>"
       "http://example.org/terms.html</a><br>\r\n"
       "<br>\r\nThe online edition<br>of <b>the</b> glossary.\r\n"},
      {"links that show nothing", links, "words",
       "Copyright: <A HREF='http://x.org/?a&amp;b '>http://x.org/?a&amp;b"
       "</A><br>\r\n<br>\r\n<a class=c href=\"mailto:a@b\" >mailto:a@b </a>"
       "<a href=x>y</a><a name=n></a>\r\n"},
      {"a description alone", some, "Two lines",
       "\xD9\x82\xD8\xA7\xD9\x85\xD9\x88\xD8\xB3\xEF\xBF\xBD\r\n"},
      {"none: the name", glossary::GlossaryInfo(), "words", ""},
  };
  // The free functions and the files the writer produces must give the same text for each row.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(MdictTitle(row.info, "words"), row.title);
    EXPECT_EQ(MdictDescription(row.info), row.description);
    TempDir dir;
    MdictWriter writer({dir.path(), "words"});
    writer.Begin(row.info);
    writer.Add(MakeEntry("word", "text"));
    writer.Finish();
    EXPECT_EQ(ReadFile(dir.File("words.title.html")), row.title);
    EXPECT_EQ(ReadFile(dir.File("words.description.html")), row.description);
  }
}

// The title and description files are outputs as the source text is: each
// replaces an earlier one, and where anything else stands the conversion
// is refused before anything is made.
TEST(MdictWriter, TitleAndDescriptionReplaceOnlyEarlierOnes) {
  // Earlier outputs stand at both names before the writer is made.
  TempDir dir;
  testing::WriteFile(dir.File("words.title.html"), "earlier");
  testing::WriteFile(dir.File("words.description.html"), "earlier");
  {
    glossary::GlossaryInfo info;
    info.description = "now";
    MdictWriter writer({dir.path(), "words"});
    writer.Begin(info);
    // No entry is added. The title falls back to the stem, and the description is the glossary's,
    // ending CR LF.
    writer.Finish();
  }
  EXPECT_EQ(ReadFile(dir.File("words.title.html")), "words");
  EXPECT_EQ(ReadFile(dir.File("words.description.html")), "now\r\n");

  // For each of the two paths, a folder or a symlink there must make the constructor refuse.
  for (const char* suffix : {".title.html", ".description.html"}) {
    for (const bool link : {false, true}) {
      SCOPED_TRACE(std::string(suffix) + (link ? " link" : " folder"));
      TempDir other;
      const std::string path = other.File(std::string("words") + suffix);
      if (link) {
        testing::WriteFile(other.File("precious"), "mine");
        std::filesystem::create_symlink(other.File("precious"), path);
      } else {
        std::filesystem::create_directory(path);
      }
      const std::vector<std::string> before = ListDir(other.path());
      // The listing compared before and after shows that the refusal comes before any temporary
      // output is created.
      EXPECT_THROW(MdictWriter({other.path(), "words"}), EOutputRefused);
      EXPECT_EQ(ListDir(other.path()), before);
      if (link) {
        // The symlink's target keeps its content, so nothing was written through the link.
        EXPECT_EQ(ReadFile(other.File("precious")), "mine");
      }
    }
  }
}

}  // namespace
}  // namespace glossmill
