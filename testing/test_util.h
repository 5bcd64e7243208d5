// Small helpers shared by the GoogleTest suites.
#ifndef GLOSSMILL_TESTING_TEST_UTIL_H_
#define GLOSSMILL_TESTING_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"
#include "container/member_fill.h"

// Defined when the tests run under AddressSanitizer, which reserves far
// more address space than a test's address-space limit allows.
#if defined(__SANITIZE_ADDRESS__)
#define GLOSSMILL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLOSSMILL_ADDRESS_SANITIZER 1
#endif
#endif

namespace glossmill {
namespace testing {

// A stream holding `bytes`, positioned at 0.
inline ByteStream StreamOf(std::string_view bytes) {
  ByteStream stream;
  stream.WriteExact(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetPosition(0);
  return stream;
}

// What the loader keeps of the member of the BGL file `file` (at the
// offset its byte 5 gives), decoded as the loader decodes it: the bytes of
// every inflate call before a failure; "" when there is no member.
inline std::string DecodedMember(const std::string& file) {
  if (file.size() < 6 || static_cast<uint8_t>(file[5]) > file.size()) {
    return "";
  }
  const size_t offset = static_cast<uint8_t>(file[5]);
  ByteStream input = StreamOf(std::string_view(file).substr(offset));
  ByteStream output;
  DecodeMemberHere(input, output);
  if (output.Size() == 0) return "";
  return std::string(reinterpret_cast<const char*>(output.Data()),
                     static_cast<size_t>(output.Size()));
}

// Produces the bytes it was given only when asked, never one more than
// asked, on the asking thread. A stream filled by it (ArrivingStreamOf)
// shows whether its reader reads only bytes it has waited for: a byte read
// without waiting is not there yet.
class OnDemandFiller : public StreamFiller {
 public:
  explicit OnDemandFiller(std::string_view bytes, int* destroyed = nullptr)
      : bytes_(bytes), destroyed_(destroyed) {}
  ~OnDemandFiller() override {
    if (destroyed_ != nullptr) ++*destroyed_;
  }
  void Start(uint8_t* room, size_t /*room_size*/) override { room_ = room; }
  int32_t WaitForBytes(int32_t count) override {
    const int32_t size = static_cast<int32_t>(bytes_.size());
    const int32_t wanted = count < size ? count : size;
    for (; produced_ < wanted; ++produced_) {
      room_[produced_] = static_cast<uint8_t>(bytes_[produced_]);
    }
    return produced_;
  }
  bool Ended() override {
    return produced_ == static_cast<int32_t>(bytes_.size());
  }

 private:
  std::string bytes_;
  int* destroyed_;
  uint8_t* room_ = nullptr;
  int32_t produced_ = 0;
};

// A stream whose content `bytes` arrives through an OnDemandFiller.
inline void FillOnDemand(ByteStream& stream, std::string_view bytes,
                         int* destroyed = nullptr) {
  std::unique_ptr<StreamFiller> filler =
      std::make_unique<OnDemandFiller>(bytes, destroyed);
  EXPECT_TRUE(stream.Fill(filler));
}

// Every byte the stream holds, whatever its position.
inline std::string Contents(const ByteStream& stream) {
  if (stream.Size() == 0) return "";
  return std::string(reinterpret_cast<const char*>(stream.Data()),
                     static_cast<size_t>(stream.Size()));
}

// The lines of a text whose every line ends with CR LF; a text that does
// not end so fails the test.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text ends without CR LF";
  return lines;
}

// Limits the size of the files this process writes to `bytes` and ignores
// SIGXFSZ, so that a write past the limit fails with EFBIG ("File too
// large") as on a full disk; both are restored at destruction, also when an
// assertion leaves the test early.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_limit_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old_limit_;
    limit.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_limit_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit old_limit_;
  void (*old_handler_)(int);
};

}  // namespace testing
}  // namespace glossmill

// Expects `statement` to throw `type` whose what() is exactly `text`.
#define EXPECT_THROW_MSG(statement, type, text)     \
  do {                                              \
    try {                                           \
      statement;                                    \
      ADD_FAILURE() << "no exception: " #statement; \
    } catch (const type& error) {                   \
      EXPECT_EQ(std::string(error.what()), text);   \
    }                                               \
  } while (false)

#endif  // GLOSSMILL_TESTING_TEST_UTIL_H_
