#include "testing/damaged_glossaries.h"

#include "testing/glossary_builder.h"

namespace glossmill {
namespace testing {
namespace {

// The 10-byte gzip header with FLG 0.
const std::string kGzipHeader("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);

std::string Entry(const std::string& term,
                  const std::vector<std::string>& alternates = {}) {
  return TypedBlock(1, EntryPayload(term, "about " + term, alternates));
}

// A gzip member whose deflate data hold `data` (at most 65,535 bytes) in a
// stored block, then a block of the reserved type 11: zlib hands out all
// of `data`, in the call that then fails with a data error.
std::string MemberDamagedAfter(const std::string& data) {
  const size_t length = data.size();
  std::string deflate(1, '\x00');  // BFINAL 0, BTYPE 00: stored
  deflate.push_back(static_cast<char>(length));
  deflate.push_back(static_cast<char>(length >> 8));
  deflate.push_back(static_cast<char>(~length));
  deflate.push_back(static_cast<char>(~length >> 8));
  deflate += data;
  deflate.push_back('\x07');  // BFINAL 1, BTYPE 11: reserved
  return kGzipHeader + deflate + std::string(24, '\0');
}

std::string File(const std::string& blocks) {
  return BglFileOfVersion(GzipMember(blocks), 1, 0x40);
}

}  // namespace

std::vector<DamagedGlossary> DamagedGlossaries() {
  std::vector<DamagedGlossary> cases;
  const std::string three = MetadataBlock(0x02, "\x03");  // entries stated

  // Damage in the deflate data after the second entry, within the output
  // of the first inflate call: the bytes before it are all kept.
  const std::string head = three + InfoBlock(0x01, "Damaged") + Entry("one") +
                           Entry("two", {"deux"});
  const std::string rest = Entry("three") + TypedBlock(4, "");
  cases.push_back(
      {"deflate-damage-after-two-entries",
       BglFileOfVersion(MemberDamagedAfter(head + rest.substr(0, 3)), 1, 0x40),
       {"one", "two"},
       {"the compressed data are damaged (data error); read the first " +
            std::to_string(head.size() + 3) + " bytes",
        "the block at byte " + std::to_string(head.size()) +
            " of the decompressed data runs past their end; nothing after "
            "it was read",
        "2 entries were found where the glossary states 3; the rest could "
        "not be read"},
       true});

  // Entries after an end block (and its type-5 block) are read.
  cases.push_back({"entries-after-an-end-block",
                   File(MetadataBlock(0x02, "\x04") + Entry("a") + Entry("b") +
                        TypedBlock(4, "") + TypedBlock(5, "") + Entry("c") +
                        Entry("d") + TypedBlock(4, "")),
                   {"a", "b", "c", "d"},
                   {}});

  // The length of the first entry's block changed so that it ends before
  // its last alternate, whose length byte, 0x44 (68), the walk then meets
  // as an end block; the 68 bytes after it ("F", an empty block of type 6
  // each) read as blocks, and the entries after them are still found.
  const std::string first = EntryPayload("a", "about a", {"q"});
  cases.push_back(
      {"end-block-inside-an-entry",
       File(three + TypedBlock(1, first) + "\x44" + std::string(68, 'F') +
            Entry("b") + Entry("c") + TypedBlock(4, "")),
       {"a", "b", "c"},
       {}});

  // Fewer entries than the glossary states (info 0x0C): lost to damage.
  cases.push_back(
      {"fewer-entries-than-stated",
       File(InfoBlock(0x0C, BigEndian(5, 4)) + Entry("a") + Entry("b") +
            Entry("c") + TypedBlock(4, "")),
       {"a", "b", "c"},
       {"3 entries were found where the glossary states 5; the rest could "
        "not be read"}});

  // The member cut inside its gzip header: the data end early.
  cases.push_back({"member-cut-in-its-header",
                   BglFileOfVersion(kGzipHeader.substr(0, 7), 1, 0x40),
                   {},
                   {"the compressed data end early; read the first 0 bytes"},
                   true});

  // Empty alternates, in both layouts: skipped, counted once.
  cases.push_back(
      {"empty-alternates",
       File(Entry("a", {"", "x", ""}) +
            TypedBlock(
                11, WideEntryPayload("b", "about b", {"", "", "", "y", ""})) +
            TypedBlock(4, "")),
       {"a", "b"},
       {"6 empty alternates were skipped"}});
  return cases;
}

std::string SignatureWithoutMember() {
  return BglFileOfVersion("PK\x03\x04 a zip archive, not a gzip member", 1,
                          0x40);
}

}  // namespace testing
}  // namespace glossmill
