// Each index format lists a term once per entry: the headword, then every
// alternate that is neither the headword nor an earlier alternate. JSON
// Lines keeps the alternates as stored.
#include "glossary/index_terms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/glossary_builder.h"
#include "writers/stardict_test_util.h"
#include "writers/writer_factory.h"

namespace glossmill {
namespace {

using Terms = std::vector<std::string>;

struct TermsRow {
  std::string headword;
  Terms alternates;  // as stored
  Terms listed;      // the headword, then each alternate once
};

const TermsRow kRows[] = {
    {"become",
     {"became", "become", "becoming", "becomes", "became"},
     {"become", "became", "becoming", "becomes"}},
    {"AS", {"AS", "AS"}, {"AS"}},
    {"run", {"ran", "runs"}, {"run", "ran", "runs"}},
    {"Case", {"case", "CASE", "case"}, {"Case", "case", "CASE"}},
    {"x", {}, {"x"}},
};

glossary::Entry EntryOf(const TermsRow& row) {
  glossary::Entry entry;
  entry.term = row.headword;
  entry.raw_term = row.headword;
  entry.alternates = row.alternates;
  entry.definition = "meaning";
  entry.block_type = 1;
  return entry;
}

TEST(IndexAlternates, ListsEachAlternateOnceWithoutTheHeadword) {
  for (const TermsRow& row : kRows) {
    const glossary::Entry entry = EntryOf(row);
    std::vector<const std::string*> alternates = {&row.headword};  // replaced
    glossary::IndexAlternates(entry, alternates);
    Terms listed = {entry.term};
    for (const std::string* alternate : alternates) listed.push_back(*alternate);
    EXPECT_EQ(listed, row.listed) << row.headword;
  }
}

// Splits `text` at `separator`; the piece after the last one is left out
// when empty.
Terms Split(const std::string& text, const std::string& separator) {
  Terms pieces;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::string::npos;
       start = end + separator.size()) {
    pieces.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

// UTF-16LE of ASCII text (after the byte-order mark) back to ASCII.
std::string AsciiOfUtf16(const std::string& bytes) {
  std::string out;
  for (size_t at = 2; at + 1 < bytes.size(); at += 2) out += bytes[at];
  return out;
}

// The terms `format`'s output of the one entry `row` lists, in the order
// they stand (StarDict's sorted, as its index is).
Terms ListedTerms(const std::string& format, const TermsRow& row) {
  testing::TempDir dir;
  const std::unique_ptr<DictionaryWriter> writer =
      MakeWriter(format, OutputPlace{dir.path(), "words"});
  writer->Begin(glossary::GlossaryInfo());
  writer->Add(EntryOf(row));
  const std::string path = writer->Finish();
  Terms terms;
  if (format == "tab") {
    const std::string line = testing::ReadFile(path);
    terms = Split(line.substr(0, line.find('\t')), "|");
  } else if (format == "stardict") {
    const testing::StardictDictionary dict =
        testing::ReadStardict(path, "words");
    for (const auto& word : dict.words) terms.push_back(word.key);
    for (const auto& synonym : dict.synonyms) terms.push_back(synonym.key);
  } else if (format == "dsl") {
    // The card's headword lines: those before its first body line.
    for (const std::string& line :
         Split(AsciiOfUtf16(testing::ReadFile(path)), "\r\n")) {
      if (line.empty() || line[0] == '#') continue;
      if (line[0] == '\t') break;
      terms.push_back(line);
    }
  } else if (format == "mdict") {
    // The first line of each record: the entry's, then its links'.
    for (const std::string& record :
         Split(testing::ReadFile(path), "</>\r\n")) {
      terms.push_back(record.substr(0, record.find("\r\n")));
    }
  }
  return terms;
}

TEST(IndexTerms, EachFormatListsATermOncePerEntry) {
  for (const char* format : {"tab", "stardict", "dsl", "mdict"}) {
    for (const TermsRow& row : kRows) {
      SCOPED_TRACE(std::string(format) + ": " + row.headword);
      Terms expected = row.listed;
      if (std::string(format) == "stardict") {
        std::sort(expected.begin() + 1, expected.end());
        Terms listed = ListedTerms(format, row);
        std::sort(listed.begin() + 1, listed.end());
        EXPECT_EQ(listed, expected);
      } else {
        EXPECT_EQ(ListedTerms(format, row), expected);
      }
    }
  }
}

TEST(IndexTerms, JsonLinesKeepsTheAlternatesAsStored) {
  testing::TempDir dir;
  const std::unique_ptr<DictionaryWriter> writer =
      MakeWriter("jsonl", OutputPlace{dir.path(), "words"});
  writer->Begin(glossary::GlossaryInfo());
  writer->Add(EntryOf(kRows[1]));
  const std::string text = testing::ReadFile(writer->Finish());
  EXPECT_NE(text.find("{\"term\": \"AS\", \"alternates\": [\"AS\", \"AS\"]"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace glossmill
