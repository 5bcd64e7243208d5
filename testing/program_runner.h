// Runs the programs that read what Glossmill writes (dictzip, gzip, sdcv,
// stardict-verify ...) from tests: without a shell, capturing stdout.
#ifndef GLOSSMILL_TESTING_PROGRAM_RUNNER_H_
#define GLOSSMILL_TESTING_PROGRAM_RUNNER_H_

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace glossmill {
namespace testing {

struct ProgramResult {
  int status = -1;     // exit status; -1 when it could not run or was killed
  std::string output;  // everything written to stdout
};

// Runs `argv` (argv[0] looked up in PATH) with stdin from `input_path`
// (/dev/null when ""), stderr dropped unless `keep_stderr` (then merged into
// output), and `environment` ("NAME=value") added to this process's own.
inline ProgramResult RunProgram(
    const std::vector<std::string>& argv,
    const std::vector<std::string>& environment = {}, bool keep_stderr = false,
    const std::string& input_path = "") {
  ProgramResult result;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return result;
  }
  if (child == 0) {
    for (const std::string& setting : environment) {
      ::putenv(const_cast<char*>(setting.c_str()));
    }
    const int null_fd = ::open("/dev/null", O_RDWR);
    const int input_fd =
        input_path.empty() ? null_fd : ::open(input_path.c_str(), O_RDONLY);
    ::dup2(input_fd, 0);
    ::dup2(pipe_fds[1], 1);
    ::dup2(keep_stderr ? pipe_fds[1] : null_fd, 2);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
      args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (got > 0) {
      result.output.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Whether `name` is a program found in PATH.
inline bool HasProgram(const std::string& name) {
  return RunProgram({"sh", "-c", "command -v \"$0\"", name}).status == 0;
}

}  // namespace testing
}  // namespace glossmill

#endif  // GLOSSMILL_TESTING_PROGRAM_RUNNER_H_
