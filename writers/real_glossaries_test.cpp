// Whole runs over the real glossaries (GLOSSMILL_CORPUS_DIR): each is read
// and written as StarDict, DSL and MDict source, and the outputs are read
// back: StarDict by stardict-verify, sdcv, gzip and dictzip (each skipped
// when not installed) and by this test's own reading of the files; DSL and
// MDict by this test against the entries the reader yields.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "glossary/glossary_reader.h"
#include "testing/glossary_builder.h"
#include "testing/program_runner.h"
#include "writers/dsl_markup.h"
#include "writers/dsl_writer.h"
#include "writers/mdict_writer.h"
#include "writers/stardict_order.h"
#include "writers/stardict_test_util.h"
#include "writers/stardict_writer.h"

namespace glossmill {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::RunProgram;
using testing::TempDir;

const char* const kGlossaries[] = {
    "ar-en-large",         "en-ar-concise",
    "en-ar-glossary",      "en-ar-glossary2-smallcodes",
    "en-ar-medicine-crc0", "en-currency-tiny",
    "en-fa-aviation",      "en-political-economy",
    "en-solar-physics",    "fr-ar-v2",
    "ms-en-flavours-icon",
};

// What the reader yields of a glossary, as the writers see it.
struct Read {
  uint64_t entries = 0;
  uint64_t resources = 0;
  uint64_t icons = 0;
  std::vector<std::string> terms;  // every entry's term, in order
  std::vector<std::vector<std::string>> alternates;
};

// Reads `path` into `writer` and returns what was read.
Read Convert(const std::string& path, DictionaryWriter& writer) {
  glossary::GlossaryReader reader(path, {});
  Read read;
  read.icons = reader.Info().icons.size();
  writer.Begin(reader.Info());
  reader.ForEach(
      [&](const glossary::Entry& entry) {
        ++read.entries;
        read.terms.push_back(entry.term);
        read.alternates.push_back(entry.alternates);
        writer.Add(entry);
      },
      [&](const glossary::Resource& resource) {
        ++read.resources;
        writer.AddResource(resource);
      });
  writer.Finish();
  return read;
}

class RealGlossaryTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::string corpus = testing::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus (GLOSSMILL_CORPUS_DIR)";
    path_ = corpus + "/" + GetParam() + ".bgl";
    ASSERT_TRUE(FileExists(path_)) << path_;
  }

  std::string path_;
};

// Looks `words` up with sdcv, in batches given as arguments; returns the
// words it found no entry for.
std::vector<std::string> NotFoundBySdcv(const std::string& data_dir,
                                        const std::string& home,
                                        std::vector<std::string> words) {
  // Words that look like options go in batches of their own after "--";
  // sdcv then takes the "--" for a word too, and answers it first.
  std::stable_partition(words.begin(), words.end(),
                        [](const std::string& w) { return w[0] != '-'; });
  std::vector<std::string> missing;
  constexpr size_t kBatch = 4000;
  for (size_t from = 0; from < words.size();) {
    const bool dashed = words[from][0] == '-';
    size_t to = from;
    while (to < words.size() && to - from < kBatch &&
           (words[to][0] == '-') == dashed) {
      ++to;
    }
    std::vector<std::string> argv = {"sdcv", "-n", "-x",         "-e",    "-j",
                                     "-0",   "-1", "--data-dir", data_dir};
    if (dashed) argv.push_back("--");
    argv.insert(argv.end(), words.begin() + from, words.begin() + to);
    const testing::ProgramResult result =
        RunProgram(argv, {"HOME=" + home, "LC_ALL=C.UTF-8"});
    EXPECT_EQ(result.status, 0);
    // One JSON array per word: "[]" when nothing was found, else the
    // entries with their definitions.
    size_t start = 0;
    if (dashed) {
      start = result.output.find('\n') + 1;
      EXPECT_EQ(result.output.substr(0, start), "[]\n");
    }
    size_t index = from;
    for (size_t end;
         (end = result.output.find('\n', start)) != std::string::npos &&
         index < to;
         start = end + 1, ++index) {
      const std::string_view line(result.output.data() + start, end - start);
      if (line == "[]" || line.find("\"definition\":") == std::string::npos) {
        missing.push_back(words[index]);
      }
    }
    EXPECT_EQ(index, to) << "sdcv answered fewer words than asked";
    from = to;
  }
  return missing;
}

TEST_P(RealGlossaryTest, StardictIsReadByStardictPrograms) {
  TempDir dir;
  const std::string dic = dir.File("data/dic");
  ASSERT_EQ(RunProgram({"mkdir", "-p", dic, dir.File("home")}).status, 0);
  const std::string stem = GetParam();
  StardictWriter writer({dic, stem});
  const Read read = Convert(path_, writer);
  const StardictCounts& counts = writer.Counts();
  const std::string folder = dic + "/" + stem;
  const testing::StardictDictionary dict = testing::ReadStardict(folder, stem);

  // Every entry with a headword is a word of the index; none is lost.
  EXPECT_EQ(counts.words + counts.skipped_entries, read.entries);
  EXPECT_EQ(dict.words.size(), counts.words);
  EXPECT_EQ(dict.ifo.at("wordcount"), std::to_string(dict.words.size()));
  EXPECT_EQ(dict.ifo.at("idxfilesize"), std::to_string(dict.idx_size));
  EXPECT_EQ(dict.ifo.at("sametypesequence"), "h");
  if (!dict.synonyms.empty()) {
    EXPECT_EQ(dict.ifo.at("synwordcount"),
              std::to_string(dict.synonyms.size()));
  }
  EXPECT_EQ(counts.resources, read.resources);
  EXPECT_EQ(FileExists(folder + "/" + stem + ".ico"), read.icons > 0);

  // Keys as StarDict wants them, in its order.
  for (const auto& word : dict.words) {
    EXPECT_FALSE(word.key.empty());
    EXPECT_LT(word.key.size(), 256u) << word.key;
    EXPECT_EQ(word.key.find_first_of("\r\n"), std::string::npos) << word.key;
    EXPECT_TRUE(IsValidUtf8(word.key)) << word.key;
    EXPECT_NE(word.key.front(), ' ');
    EXPECT_NE(word.key.back(), ' ');
    EXPECT_GT(word.size, 0u) << word.key;
  }
  EXPECT_TRUE(std::is_sorted(
      dict.words.begin(), dict.words.end(),
      [](const auto& a, const auto& b) { return StardictLess(a.key, b.key); }));
  EXPECT_TRUE(std::is_sorted(
      dict.synonyms.begin(), dict.synonyms.end(),
      [](const auto& a, const auto& b) { return StardictLess(a.key, b.key); }));
  for (const auto& synonym : dict.synonyms) {
    ASSERT_LT(synonym.word, dict.words.size());
    EXPECT_NE(synonym.key, dict.words[synonym.word].key);
  }

  if (testing::HasProgram("gzip")) {
    EXPECT_EQ(
        RunProgram({"gzip", "-t", folder + "/" + stem + ".dict.dz"}).status, 0);
  }
  if (testing::HasProgram("dictzip")) {
    const std::string dz = folder + "/" + stem + ".dict.dz";
    EXPECT_EQ(RunProgram({"dictzip", "-t", dz}).status, 0);
    // Within 5 % of what Debian's dictzip makes of the same data.
    TempDir theirs;
    testing::WriteFile(theirs.File(stem + ".dict"),
                       testing::GunzipFile(ReadFile(dz)));
    ASSERT_EQ(RunProgram({"dictzip", theirs.File(stem + ".dict")}).status, 0);
    const double ours = static_cast<double>(ReadFile(dz).size());
    const double theirs_size =
        static_cast<double>(ReadFile(theirs.File(stem + ".dict.dz")).size());
    EXPECT_LE(ours, theirs_size * 1.05) << ours << " vs " << theirs_size;
  }
  const std::string verify = testing::StardictVerifyPath();
  if (!verify.empty()) {
    const testing::ProgramResult verified =
        RunProgram({verify, folder + "/" + stem + ".ifo"}, {}, true);
    EXPECT_EQ(verified.status, 0) << verified.output;
    EXPECT_NE(verified.output.find("Verification result: OK"),
              std::string::npos)
        << verified.output;
  }
  if (!testing::HasProgram("sdcv")) GTEST_SKIP() << "sdcv not installed";
  // Every headword, and a sample of the alternates (every 25th).
  std::set<std::string> seen;
  std::vector<std::string> words;
  for (const auto& word : dict.words) {
    if (seen.insert(word.key).second) words.push_back(word.key);
  }
  for (size_t i = 0; i < dict.synonyms.size(); i += 25) {
    if (seen.insert(dict.synonyms[i].key).second) {
      words.push_back(dict.synonyms[i].key);
    }
  }
  const std::vector<std::string> missing =
      NotFoundBySdcv(dir.File("data"), dir.File("home"), words);
  EXPECT_TRUE(missing.empty())
      << missing.size() << " of " << words.size()
      << " words not found by sdcv, e.g. \"" << missing.front() << "\"";
}

// The DSL file (UTF-16 with BOM) in UTF-8, converted by iconv(1).
std::string DslAsUtf8(const std::string& path, const std::string& dir) {
  const std::string out = dir + "/as-utf8.txt";
  const testing::ProgramResult result = RunProgram(
      {"iconv", "-f", "UTF-16", "-t", "UTF-8", "-o", out, path}, {}, true);
  EXPECT_EQ(result.status, 0) << result.output;
  return ReadFile(out);
}

TEST_P(RealGlossaryTest, DslHasOneCardPerHeadword) {
  if (!testing::HasProgram("iconv")) GTEST_SKIP() << "iconv not installed";
  TempDir dir;
  const std::string stem = GetParam();
  DslWriter writer({dir.path(), stem});
  const Read read = Convert(path_, writer);
  const std::string text = DslAsUtf8(dir.File(stem + ".dsl"), dir.path());
  ASSERT_EQ(text.rfind("#NAME \"", 0), 0u);

  // Cards: headword lines at column 1, then body lines indented.
  std::vector<std::string> headwords;  // the first line of every card
  std::set<std::string> lines;         // every headword line
  uint64_t body_lines = 0;
  bool in_header = true;
  bool card_open = false;
  bool has_body = false;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    const std::string line = text.substr(start, end - start);
    if (in_header && line.rfind('#', 0) == 0) continue;
    in_header = false;
    if (line.empty()) {
      if (card_open) {
        EXPECT_TRUE(has_body) << headwords.back();
      }
      card_open = false;
      continue;
    }
    if (line[0] == '\t') {
      ASSERT_TRUE(card_open) << "body line outside a card: " << line;
      has_body = true;
      ++body_lines;
      continue;
    }
    if (!card_open || has_body) {
      EXPECT_FALSE(card_open && has_body) << "no blank line before " << line;
      headwords.push_back(line);
      card_open = true;
      has_body = false;
    }
    EXPECT_TRUE(lines.insert(line).second)
        << "headword line in two cards: " << line;
  }
  EXPECT_EQ(start, text.size()) << "text after the last line break";

  std::set<std::string> distinct;
  for (const std::string& term : read.terms) {
    const std::string headword =
        DslHeadword(ValidUtf8(term, Utf8Repair::kReplaceByte));
    if (!headword.empty()) distinct.insert(headword);
  }
  EXPECT_EQ(writer.Cards(), headwords.size());
  EXPECT_EQ(headwords.size() + writer.MergedEntries() + writer.SkippedEntries(),
            read.entries);
  // Every headword of the glossary heads a card (stand-ins aside).
  std::set<std::string> card_headwords(headwords.begin(), headwords.end());
  for (const std::string& headword : distinct) {
    EXPECT_EQ(card_headwords.count(headword), 1u) << headword;
  }
  EXPECT_GE(body_lines, headwords.size());
}

TEST_P(RealGlossaryTest, MdictHasEveryEntryAndLink) {
  TempDir dir;
  const std::string stem = GetParam();
  MdictWriter writer({dir.path(), stem});
  const Read read = Convert(path_, writer);
  const std::string text = ReadFile(dir.File(stem + ".mdict.txt"));
  EXPECT_EQ(writer.EntriesWritten() + writer.SkippedEntries(), read.entries);

  // Records of three lines: word, definition or link, "</>".
  uint64_t entries = 0;
  uint64_t links = 0;
  std::vector<std::string> record;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    record.push_back(text.substr(start, end - start));
    if (record.size() < 3) continue;
    EXPECT_EQ(record[2], "</>") << record[0];
    EXPECT_FALSE(record[0].empty());
    EXPECT_FALSE(record[1].empty()) << record[0];
    EXPECT_EQ(record[0].find('\n'), std::string::npos);
    EXPECT_EQ(record[1].find('\n'), std::string::npos);
    if (record[1].rfind("@@@LINK=", 0) == 0) {
      ++links;
    } else {
      ++entries;
    }
    record.clear();
  }
  EXPECT_EQ(start, text.size());
  EXPECT_TRUE(record.empty());
  EXPECT_EQ(entries, writer.EntriesWritten());
  EXPECT_EQ(links, writer.LinksWritten());
  EXPECT_TRUE(IsValidUtf8(text));
}

INSTANTIATE_TEST_SUITE_P(Corpus, RealGlossaryTest,
                         ::testing::ValuesIn(kGlossaries),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace glossmill
