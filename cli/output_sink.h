// OutputSink: where the terminal front end sends the bytes it shows.
//
// The front end writes to standard output and standard error through this
// small interface, so tests can run it in-process and read back exactly
// what it wrote and how many write calls it took.
#ifndef GLOSSMILL_CLI_OUTPUT_SINK_H_
#define GLOSSMILL_CLI_OUTPUT_SINK_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace glossmill {

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // Writes all of `bytes`. Never throws: a sink that cannot write drops the
  // bytes and remembers the failure (see ErrorNumber).
  virtual void Write(std::string_view bytes) = 0;
  // The errno of the first write the system refused, 0 when none was.
  virtual int ErrorNumber() const = 0;
};

// Writes to a file descriptor the sink does not own (1 or 2). After the
// first refused write it writes nothing more: once standard output is gone
// (a closed pipe, a full disk) later lines would only be lost piecemeal.
class FdSink : public OutputSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  FdSink(const FdSink&) = delete;
  FdSink& operator=(const FdSink&) = delete;

  void Write(std::string_view bytes) override;
  int ErrorNumber() const override { return error_number_; }

 private:
  int fd_;
  int error_number_ = 0;
};

// Keeps everything written in memory, for tests.
class StringSink : public OutputSink {
 public:
  void Write(std::string_view bytes) override;
  int ErrorNumber() const override { return 0; }

  std::string text;   // every byte written, in order
  size_t writes = 0;  // number of Write calls
};

}  // namespace glossmill

#endif  // GLOSSMILL_CLI_OUTPUT_SINK_H_
