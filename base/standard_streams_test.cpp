#include "base/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace glossmill {
namespace {

// Each row closes some of the three descriptors in a child process, then
// checks that the function filled them and that a file opened afterwards
// takes a number above 2. The child's exit status tells which check failed.
TEST(StandardStreams, ClosedDescriptorsAreFilledBeforeAnyFileIsOpened) {
  const struct {
    const char* what;
    bool close[3];
  } rows[] = {
      {"none closed", {false, false, false}},
      {"stdout", {false, true, false}},
      {"stderr", {false, false, true}},
      {"stdin and stderr", {true, false, true}},
      {"all three", {true, true, true}},
  };
  for (const auto& row : rows) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int fd = 0; fd <= 2; ++fd) {
        if (row.close[fd]) close(fd);
      }
      if (!EnsureStandardDescriptors()) _exit(10);
      for (int fd = 0; fd <= 2; ++fd) {
        const int mode = fcntl(fd, F_GETFL);
        if (mode == -1) _exit(20 + fd);
        // stdin readable, stdout and stderr writable
        const int access = mode & O_ACCMODE;
        if (fd == 0 && access == O_WRONLY) _exit(30);
        if (fd > 0 && access == O_RDONLY) _exit(30 + fd);
      }
      const int file = open("/dev/null", O_RDONLY);
      _exit(file > 2 ? 0 : 40);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << row.what;
    EXPECT_EQ(WEXITSTATUS(status), 0) << row.what;
  }
}

}  // namespace
}  // namespace glossmill
