// Whole runs over glossaries the test damages itself: cut short at every
// layer, bytes flipped, header fields wrong, garbage between blocks, block
// lengths past the end. Whatever the damage, a run ends in its summary, the
// not-found exit or a clear failure; its outputs are closed and hold every
// line written before; and nothing is written outside the input's folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/unpack_run.h"
#include "base/byte_stream.h"
#include "base/errors.h"
#include "base/text_output.h"
#include "blocks/block_codes.h"
#include "container/gzip_member.h"
#include "testing/glossary_builder.h"
#include "testing/test_util.h"
#include "testing/unpack/fake_view.h"

namespace glossmill {
namespace {

using testing::Lines;

using testing::AttachmentPayload;
using testing::BglFile;
using testing::Block;
using testing::EntryPayload;
using testing::FileExists;
using testing::GzipHeader;
using testing::GzipMember;
using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr uint8_t kMemberOffset = 0x40;
// Entries the undamaged glossary writes: all but its last block.
constexpr int kGoodEntries = 122;

// The blocks of the undamaged glossary: two short entries first (so that a
// small prefix of the data already has its start), an attached file, then
// entries long enough to spread the member over several inflate calls, and
// the last block, which ends the walk unhandled. No text holds CR or LF,
// so the dictionary text has exactly three lines per entry.
std::vector<std::string> GoodBlocks() {
  std::vector<std::string> blocks;
  blocks.push_back(Block(kCodeEntry01, EntryPayload("first", "one")));
  blocks.push_back(Block(kCodeEntry01, EntryPayload("second", "two")));
  blocks.push_back(
      Block(kCodeFile12, AttachmentPayload("pic.gif", std::string(300, 'p'))));
  for (int i = 0; i < 120; ++i) {
    const std::string term = "term" + std::to_string(i);
    std::string definition;
    for (int j = 0; j <= i % 7; ++j) {
      definition += "meaning " + std::to_string(i * 31 + j) + " of " + term;
      definition += j % 2 ? "; " : ", ";
    }
    blocks.push_back(Block(i % 3 ? kCodeEntry11 : kCodeEntry01,
                           EntryPayload(term, definition, {"alt" + term})));
  }
  blocks.push_back(Block(kCodeEntry01, EntryPayload("end", "end")));
  return blocks;
}

std::string Join(const std::vector<std::string>& blocks) {
  std::string data = "F";
  for (const std::string& block : blocks) data += block;
  return data;
}

std::string WithByte(std::string bytes, size_t index, uint8_t value) {
  bytes.at(index) = static_cast<char>(value);
  return bytes;
}

std::string Flipped(std::string bytes, size_t index) {
  bytes.at(index) = static_cast<char>(bytes.at(index) ^ 0xA5);
  return bytes;
}

enum class Ending {
  Summary,
  NotFound,
  SummaryOrNotFound,  // depends on what the damage leaves decodable
  Failure,            // the file itself cannot be used
};

struct DamageCase {
  std::string why;
  std::string file;
  Ending ending;
  const char* failure = "";  // what() of the failure
  int min_entries = 0;       // entries that must still be written
};

// The input lies in its own folder, with a sibling folder beside it, so
// that anything written outside the input's folder shows.
class DamagedGlossaryTest : public ::testing::Test {
 protected:
  DamagedGlossaryTest()
      : input_dir_(root_.File("in")),
        sibling_(root_.File("sibling")),
        input_(input_dir_ + "/words.bgl") {
    EXPECT_EQ(mkdir(input_dir_.c_str(), 0777), 0);
    EXPECT_EQ(mkdir(sibling_.c_str(), 0777), 0);
    WriteFile(sibling_ + "/keep.txt", "sibling content");
    // Every option on: every output is made and every decoding path runs.
    for (auto& [option, on] : view_template_.options) on = true;
  }

  // Runs over `file` and checks what every damaged run must leave.
  void RunAndCheck(const DamageCase& c, const std::string& full_text) {
    SCOPED_TRACE(c.why);
    WriteFile(input_, c.file);
    for (const std::string& name : ListDir(input_dir_)) {
      if (name != "words.bgl") {
        ASSERT_EQ(unlink((input_dir_ + "/" + name).c_str()), 0);
      }
    }
    const std::vector<std::string> root_before = ListDir(root_.path());
    const std::vector<std::string> sibling_before = ListDir(sibling_);

    FakeView view = view_template_;
    view.pick = input_;
    UnpackRun run(view);
    std::optional<RunOutcome> outcome;
    std::string failure;
    try {
      outcome = PerformUnpackRun(run);
    } catch (const std::exception& error) {
      failure = error.what();
    }

    switch (c.ending) {
      case Ending::Summary:
        EXPECT_EQ(outcome, RunOutcome::Summary) << failure;
        break;
      case Ending::NotFound:
        EXPECT_EQ(outcome, RunOutcome::NotFound) << failure;
        break;
      case Ending::SummaryOrNotFound:
        EXPECT_TRUE(outcome == RunOutcome::Summary ||
                    outcome == RunOutcome::NotFound)
            << failure;
        break;
      case Ending::Failure:
        EXPECT_FALSE(outcome.has_value());
        EXPECT_EQ(failure, c.failure);
        break;
    }
    if (outcome == RunOutcome::Summary) {
      EXPECT_EQ(view.log.back(), "Done...");
      EXPECT_EQ(view.messages, std::vector<std::string>{});
    } else if (outcome == RunOutcome::NotFound) {
      EXPECT_EQ(view.messages,
                std::vector<std::string>{"ReadPoint not found."});
    }

    // Nothing outside the input's folder, nothing hidden or odd in it.
    EXPECT_EQ(ListDir(root_.path()), root_before);
    EXPECT_EQ(ListDir(sibling_), sibling_before);
    EXPECT_EQ(ReadFile(sibling_ + "/keep.txt"), "sibling content");
    for (const std::string& name : ListDir(input_dir_)) {
      struct stat info;
      ASSERT_EQ(lstat((input_dir_ + "/" + name).c_str(), &info), 0);
      EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
      EXPECT_NE(name[0], '.') << name;
    }
    EXPECT_EQ(ReadFile(input_), c.file);

    // Outputs closed, buffers released.
    EXPECT_FALSE(run.DictionaryText.IsOpen());
    EXPECT_FALSE(run.BlockLog.IsOpen());
    EXPECT_EQ(run.BglData.Size(), 0);
    const std::string text_path = input_ + ".TXT";
    if (!outcome) {
      EXPECT_FALSE(FileExists(text_path));  // refused before any output
      return;
    }

    // Three lines per counted entry, each ending CR LF: the lines of every
    // entry written before the walk ended.
    const std::string text = ReadFile(text_path);
    EXPECT_EQ(Lines(text).size(),
              3u * static_cast<size_t>(run.DefinitionCount));
    EXPECT_GE(run.DefinitionCount, c.min_entries);
    // When the damage leaves a prefix of the good data, the text is a
    // prefix of the good text, whole entries only.
    const std::string good_data = Join(GoodBlocks());
    const std::string decoded = testing::DecodedMember(c.file);
    if (good_data.compare(0, decoded.size(), decoded) == 0) {
      EXPECT_TRUE(full_text.compare(0, text.size(), text) == 0)
          << "the text is not a prefix of the good one";
    }
    TextOutput probe;
    EXPECT_NO_THROW(probe.Open(text_path));
    EXPECT_NO_THROW(probe.Open(input_ + ".LOG"));
  }

  // The dictionary text of the undamaged glossary.
  std::string FullText(const std::string& file) {
    WriteFile(input_, file);
    FakeView view = view_template_;
    view.pick = input_;
    UnpackRun run(view);
    EXPECT_EQ(PerformUnpackRun(run), RunOutcome::Summary);
    EXPECT_EQ(run.DefinitionCount, kGoodEntries);
    return ReadFile(input_ + ".TXT");
  }

  TempDir root_;
  const std::string input_dir_;
  const std::string sibling_;
  const std::string input_;
  FakeView view_template_;
};

TEST_F(DamagedGlossaryTest, EveryDamageEndsCleanly) {
  const std::vector<std::string> blocks = GoodBlocks();
  const std::string data = Join(blocks);
  const std::string member = GzipMember(data);
  const std::string good = BglFile(member, kMemberOffset);
  const size_t deflate_start = kMemberOffset + 10;
  const size_t trailer_start = good.size() - 8;
  ASSERT_GT(trailer_start - deflate_start, 1000u);
  const std::string full_text = FullText(good);

  std::vector<DamageCase> cases;
  // Cut short in the BGL header: no member offset.
  for (size_t size : {0, 1, 5}) {
    cases.push_back({"file cut to " + std::to_string(size) + " bytes",
                     good.substr(0, size), Ending::Failure, kStreamReadError});
  }
  // Cut before the member starts: the offset points past the end, or at
  // the end (an empty member).
  cases.push_back({"file cut after the offset byte", good.substr(0, 6),
                   Ending::Failure, kStreamReadError});
  cases.push_back({"file cut right before the member",
                   good.substr(0, kMemberOffset), Ending::NotFound});
  // Cut in the member header.
  for (size_t cut : {1, 4, 9, 10}) {
    cases.push_back({"member header cut after " + std::to_string(cut),
                     good.substr(0, kMemberOffset + cut), Ending::NotFound});
  }
  // Cut in the deflate data: what was inflated before the cut is walked.
  for (int eighth = 1; eighth < 8; ++eighth) {
    const size_t cut =
        deflate_start + (trailer_start - deflate_start) * eighth / 8;
    cases.push_back({"deflate data cut at " + std::to_string(eighth) + "/8",
                     good.substr(0, cut), Ending::SummaryOrNotFound, "",
                     (eighth - 1) * 12});
  }
  cases.push_back({"deflate data cut one byte short",
                   good.substr(0, trailer_start - 1), Ending::Summary, "",
                   100});
  // Cut or damaged in the trailer: every byte is delivered.
  for (size_t left : {0, 1, 4, 7}) {
    cases.push_back({"trailer cut to " + std::to_string(left) + " bytes",
                     good.substr(0, trailer_start + left), Ending::Summary, "",
                     kGoodEntries});
  }
  cases.push_back({"trailer CRC wrong", Flipped(good, trailer_start),
                   Ending::Summary, "", kGoodEntries});
  cases.push_back({"trailer length wrong", Flipped(good, trailer_start + 4),
                   Ending::Summary, "", kGoodEntries});
  // Bytes flipped in the deflate data.
  for (int sixteenth : {0, 1, 5, 9, 13, 15}) {
    const size_t at =
        deflate_start + (trailer_start - deflate_start) * sixteenth / 16;
    cases.push_back(
        {"deflate byte flipped at " + std::to_string(sixteenth) + "/16",
         Flipped(good, at), Ending::SummaryOrNotFound});
  }
  // Wrong header fields.
  cases.push_back({"reserved flag bit", WithByte(good, kMemberOffset + 3, 0x20),
                   Ending::NotFound});
  cases.push_back({"FEXTRA without extra data",
                   WithByte(good, kMemberOffset + 3, 0x04),
                   Ending::SummaryOrNotFound});
  cases.push_back({"FNAME without a name",
                   WithByte(good, kMemberOffset + 3, 0x08),
                   Ending::SummaryOrNotFound});
  cases.push_back({"every optional field announced, none there",
                   WithByte(good, kMemberOffset + 3, 0x1E),
                   Ending::SummaryOrNotFound});
  cases.push_back({"wrong compression method",
                   WithByte(good, kMemberOffset + 2, 7), Ending::NotFound});
  cases.push_back(
      {"wrong magic", WithByte(good, kMemberOffset, 0x1E), Ending::NotFound});
  // Wrong member offset.
  cases.push_back({"member offset 0", WithByte(good, 5, 0), Ending::NotFound});
  cases.push_back({"member offset one early",
                   WithByte(good, 5, kMemberOffset - 1), Ending::NotFound});
  cases.push_back({"member offset one late",
                   WithByte(good, 5, kMemberOffset + 1), Ending::NotFound});
  cases.push_back({"member offset past the end",
                   WithByte(good.substr(0, 200), 5, 0xFF), Ending::Failure,
                   kStreamReadError});
  // Garbage between blocks: the walk resynchronises and goes on.
  {
    std::vector<std::string> garbled = blocks;
    garbled[10] += "\x03\x99\x46\x12\x00\x00\x7F";
    garbled[40] += std::string(300, '\xEE');
    garbled[80] += "\x02\x30\x11";  // codes whose lengths lead nowhere
    cases.push_back({"garbage between blocks",
                     BglFile(GzipMember(Join(garbled)), kMemberOffset),
                     Ending::Summary, "", 105});
  }
  // A block length that points past the end: the walk ends there, with
  // every entry before it written.
  {
    std::vector<std::string> long_block = blocks;
    long_block[60] = Block(kCodeEntry11, "x");
    long_block[60][1] = '\xFF';
    long_block[60][2] = '\xFF';
    cases.push_back({"block length past the end in the middle",
                     BglFile(GzipMember(Join(long_block)), kMemberOffset),
                     Ending::Summary, "", 55});
    std::vector<std::string> three_bytes = blocks;
    three_bytes[4] = std::string("\x22\xFF\xFF\xFF", 4);
    cases.push_back({"three-byte length past the end near the start",
                     BglFile(GzipMember(Join(three_bytes)), kMemberOffset),
                     Ending::Summary, "", 2});
  }
  // The same damages in a stored member, where they reach the blocks.
  {
    const std::string stored = BglFile(GzipMember(data, GzipHeader(), 0));
    for (int eighth = 1; eighth < 8; ++eighth) {
      cases.push_back({"stored member cut at " + std::to_string(eighth) + "/8",
                       stored.substr(0, stored.size() * eighth / 8),
                       Ending::SummaryOrNotFound, "", (eighth - 1) * 12});
    }
    for (int sixteenth = 1; sixteenth < 16; sixteenth += 2) {
      cases.push_back(
          {"stored byte flipped at " + std::to_string(sixteenth) + "/16",
           Flipped(stored, stored.size() * sixteenth / 16), Ending::Summary});
    }
  }

  for (const DamageCase& c : cases) RunAndCheck(c, full_text);
}

// An entry or attachment whose field is cut short by the end of its
// payload, in a whole run: the entry is written as three lines with the
// bytes that exist and counted, the attachment named from the bytes that
// exist, and no byte of an earlier entry or attachment stands in for the
// missing ones.
TEST_F(DamagedGlossaryTest, FieldsCutShortUseOnlyTheirOwnBytes) {
  const std::string s("\x00", 1);
  const struct {
    const char* field;
    uint8_t code;
    std::string payload;
    std::string headline;  // of the cut-short entry
    std::string definition;
    const char* file;  // the attachment written, or null
  } kCases[] = {
      {"term", kCodeEntry01,
       "\x0A"
       "ab",
       "ab", "", nullptr},
      {"definition length", kCodeEntry01, "\x01T\x01", "T", "", nullptr},
      {"definition", kCodeEntry11,
       "\x01T" + s +
           "\x0A"
           "abc",
       "T", "abc", nullptr},
      {"inside term length", kCodeEntry01, "\x01T" + s + "\x01\x18", "T",
       "\x18", nullptr},
      {"inside term", kCodeEntry01,
       "\x01T" + s +
           "\x02\x18\x05"
           "ab",
       "T | ab", "\x18", nullptr},
      {"outside term", kCodeEntry01,
       "\x01T" + s +
           "\x01"
           "d\x05"
           "ap",
       "T | ap | ", "d", nullptr},
      {"outside term with no bytes", kCodeEntry01,
       "\x01T" + s +
           "\x01"
           "d\xFF",
       "T |  | ", "d", nullptr},
      {"every field", kCodeEntry01, "", "", "", nullptr},
      {"attachment name length", kCodeFile12, "", "", "", nullptr},
      {"attachment name", kCodeFile02,
       "\x09"
       "cut",
       "", "", "cut"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.field);
    // Long bytes before the cut-short block, in an attachment's name and
    // content and in an entry's every field, that a missing byte could
    // repeat.
    const std::string blocks =
        Block(kCodeEntry01, EntryPayload("first", "one")) +
        Block(kCodeEntry01, EntryPayload("WWWW", "XXXX\x18\x02YY", {"ZZ"})) +
        Block(kCodeFile12, AttachmentPayload("earlier.bin", "CONTENTQQ")) +
        Block(c.code, c.payload) +
        Block(kCodeEntry01, EntryPayload("after", "two")) +
        Block(kCodeEntry01, EntryPayload("end", "end"));
    WriteFile(input_, testing::BglFileWithBlocks(blocks));
    for (const std::string& name : ListDir(input_dir_)) {
      if (name != "words.bgl") unlink((input_dir_ + "/" + name).c_str());
    }
    FakeView view = view_template_;
    view.pick = input_;
    UnpackRun run(view);
    ASSERT_EQ(PerformUnpackRun(run), RunOutcome::Summary);

    const std::vector<std::string> lines = Lines(ReadFile(input_ + ".TXT"));
    const bool entry = kEntryCodes.Contains(c.code);
    ASSERT_EQ(lines.size(), entry ? 12u : 9u);
    EXPECT_EQ(run.DefinitionCount, entry ? 4 : 3);
    EXPECT_EQ(run.AttachedFileCount, entry ? 1 : 2);
    // "first", "WWWW", the cut-short entry if any, then "after".
    EXPECT_EQ(lines[3], "WWWW | YY | ZZ | ");
    EXPECT_EQ(lines.end()[-3], "after");
    if (entry) {
      EXPECT_EQ(lines[6], c.headline);
      EXPECT_EQ(lines[7], c.definition);
      EXPECT_EQ(lines[8], "");
    }
    std::set<std::string> expected_files = {
        "earlier.bin",        "words.bgl",     "words.bgl.LOG",
        "words.bgl.MEMO.LOG", "words.bgl.TXT", "words.bgl.dat"};
    if (c.file != nullptr) {
      expected_files.insert(c.file);
      EXPECT_EQ(ReadFile(input_dir_ + "/" + c.file), "");
    }
    const std::vector<std::string> files = ListDir(input_dir_);
    EXPECT_EQ(std::set<std::string>(files.begin(), files.end()),
              expected_files);
  }
}

}  // namespace
}  // namespace glossmill
