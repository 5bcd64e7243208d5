// Runs glossmill-cli in this process for tests, capturing what it prints.
#ifndef GLOSSMILL_CLI_CLI_TEST_UTIL_H_
#define GLOSSMILL_CLI_CLI_TEST_UTIL_H_

#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/output_sink.h"

namespace glossmill {
namespace testing {

struct CliResult {
  int status = -1;  // exit status; -1 when ended by a signal or killed
  std::string out;
  std::string err;
};

// glossmill-cli with `args` (the program name is added), stdout and stderr
// kept in memory, neither of them a terminal.
inline CliResult RunCliInProcess(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"glossmill-cli"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  StringSink out;
  StringSink err;
  CliStreams streams{out, err, false, false};
  const int status =
      RunCli(static_cast<int>(argv.size()), argv.data(), streams);
  return {status, out.text, err.text};
}

}  // namespace testing
}  // namespace glossmill

#endif  // GLOSSMILL_CLI_CLI_TEST_UTIL_H_
