#include "writers/background_writer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace glossmill {
namespace {

// Notes every call it gets, and fails on the entry named "fail".
class RecordingWriter : public DictionaryWriter {
 public:
  struct Log {
    std::vector<std::string> calls;
    std::thread::id begin_thread;
    std::thread::id add_thread;
    std::thread::id finish_thread;
  };
  explicit RecordingWriter(Log* log) : log_(log) {}

  void Begin(const glossary::GlossaryInfo& info) override {
    log_->begin_thread = std::this_thread::get_id();
    log_->calls.push_back("begin " + info.title);
  }
  void Add(const glossary::Entry& entry) override {
    log_->add_thread = std::this_thread::get_id();
    if (entry.term == "fail") throw std::runtime_error("disk full");
    std::string call = "entry " + entry.term + " " + entry.definition;
    for (const std::string& alternate : entry.alternates) {
      call += " |" + alternate;
    }
    log_->calls.push_back(call);
  }
  void AddResource(const glossary::Resource& resource) override {
    log_->calls.push_back("file " + resource.name + " " +
                          std::string(resource.bytes));
  }
  std::string Finish() override {
    log_->finish_thread = std::this_thread::get_id();
    log_->calls.push_back("finish");
    return "out";
  }
  std::vector<std::string> Warnings() const override { return {"note"}; }

 private:
  Log* log_;
};

glossary::Entry EntryOf(const std::string& term, size_t alternates) {
  glossary::Entry entry;
  entry.term = term;
  entry.definition = "<b>" + term + "</b>";
  for (size_t i = 0; i < alternates; ++i) {
    entry.alternates.push_back(term + "-" + std::to_string(i));
  }
  return entry;
}

// Every call reaches the wrapped writer in order, across many batches
// (entries with fewer alternates than the ones before them reuse the
// batches' strings), files between entries included.
TEST(BackgroundWriter, PassesEveryCallInOrder) {
  RecordingWriter::Log log;
  std::vector<std::string> expected;
  {
    BackgroundWriter writer(std::make_unique<RecordingWriter>(&log));
    glossary::GlossaryInfo info;
    info.title = "T";
    writer.Begin(info);
    expected.push_back("begin T");
    const size_t count = BackgroundWriter::kBatchEntries * 5 + 17;
    for (size_t i = 0; i < count; ++i) {
      const glossary::Entry entry =
          EntryOf("w" + std::to_string(i), (count - i) % 3);
      writer.Add(entry);
      std::string call = "entry " + entry.term + " " + entry.definition;
      for (const std::string& alternate : entry.alternates) {
        call += " |" + alternate;
      }
      expected.push_back(call);
      if (i % 700 == 3 || i + 1 == count) {
        std::string bytes = "bytes" + std::to_string(i);
        glossary::Resource resource;
        resource.name = "f" + std::to_string(i);
        resource.bytes = bytes;
        writer.AddResource(resource);
        bytes = "overwritten";  // the writer kept its own copy
        expected.push_back("file f" + std::to_string(i) + " bytes" +
                           std::to_string(i));
      }
    }
    EXPECT_EQ(writer.Finish(), "out");
    expected.push_back("finish");
    EXPECT_EQ(writer.Warnings(), std::vector<std::string>{"note"});
  }
  EXPECT_EQ(log.calls, expected);
  EXPECT_EQ(log.begin_thread, std::this_thread::get_id());
  EXPECT_EQ(log.finish_thread, std::this_thread::get_id());
  EXPECT_NE(log.add_thread, std::this_thread::get_id());
}

// Begin may come after the entries (when the information is known only
// once they are read): the wrapped writer gets it after them.
TEST(BackgroundWriter, BeginAfterTheEntriesComesAfterThem) {
  RecordingWriter::Log log;
  std::vector<std::string> expected;
  {
    BackgroundWriter writer(std::make_unique<RecordingWriter>(&log));
    for (size_t i = 0; i < BackgroundWriter::kBatchEntries * 4 + 5; ++i) {
      const glossary::Entry entry = EntryOf("w" + std::to_string(i), 0);
      writer.Add(entry);
      expected.push_back("entry " + entry.term + " " + entry.definition);
    }
    glossary::GlossaryInfo info;
    info.title = "late";
    writer.Begin(info);
    expected.push_back("begin late");
    EXPECT_EQ(writer.Finish(), "out");
    expected.push_back("finish");
  }
  EXPECT_EQ(log.calls, expected);
  EXPECT_EQ(log.begin_thread, std::this_thread::get_id());
}

// A failure of the wrapped writer comes out of a later call, and nothing
// after it is written.
TEST(BackgroundWriter, ThrowsTheWrappedWritersFailure) {
  for (const size_t fail_at :
       {size_t{0}, size_t{3}, BackgroundWriter::kBatchEntries * 4 + 1}) {
    RecordingWriter::Log log;
    BackgroundWriter writer(std::make_unique<RecordingWriter>(&log));
    writer.Begin({});
    std::string message;
    try {
      for (size_t i = 0; i < BackgroundWriter::kBatchEntries * 8; ++i) {
        writer.Add(EntryOf(i == fail_at ? "fail" : "w", 0));
      }
      writer.Finish();
    } catch (const std::runtime_error& failure) {
      message = failure.what();
    }
    EXPECT_EQ(message, "disk full") << fail_at;
    // begin, the entries before the failing one, no finish.
    EXPECT_EQ(log.calls.size(), fail_at + 1) << fail_at;
  }
}

TEST(BackgroundWriter, DestroyedUnfinishedStopsItsThread) {
  RecordingWriter::Log log;
  {
    BackgroundWriter writer(std::make_unique<RecordingWriter>(&log));
    writer.Begin({});
    for (size_t i = 0; i < BackgroundWriter::kBatchEntries * 3; ++i) {
      writer.Add(EntryOf("w", 1));
    }
  }
  ASSERT_FALSE(log.calls.empty());
  EXPECT_NE(log.calls.back(), "finish");
}

}  // namespace
}  // namespace glossmill
