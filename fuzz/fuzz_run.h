// One whole headless unpack run from raw bytes, with checks on what the run
// leaves behind; shared by the libFuzzer target and its seed generator.
//
// Input layout: the first byte chooses the six options (bit i turns on the
// i-th option of `kFuzzOptions`), every further byte is the BGL file. An
// empty input is an empty file with every option off.
#ifndef GLOSSMILL_FUZZ_FUZZ_RUN_H_
#define GLOSSMILL_FUZZ_FUZZ_RUN_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/unpack_view.h"

namespace glossmill {
namespace fuzz {

// The options in the order of their bits in the input's first byte.
inline constexpr Option kFuzzOptions[] = {
    Option::CheckBoxExtraTermOutsideDefinition,
    Option::CheckBoxExtraTermInsideDefinition,
    Option::CheckBoxSaveZip,
    Option::CheckBoxCreateLog,
    Option::CheckBoxRemoveDollarFromTerm,
    Option::CheckBoxSaveAttachedFiles,
};

// A private directory for the runs of one process: `Root()` holds only the
// input directory `InputDir()`, which holds the input "in.bgl" and what
// the run writes beside it. Made on first use, removed at process exit.
class FuzzDirectory {
 public:
  static FuzzDirectory& Get();

  const std::string& Root() const { return root_; }
  const std::string& InputDir() const { return input_dir_; }
  std::string InputPath() const { return input_dir_ + "/in.bgl"; }
  // Removes everything in the input directory.
  void Empty() const;

 private:
  FuzzDirectory();
  std::string root_;
  std::string input_dir_;
};

// Writes the file part of `data` as the input, performs one unpack run on
// it with the options of the first byte, checks the run's promises, and
// empties the input directory again. A broken promise aborts the process
// with a message on standard error, so libFuzzer keeps the input:
// - the run ends in its summary or the not-found exit, never with an
//   exception (no file of this private directory can fail to be written);
// - the run's text outputs are closed and a second open of the dictionary
//   text succeeds; its buffers are released;
// - the dictionary text holds at least three lines per counted entry and
//   ends with an empty line (or is empty), and the not-found exit leaves it
//   empty; the counts shown on the labels are the run's;
// - nothing is written outside the input directory, and everything in it
//   is a regular file whose name does not start with ".".
void RunFuzzInput(const uint8_t* data, size_t size);

}  // namespace fuzz
}  // namespace glossmill

#endif  // GLOSSMILL_FUZZ_FUZZ_RUN_H_
