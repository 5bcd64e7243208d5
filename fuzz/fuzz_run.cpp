/*
 * Drives one headless unpack run over a fuzz input and checks what the run leaves behind.
 * RunFuzzInput writes the input file into the process's FuzzDirectory and hands a FuzzView to an
 * UnpackRun as the run's screen. After the run it compares the view's labels, messages and last
 * log line with the files beside the input. The directory is made once per process on first Get
 * and is emptied after each input that gets past the load, so each run starts with only its own
 * input file.
 */
#include "fuzz/fuzz_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/run_state.h"
#include "app/unpack_run.h"
#include "base/byte_stream.h"
#include "base/errors.h"
#include "base/hex_text.h"
#include "base/text_output.h"
#include "fuzz/fuzz_check.h"

namespace glossmill {
namespace fuzz {
namespace {

// An UnpackView that keeps no more than the checks need. The on-screen log
// is kept as the text SaveLogText writes, up to a bound: a glossary of
// nothing but invalid bytes logs one line per byte, and the fuzzer must
// not spend its memory on that. Lines past the bound are counted only.
class FuzzView : public UnpackView {
 public:
  // At most 4 << 20 = 4194304 bytes of log text.
  static constexpr size_t kLogBound = size_t{4} << 20;

  FuzzView(std::string input, uint8_t option_bits) : input_(std::move(input)) {
    for (size_t i = 0; i < std::size(kFuzzOptions); ++i) {
      // Bit i of the first input byte switches the i-th option of kFuzzOptions, so 0x05 turns on
      // the outside extra terms and SaveZip. Each of those options is used as an index into the
      // six slots, so its value must be below 6.
      options_[static_cast<size_t>(kFuzzOptions[i])] = (option_bits >> i) & 1;
    }
  }

  // Always returns the written input, so a run never sees the file picker cancelled.
  std::optional<std::string> PickInputFile() override { return input_; }
  void ClearLog() override {
    log_.clear();
    last_line_.clear();
    lines_ = 0;
  }
  void AddLogLine(std::string_view text) override {
    ++lines_;
    last_line_.assign(text);
    // The 2 is the CRLF appended after the text. Each line is tested on its own, so a short line
    // can still be kept after a longer one was dropped. Every line, kept or not, is counted and
    // becomes LastLine.
    if (log_.size() + text.size() + 2 <= kLogBound) {
      log_.append(text);
      log_.append("\r\n");
    }
  }
  void SetLabelNumber(Label label, int32_t number) override {
    labels_[static_cast<size_t>(label)] = number;
  }
  void SetProgressMax(int32_t max) override { progress_max_ = max; }
  void SetProgressPosition(int32_t position) override {
    // A look-ahead failure near the end may move the walk a byte or two
    // past the end, and the bar shows that clamped; never below 0.
    Check(position >= 0, "negative progress position");
  }
  void ShowModalMessage(std::string_view text) override {
    messages_.emplace_back(text);
  }
  void PumpEvents() override {}
  bool IsOptionOn(Option option) override {
    return options_[static_cast<size_t>(option)];
  }
  void SaveLogText(const std::string& path) override {
    // Writes only the kept, bounded log, so a saved log can hold fewer lines than were counted.
    SaveBytesToFile(path, log_.data(), log_.size());
  }

  bool IsOn(Option option) const {
    return options_[static_cast<size_t>(option)];
  }
  const std::string& LastLine() const { return last_line_; }
  int32_t LabelNumber(Label label) const {
    return labels_[static_cast<size_t>(label)];
  }
  int32_t ProgressMax() const { return progress_max_; }
  const std::vector<std::string>& Messages() const { return messages_; }

 private:
  std::string input_;
  std::array<bool, 6> options_{};
  std::string log_;
  std::string last_line_;
  size_t lines_ = 0;
  std::array<int32_t, 4> labels_{};
  // Starts at -1 while the labels start at 0, so a run that sets neither Label3 nor the range
  // fails the Label3 comparison.
  int32_t progress_max_ = -1;
  std::vector<std::string> messages_;
};

// A zero-size stream gives an empty string without reading Data(); otherwise the bytes are copied
// into a string.
std::string ReadWhole(const std::string& path) {
  ByteStream stream;
  stream.LoadFromFile(path);
  return stream.Size() == 0
             ? std::string()
             : std::string(reinterpret_cast<const char*>(stream.Data()),
                           static_cast<size_t>(stream.Size()));
}

bool Exists(const std::string& path) {
  struct stat info;
  // lstat does not follow links, so a dangling symbolic link still counts as present.
  return lstat(path.c_str(), &info) == 0;
}

void CheckDictionaryText(const std::string& path, RunOutcome outcome,
                         int32_t entries) {
  const std::string text = ReadWhole(path);
  // The not-found exit, or zero counted entries, must leave no dictionary text at all.
  if (outcome == RunOutcome::NotFound || entries == 0) {
    Check(text.empty(), "dictionary text without a counted entry");
    return;
  }
  size_t line_ends = 0;
  // Counts non-overlapping CRLF pairs by stepping two past each hit. With 2 entries at least 6 are
  // needed, and the text must end in CRLF CRLF, an empty last line.
  for (size_t at = text.find("\r\n"); at != std::string::npos;
       at = text.find("\r\n", at + 2)) {
    ++line_ends;
  }
  Check(line_ends >= 3 * static_cast<size_t>(entries),
        "dictionary text with fewer than three lines per entry");
  Check(text.size() >= 4 && text.compare(text.size() - 4, 4, "\r\n\r\n") == 0,
        "dictionary text not ending with an empty line");
}

// What the run left in the private directory.
void CheckDirectory(const FuzzDirectory& dir) {
  // The error_code forms report a listing failure instead of throwing; the error of each loop is
  // checked after it.
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(dir.Root(), error)) {
    // The root may hold only the input directory. The iterator's path equals root_ + "/in" because
    // it appends the name to Root() as given.
    Check(entry.path().string() == dir.InputDir(),
          "a file written outside the input directory", entry.path().string());
  }
  Check(!error, "cannot list the private directory");
  for (const auto& entry :
       std::filesystem::directory_iterator(dir.InputDir(), error)) {
    const std::string name = entry.path().filename().string();
    Check(name[0] != '.', "a hidden file in the input directory", name);
    struct stat info;
    // lstat together with S_ISREG rejects directories and symbolic links, even links that point at
    // regular files.
    Check(lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode),
          "something but a regular file in the input directory", name);
  }
  Check(!error, "cannot list the input directory");
}

// Registered with atexit by the constructor; failures are ignored because the process is ending.
void RemoveRoot() {
  std::error_code ignored;
  std::filesystem::remove_all(FuzzDirectory::Get().Root(), ignored);
}

}  // namespace

FuzzDirectory& FuzzDirectory::Get() {
  // Allocated and never deleted, so the object still exists when RemoveRoot runs at exit.
  static FuzzDirectory* directory = new FuzzDirectory();
  return *directory;
}

FuzzDirectory::FuzzDirectory() {
  const char* base = std::getenv("TMPDIR");
  // Falls back to /tmp when TMPDIR is unset or empty.
  std::string pattern =
      std::string(base && *base ? base : "/tmp") + "/glossmill-fuzz-XXXXXX";
  // mkdtemp replaces the X's in the buffer in place, so pattern then holds the created directory's
  // path.
  if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp failed", pattern);
  root_ = pattern;
  input_dir_ = root_ + "/in";
  if (mkdir(input_dir_.c_str(), 0700) != 0) Fail("mkdir failed", input_dir_);
  std::atexit(RemoveRoot);
}

void FuzzDirectory::Empty() const {
  std::error_code error;
  std::vector<std::filesystem::path> entries;
  // Entries are gathered first and removed afterwards, so nothing is removed under a live
  // directory iterator. Removal errors are ignored.
  for (const auto& entry :
       std::filesystem::directory_iterator(input_dir_, error)) {
    entries.push_back(entry.path());
  }
  for (const auto& path : entries) std::filesystem::remove_all(path, error);
}

void RunFuzzInput(const uint8_t* data, size_t size) {
  const FuzzDirectory& dir = FuzzDirectory::Get();
  const std::string input = dir.InputPath();
  // An empty input gives option bits 0 and an empty file. A one-byte input gives options from that
  // byte and an empty file.
  const uint8_t option_bits = size > 0 ? data[0] : 0;
  {
    const size_t file_size = size > 0 ? size - 1 : 0;
    SaveBytesToFile(input, size > 0 ? data + 1 : data, file_size);
  }

  FuzzView view(input, option_bits);
  RunOutcome outcome = RunOutcome::Cancelled;
  int32_t entries = 0;
  int32_t attachments = 0;
  {
    // The run lives in this block only, so whatever its destruction does is over before the
    // directory and the outputs are checked. Its counts are copied out first.
    UnpackRun run(view);
    try {
      outcome = PerformUnpackRun(run);
    } catch (const std::exception& error) {
      // A file of six bytes or fewer (no member offset, or one past the
      // end) is the loader's one expected failure.
      const bool short_header =
          std::string_view(error.what()) == kStreamReadError &&
          !Exists(OutputPath(input, kDictionaryTextSuffix));
      if (!short_header) Fail("the run failed", error.what());
      outcome = RunOutcome::Cancelled;
    } catch (...) {
      Fail("the run threw something that is no std::exception");
    }
    // These checks read the run's members while the run still exists.
    Check(!run.DictionaryText.IsOpen() && !run.BlockLog.IsOpen(),
          "a text output left open");
    Check(run.BglData.Size() == 0, "the data not released");
    entries = run.DefinitionCount;
    attachments = run.AttachedFileCount;
  }
  CheckDirectory(dir);

  const std::string text_path = OutputPath(input, kDictionaryTextSuffix);
  // Cancelled covers both a file the loader refused and the accepted short-header failure. The
  // directory is emptied here because the later path is skipped.
  if (outcome == RunOutcome::Cancelled) {
    // The loader refused the file before any output was made.
    Check(!Exists(text_path), "outputs made for a file that failed to load");
    dir.Empty();
    return;
  }
  Check(outcome == RunOutcome::Summary || outcome == RunOutcome::NotFound,
        "unexpected outcome");
  if (outcome == RunOutcome::Summary) {
    Check(view.LastLine() == "Done...", "summary without its last line");
    Check(view.Messages().empty(), "a message box in a run that ended well");
  } else {
    // The not-found exit must show exactly one message box with this text and nothing else.
    Check(view.Messages() == std::vector<std::string>{"ReadPoint not found."},
          "not-found exit without its message");
    Check(entries == 0 && attachments == 0, "blocks handled without a start");
  }
  CheckDictionaryText(text_path, outcome, entries);
  // Labels are compared only for positive counts; with zero, the label may never have been set.
  if (entries > 0) {
    Check(view.LabelNumber(Label::Label1) == entries,
          "Label1 differs from the count");
  }
  if (attachments > 0) {
    Check(view.LabelNumber(Label::Label2) == attachments,
          "Label2 differs from the count");
  }
  // The .dat check below treats ProgressMax as the decompressed size, so Label3 and the bar's
  // range must carry the same number.
  Check(view.LabelNumber(Label::Label3) == view.ProgressMax(),
        "Label3 differs from the progress bar's range");

  // The outputs of the options, and only those.
  const bool save_zip = view.IsOn(Option::CheckBoxSaveZip);
  const bool create_log = view.IsOn(Option::CheckBoxCreateLog);
  const std::string dat_path = OutputPath(input, kDatSuffix);
  // Each optional output exists exactly when its option is on. For SaveZip, the .dat file must
  // also be as long as the progress bar's range.
  Check(Exists(dat_path) == save_zip, ".dat present without the option");
  if (save_zip) {
    Check(ReadWhole(dat_path).size() == static_cast<size_t>(view.ProgressMax()),
          ".dat size differs from the decompressed size");
  }
  Check(Exists(OutputPath(input, kBlockLogSuffix)) == create_log,
        ".LOG present without the option");
  // MEMO.LOG also needs the summary exit, so a not-found run with logging on leaves only the .LOG.
  Check(Exists(OutputPath(input, kMemoLogSuffix)) ==
            (create_log && outcome == RunOutcome::Summary),
        ".MEMO.LOG present without the option or the summary");
  // The input must still exist and keep its size - 1 bytes.
  Check(Exists(input) && ReadWhole(input).size() == (size > 0 ? size - 1 : 0),
        "the input was changed");

  // Nothing holds the dictionary text any more.
  try {
    TextOutput probe;
    probe.Open(text_path);
    probe.Close();
  } catch (const std::exception& error) {
    Fail("the dictionary text cannot be opened again", error.what());
  }
  // Leaves the input directory empty for the next input.
  dir.Empty();
}

}  // namespace fuzz
}  // namespace glossmill
