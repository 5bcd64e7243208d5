// What every format does with what already stands where its outputs go:
// an earlier output is replaced, anything else of the user's is refused
// and left as it was, a name that cannot name an output is refused before
// anything is made, and a killed run's temporaries go with the next run
// of that output, nothing else. The writers are made through the
// factory, as every front end makes them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/glossary_builder.h"
#include "writers/dictionary_writer.h"
#include "writers/output_rule.h"
#include "writers/writer_factory.h"

namespace glossmill {
namespace {

namespace fs = std::filesystem;
using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Every entry under `root` (links not followed) with what it is: a
// file's bytes, a link's target, "folder", "fifo".
std::map<std::string, std::string> Snapshot(const std::string& root) {
  // Every entry is keyed by its path relative to `root`, so two snapshots of the same folder are
  // equal only when nothing was added, removed, retargeted or rewritten anywhere below it.
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root);
       it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    const std::string name = fs::relative(path, root).string();
    // symlink_status rather than status, so a link is recorded as a link and never read through; a
    // link to a folder is also not descended, since the iterator does not follow directory links
    // by default.
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_symlink(status)) {
      // The link's target text is kept, so pointing a link elsewhere changes the snapshot.
      tree[name] = "link to " + fs::read_symlink(path).string();
    } else if (fs::is_directory(status)) {
      tree[name] = "folder";
    } else if (fs::is_regular_file(status)) {
      // A file's whole content is stored behind the "file: " prefix, so any rewrite shows, and the
      // value is never empty even for an empty file.
      tree[name] = "file: " + ReadFile(path.string());
    } else {
      // FIFOs, sockets and devices all get this one value, whatever their kind.
      tree[name] = "not a regular file";
    }
  }
  return tree;
}

// Copies `raw_term` from `entry.term`, not from the moved-from parameter, so both fields hold the
// term.
glossary::Entry MakeEntry(std::string term, std::string definition) {
  glossary::Entry entry;
  entry.term = std::move(term);
  entry.raw_term = entry.term;
  entry.definition = std::move(definition);
  return entry;
}

// A whole conversion of a small glossary (an icon, one entry, one
// attached file "pic.bmp") with `format` to `place`: the main output's
// path, or the failure's text prefixed "refused: ".
std::string Convert(std::string_view format, const OutputPlace& place,
                    const std::string& definition = "a fruit") {
  // The whole run sits inside the try, so a refusal thrown by MakeWriter (a bad name) and one
  // thrown by Finish (something standing in the way) both come back as "refused: " text; only
  // std::runtime_error is caught, so anything else still fails the test.
  try {
    std::unique_ptr<DictionaryWriter> writer = MakeWriter(format, place);
    // MakeWriter returning null is taken as an unknown format.
    if (!writer) return "no format";
    glossary::GlossaryInfo info;
    info.title = "Words";
    // The length 8 is given explicitly because the bytes begin with NULs, which construction from
    // a bare C string would stop at.
    info.icons = {std::string("\0\0\1\0icon", 8)};
    writer->Begin(info);
    writer->Add(MakeEntry("apple", definition));
    // These bytes are what ReplacesAnEarlierOutput expects to find in the saved-files folder
    // afterwards.
    writer->AddResource({"pic.bmp", "BMDATA"});
    // Finish returns the main output's path, which the tests compare with the expected one.
    return writer->Finish();
  } catch (const std::runtime_error& failure) {
    return std::string("refused: ") + failure.what();
  }
}

// create_directories makes the missing parents as well and does not fail when the folder is
// already there.
void MakeFolder(const std::string& path) { fs::create_directories(path); }
void MakeLink(const std::string& target, const std::string& path) {
  // A fatal assertion in a void helper only returns from the helper, but it still marks the test
  // as failed, with the path in the message.
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}
void MakeFifo(const std::string& path) {
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
}

// What stands at the StarDict folder "words" before a conversion, and
// the path (under the output folder) the refusal must name; "" for an
// earlier output, which is replaced.
struct StardictPlaceCase {
  // Shown for the row by PrintTo.
  const char* what;
  // When true, a first conversion (definition "first") makes a real earlier output before `make`
  // runs.
  bool earlier_output;  // an earlier conversion's folder first
  // Runs after the earlier conversion, so it can add to or alter that output.
  std::function<void(const std::string& dir)> make;
  // Path relative to the output folder that the refusal must quote; "" means the row expects the
  // output to be replaced.
  const char* named;
};

// Without this overload gtest would print the row as raw bytes; with it the row's description is
// shown.
void PrintTo(const StardictPlaceCase& c, std::ostream* out) { *out << c.what; }

class StardictPlaceTest : public ::testing::TestWithParam<StardictPlaceCase> {};

TEST_P(StardictPlaceTest, RefusesAnythingButAnEarlierOutput) {
  const StardictPlaceCase& c = GetParam();
  TempDir dir;
  TempDir elsewhere;
  WriteFile(elsewhere.File("precious"), "keep me");
  // The first conversion must succeed and return the StarDict folder itself as its main output.
  if (c.earlier_output) {
    ASSERT_EQ(Convert("stardict", {dir.path(), "words"}, "first"),
              dir.File("words"));
  }
  c.make(dir.path());
  // Both folders are snapshotted only after `make`, so the comparison checks the second conversion
  // alone.
  const auto before = Snapshot(dir.path());
  const auto before_elsewhere = Snapshot(elsewhere.path());

  const std::string result =
      Convert("stardict", {dir.path(), "words"}, "second");

  // Checked in every row, whether the conversion replaced or refused.
  EXPECT_EQ(Snapshot(elsewhere.path()), before_elsewhere);
  // An empty `named` marks a row where replacement is expected.
  if (std::string(c.named).empty()) {
    EXPECT_EQ(result, dir.File("words"));
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"words"});
    // Exactly the five entries of a fresh output: files of an older layout (.syn, a bare .dict)
    // are gone, and no temporary is left beside them.
    EXPECT_EQ(ListDir(dir.File("words")),
              (std::vector<std::string>{"res", "words.dict.dz", "words.ico",
                                        "words.idx", "words.ifo"}));
    EXPECT_EQ(ListDir(dir.File("words/res")),
              std::vector<std::string>{"pic.bmp"});
    return;
  }
  // A refusal must start with the prefix Convert adds and quote the full offending path.
  EXPECT_EQ(result.rfind("refused: ", 0), 0u) << result;
  EXPECT_NE(result.find("\"" + dir.File(c.named) + "\""), std::string::npos)
      << result;
  // No temporary path is shown, and nothing changed or was left behind.
  EXPECT_EQ(result.find("/.words."), std::string::npos) << result;
  // An unchanged snapshot shows both that nothing was replaced and that no temporary was left
  // behind.
  EXPECT_EQ(Snapshot(dir.path()), before);
}

// Rows are named "row0", "row1" and so on by index, because the descriptions contain spaces and
// punctuation that gtest does not allow in test names.
INSTANTIATE_TEST_SUITE_P(
    Rows, StardictPlaceTest,
    ::testing::Values(
        StardictPlaceCase{"an earlier output", true, [](const std::string&) {},
                          ""},
        StardictPlaceCase{
            "an earlier output by an older conversion (.dict, .syn, "
            "no icon)",
            false,
            [](const std::string& dir) {
              // An older layout (.dict and .syn instead of .dict.dz, no icon) with no
              // earlier_output flag; the row still expects it to be replaced.
              MakeFolder(dir + "/words/res");
              WriteFile(dir + "/words/words.ifo", "old");
              WriteFile(dir + "/words/words.idx", "old");
              WriteFile(dir + "/words/words.syn", "old");
              WriteFile(dir + "/words/words.dict", "old");
              WriteFile(dir + "/words/res/pic.bmp", "old");
            },
            ""},
        StardictPlaceCase{"a user file in res/ of an earlier output", true,
                          [](const std::string& dir) {
                            // A regular file that is none of the output's own makes the refusal
                            // name that file, not the folder.
                            WriteFile(dir + "/words/res/notes.txt", "mine");
                          },
                          "words/res/notes.txt"},
        StardictPlaceCase{"a sub-folder in res/", true,
                          [](const std::string& dir) {
                            // The refusal names the sub-folder, not the file inside it.
                            MakeFolder(dir + "/words/res/mine");
                            WriteFile(dir + "/words/res/mine/a.txt", "mine");
                          },
                          "words/res/mine"},
        StardictPlaceCase{"a folder named words.dict", true,
                          [](const std::string& dir) {
                            // A folder under one of the output's file names is refused even though
                            // the name matches.
                            MakeFolder(dir + "/words/words.dict");
                            WriteFile(dir + "/words/words.dict/a", "mine");
                          },
                          "words/words.dict"},
        StardictPlaceCase{"a user file beside the dictionary's", true,
                          [](const std::string& dir) {
                            WriteFile(dir + "/words/notes.txt", "mine");
                          },
                          "words/notes.txt"},
        StardictPlaceCase{
            "an app's folder: words/res/values/strings.xml", false,
            [](const std::string& dir) {
              // The first entry that is not the output's own, res/values, is the one named.
              MakeFolder(dir + "/words/res/values");
              WriteFile(dir + "/words/res/values/strings.xml", "<resources/>");
            },
            "words/res/values"},
        StardictPlaceCase{"the glossary kept in words/res/", false,
                          [](const std::string& dir) {
                            // With no words.ifo the row expects the whole folder "words" to be
                            // named, unlike the rows where an earlier output exists and only the
                            // stray entry is named.
                            MakeFolder(dir + "/words/res");
                            WriteFile(dir + "/words/res/words.bgl", "BGL");
                          },
                          "words"},
        StardictPlaceCase{
            "an empty folder", false,
            [](const std::string& dir) { MakeFolder(dir + "/words"); },
            "words"},
        StardictPlaceCase{"a link to an earlier output elsewhere", false,
                          [](const std::string& dir) {
                            // The link's target looks like an earlier output, but the row expects
                            // the link "words" itself to be refused.
                            MakeFolder(dir + "/real/words/res");
                            WriteFile(dir + "/real/words/words.ifo", "old");
                            MakeLink(dir + "/real/words", dir + "/words");
                          },
                          "words"},
        StardictPlaceCase{"a link in res/", true,
                          [](const std::string& dir) {
                            ::unlink((dir + "/words/res/pic.bmp").c_str());
                            // The earlier pic.bmp is removed first, since symlink fails when the
                            // name already exists; the unlink's result is not checked.
                            MakeLink("/etc/passwd", dir + "/words/res/pic.bmp");
                          },
                          "words/res/pic.bmp"},
        StardictPlaceCase{
            "a FIFO under an output's name", true,
            [](const std::string& dir) { MakeFifo(dir + "/words/words.syn"); },
            "words/words.syn"},
        StardictPlaceCase{
            "a file named words", false,
            [](const std::string& dir) { WriteFile(dir + "/words", "mine"); },
            "words"}),
    [](const ::testing::TestParamInfo<StardictPlaceCase>& info) {
      // Index-based names; see the note on the instantiation.
      return "row" + std::to_string(info.index);
    });

// The formats writing a file (and a folder of saved files, an icon
// beside it).
struct FileFormat {
  // Format name as passed to MakeWriter.
  const char* name;
  // Appended to the stem for the main output.
  const char* suffix;
  // Appended to the stem for the saved-files folder; dsl differs from the others here.
  const char* files;  // the folder of saved files
};
constexpr FileFormat kFileFormats[] = {
    {"tab", ".tab", ".files"},
    {"jsonl", ".jsonl", ".files"},
    {"dsl", ".dsl", ".dsl.files"},
    {"mdict", ".mdict.txt", ".files"},
};

// Each case runs for each of the four file formats in a fresh TempDir, so the cases cannot affect
// one another.
TEST(FileOutputPlace, RefusesAnythingButRegularFilesAndTheirFolder) {
  struct Case {
    const char* what;
    // Makes what stands there, given the main output's and the saved-files
    // folder's paths; returns the path the refusal names.
    std::function<std::string(const std::string& dir, const std::string& out,
                              const std::string& files)>
        make;
  };
  const Case cases[] = {
      {"a folder at the output",
       [](const std::string&, const std::string& out, const std::string&) {
         MakeFolder(out);
         WriteFile(out + "/a", "mine");
         return out;
       }},
      {"a link at the output",
       [](const std::string& dir, const std::string& out, const std::string&) {
         // The target lies inside `dir`, so the snapshot also shows whether it was written through
         // the link.
         WriteFile(dir + "/precious", "keep me");
         MakeLink(dir + "/precious", out);
         return out;
       }},
      {"a FIFO at the output",
       [](const std::string&, const std::string& out, const std::string&) {
         MakeFifo(out);
         return out;
       }},
      {"a folder at the icon",
       [](const std::string& dir, const std::string&, const std::string&) {
         // The icon's name is "words.ico" for every format, not built from the format's suffix.
         MakeFolder(dir + "/words.ico");
         return dir + "/words.ico";
       }},
      {"a sub-folder in the saved-files folder",
       [](const std::string&, const std::string&, const std::string& files) {
         MakeFolder(files + "/mine");
         WriteFile(files + "/mine/a", "mine");
         return files + "/mine";
       }},
      {"a link in the saved-files folder",
       [](const std::string&, const std::string&, const std::string& files) {
         MakeFolder(files);
         // Even a name not among the glossary's resources is refused when it is a link;
         // ReplacesAnEarlierOutput keeps a regular file under such a name instead.
         MakeLink("/etc/passwd", files + "/other.bmp");
         return files + "/other.bmp";
       }},
      {"the saved-files folder is a link",
       [](const std::string& dir, const std::string&,
          const std::string& files) {
         MakeFolder(dir + "/real");
         // The saved-files folder itself is a link to an existing folder.
         MakeLink(dir + "/real", files);
         return files;
       }},
  };
  for (const FileFormat& format : kFileFormats) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(format.name) + ": " + c.what);
      TempDir dir;
      const std::string out = dir.File(std::string("words") + format.suffix);
      const std::string files = dir.File(std::string("words") + format.files);
      // `make` returns the full path that the refusal must quote.
      const std::string named = c.make(dir.path(), out, files);
      const auto before = Snapshot(dir.path());
      const std::string result = Convert(format.name, {dir.path(), "words"});
      EXPECT_EQ(result.rfind("refused: ", 0), 0u) << result;
      EXPECT_NE(result.find("\"" + named + "\""), std::string::npos) << result;
      // Nothing in `dir` may differ after a refusal, including the absence of temporaries.
      EXPECT_EQ(Snapshot(dir.path()), before);
    }
  }
}

// An earlier output (regular files) is replaced; what else stands in the
// saved-files folder stays, as saving merges into it.
TEST(FileOutputPlace, ReplacesAnEarlierOutput) {
  // Every file format replaces its earlier regular files and merges into the saved-files folder.
  for (const FileFormat& format : kFileFormats) {
    SCOPED_TRACE(format.name);
    TempDir dir;
    const std::string out = dir.File(std::string("words") + format.suffix);
    const std::string files = dir.File(std::string("words") + format.files);
    WriteFile(out, "earlier");
    WriteFile(dir.File("words.ico"), "earlier");
    MakeFolder(files);
    WriteFile(files + "/pic.bmp", "earlier");
    WriteFile(files + "/other.bmp", "kept");
    EXPECT_EQ(Convert(format.name, {dir.path(), "words"}), out);
    EXPECT_NE(ReadFile(out), "earlier");
    // The resource of the same name is overwritten with Convert's bytes, while other.bmp, which is
    // not among the resources, stays as it was.
    EXPECT_EQ(ReadFile(files + "/pic.bmp"), "BMDATA");
    EXPECT_EQ(ReadFile(files + "/other.bmp"), "kept");
    // The icon is rewritten from GlossaryInfo, compared with its explicit 8-byte length.
    EXPECT_EQ(ReadFile(dir.File("words.ico")), std::string("\0\0\1\0icon", 8));
  }
}

// A glossary named "...bgl" has the stem "..": its StarDict folder would
// be the folder above. Such names, and the others that name no file of
// their own, are refused by every format before anything is made.
TEST(OutputName, RefusedBeforeAnythingIsMade) {
  // Runs for every format the factory lists, not only the file formats above.
  for (const WriterFormat& format : WriterFormats()) {
    // "..", "." and "" name no file of their own, and "a/b" reaches into a sub-folder.
    for (const char* stem : {"..", ".", "", "a/b"}) {
      SCOPED_TRACE(std::string(format.name) + " \"" + stem + "\"");
      TempDir top;
      // The output folder sits two levels down and holds a "...bgl", a user file and an existing
      // "a", so a stem escaping upwards or into "a" would change the snapshot, which is taken of
      // `top`.
      const std::string dir = top.File("x/res");
      MakeFolder(dir + "/sub");
      WriteFile(dir + "/...bgl", "BGL");
      WriteFile(dir + "/notes.txt", "mine");
      MakeFolder(top.File("x/res/a"));
      const auto before = Snapshot(top.path());
      try {
        // The refusal has to come from MakeWriter itself, before Begin; reaching the next line
        // means it was not refused.
        MakeWriter(format.name, {dir, stem});
        ADD_FAILURE() << "not refused";
      } catch (const std::runtime_error& failure) {
        // The message must quote the stem, which for the empty stem means a pair of quotes with
        // nothing between.
        EXPECT_NE(
            std::string(failure.what()).find("\"" + std::string(stem) + "\""),
            std::string::npos)
            << failure.what();
      }
      EXPECT_EQ(Snapshot(top.path()), before);
    }
  }
}

// What a killed run leaves beside an output (".NAME.XXXXXX"), and whether
// the next complete run of that output removes it.
TEST(StaleTemporaries, OnlyCertainlyOursGo) {
  // `removed` is whether the next complete run of that output is expected to delete what `make`
  // left.
  struct Case {
    const char* what;
    const char* format;
    // Makes it in `dir`, returns its name.
    std::function<std::string(const std::string& dir)> make;
    bool removed;
  };
  // Mode 0600, the mode mkostemp gives a temporary file.
  const auto private_file = [](const std::string& path) {
    WriteFile(path, "half written");
    ::chmod(path.c_str(), 0600);
  };
  // Builds a 0700 StarDict folder holding only output files and nested temporaries, the shape a
  // killed run leaves.
  const auto stale_folder = [](const std::string& dir) {
    const std::string folder = dir + "/.words.Ab12Cd";
    MakeFolder(folder + "/res");
    ::chmod(folder.c_str(), 0700);
    WriteFile(folder + "/words.dict.dz", "half");
    WriteFile(folder + "/.words.idx.Xy12Zw", "half");
    WriteFile(folder + "/.glossmill-123-0.part", "icon");
    WriteFile(folder + "/res/.glossmill-123-1.part", "half");
    WriteFile(folder + "/res/pic.bmp", "BMDATA");
    return folder;
  };
  const Case cases[] = {
      {"a killed run's file", "tab",
       [&](const std::string& dir) {
         // Stem, format suffix, six characters from the mkstemp set and a private mode: the only
         // file case expected to go.
         private_file(dir + "/.words.tab.Ab12Cd");
         return ".words.tab.Ab12Cd";
       },
       true},
      {"a file that is not private", "tab",
       [](const std::string& dir) {
         // The same name but mode 0644, which the case expects to be kept.
         WriteFile(dir + "/.words.tab.Ab12Cd", "mine");
         ::chmod((dir + "/.words.tab.Ab12Cd").c_str(), 0644);
         return ".words.tab.Ab12Cd";
       },
       false},
      {"five characters, not six", "tab",
       [&](const std::string& dir) {
         // The suffix must be exactly six characters long.
         private_file(dir + "/.words.tab.Ab12C");
         return ".words.tab.Ab12C";
       },
       false},
      {"a character mkstemp does not choose", "tab",
       [&](const std::string& dir) {
         // A '-' in the suffix makes the name one that mkstemp would not produce.
         private_file(dir + "/.words.tab.Ab12-d");
         return ".words.tab.Ab12-d";
       },
       false},
      {"another output's", "tab",
       [&](const std::string& dir) {
         // Only temporaries of the output being written are considered, not those of another stem.
         private_file(dir + "/.other.tab.Ab12Cd");
         return ".other.tab.Ab12Cd";
       },
       false},
      {"a folder where a file's would be", "tab",
       [](const std::string& dir) {
         // A folder under a file output's temporary name is kept.
         MakeFolder(dir + "/.words.tab.Ab12Cd");
         ::chmod((dir + "/.words.tab.Ab12Cd").c_str(), 0700);
         return ".words.tab.Ab12Cd";
       },
       false},
      {"a link", "tab",
       [](const std::string& dir) {
         // A link is kept, and its target is never touched.
         MakeLink("/etc/passwd", dir + "/.words.tab.Ab12Cd");
         return ".words.tab.Ab12Cd";
       },
       false},
      {"a killed StarDict run's folder", "stardict", stale_folder, true},
      {"a killed StarDict run's folder with a user file", "stardict",
       [&](const std::string& dir) {
         // One user file makes the whole folder stay.
         const std::string folder = stale_folder(dir);
         WriteFile(folder + "/notes.txt", "mine");
         return ".words.Ab12Cd";
       },
       false},
      {"a killed StarDict run's folder with a sub-folder in res/", "stardict",
       [&](const std::string& dir) {
         // An empty sub-folder in res/ is enough to keep it.
         const std::string folder = stale_folder(dir);
         MakeFolder(folder + "/res/mine");
         return ".words.Ab12Cd";
       },
       false},
      {"a folder that is not private", "stardict",
       [&](const std::string& dir) {
         // The folder's mode alone decides here; its contents match the removed case.
         const std::string folder = stale_folder(dir);
         ::chmod(folder.c_str(), 0755);
         return ".words.Ab12Cd";
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string name = c.make(dir.path());
    const auto before = Snapshot(dir.path());
    const std::string result = Convert(c.format, {dir.path(), "words"});
    // Every case must convert successfully: the stale entries never cause a refusal.
    EXPECT_EQ(result.rfind("refused", 0), std::string::npos) << result;
    auto after = Snapshot(dir.path());
    // For a removed entry neither its name nor any path under it may remain, which covers a
    // folder's contents.
    if (c.removed) {
      EXPECT_EQ(after.count(name), 0u);
      // Nothing else of it left either.
      for (const auto& [path, what] : after) {
        EXPECT_NE(path.rfind(name, 0), 0u) << path;
      }
    } else {
      // It is there as it was.
      for (const auto& [path, what] : before) {
        // operator[] adds an empty value for a path that vanished, and no Snapshot value is empty,
        // so a missing entry fails this comparison.
        EXPECT_EQ(after[path], what) << path;
      }
    }
  }
}

// A temporary in use by a live run (locked) is not taken for a killed
// one's.
TEST(StaleTemporaries, ALiveRunsStay) {
  // The writer made here creates and locks its temporary on construction and stays open through
  // the second run.
  TempDir dir;
  std::unique_ptr<DictionaryWriter> live =
      MakeWriter("tab", {dir.path(), "words"});
  const std::vector<std::string> listing = ListDir(dir.path());
  // Before Begin the live run's temporary is the folder's only entry.
  ASSERT_EQ(listing.size(), 1u);
  ASSERT_EQ(listing[0].rfind(".words.tab.", 0), 0u);
  // This second run commits and clears stale temporaries, but must leave the locked one alone.
  EXPECT_EQ(Convert("tab", {dir.path(), "words"}), dir.File("words.tab"));
  // The live run's temporary stands beside the second run's outputs.
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{listing[0], "words.files", "words.ico",
                                      "words.tab"}));
  // The live run can still finish afterwards, replacing the regular file the second run put there.
  live->Begin({});
  EXPECT_EQ(live->Finish(), dir.File("words.tab"));
}

// The earlier output, once exchanged for the new one, goes entry by
// entry: what came to stand in it meanwhile stays, and so do the folders
// holding it.
TEST(RemoveEarlierOutput, RemovesOnlyAnEarlierOutputsFiles) {
  // RemoveEarlierOutput is called directly on a folder laid out like an earlier StarDict output
  // plus user entries.
  TempDir dir;
  const std::string old = dir.File(".words.Ab12Cd");
  MakeFolder(old + "/res/mine");
  WriteFile(old + "/words.ifo", "old");
  WriteFile(old + "/words.dict.dz", "old");
  WriteFile(old + "/res/pic.bmp", "old");
  WriteFile(old + "/res/mine/a.txt", "mine");
  WriteFile(old + "/notes.txt", "mine");
  // `files` lists the output's own files, `required` the one that marks it as an output, and
  // `saved_folder` the folder of saved resources.
  OutputShape shape;
  shape.kind = OutputShape::Kind::kDictionaryFolder;
  shape.files = {"words.ifo", "words.dict.dz"};
  shape.required = "words.ifo";
  shape.saved_folder = "res";
  // Returns false because user entries remain: only the listed files and the saved resource go,
  // while notes.txt, res/mine and the folders holding them stay.
  EXPECT_FALSE(RemoveEarlierOutput(old, shape));
  EXPECT_EQ(Snapshot(dir.path()),
            (std::map<std::string, std::string>{
                {".words.Ab12Cd", "folder"},
                {".words.Ab12Cd/notes.txt", "file: mine"},
                {".words.Ab12Cd/res", "folder"},
                {".words.Ab12Cd/res/mine", "folder"},
                {".words.Ab12Cd/res/mine/a.txt", "file: mine"}}));

  // Once the user's entries are gone by hand, a second call removes the rest.
  ASSERT_EQ(::unlink((old + "/notes.txt").c_str()), 0);
  ASSERT_EQ(::unlink((old + "/res/mine/a.txt").c_str()), 0);
  ASSERT_EQ(::rmdir((old + "/res/mine").c_str()), 0);
  // True once the folder itself could be removed.
  EXPECT_TRUE(RemoveEarlierOutput(old, shape));
  // Nothing is left in `dir`, not even the emptied res/.
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace glossmill
