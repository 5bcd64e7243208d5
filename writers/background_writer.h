// BackgroundWriter: runs another writer's Add and AddResource on a thread
// of its own, so that the work a format does per entry (cleaning keys,
// translating markup, converting text) goes on beside the reading instead
// of after it, on a second core.
//
// The entries and files are copied into batches: a batch being filled on
// the caller's thread while the thread writes the one before. The copies
// reuse the strings of earlier batches, so after the first few batches a
// copy allocates nothing. The wrapped writer sees every call in the order
// it was made (Begin may come before the entries or after them); Begin
// and Finish run on the caller's thread, each once every entry before it
// is written. A failure of the wrapped writer
// (e.g. a full disk) comes out of the caller's next Add, AddResource or
// Finish.
#ifndef GLOSSMILL_WRITERS_BACKGROUND_WRITER_H_
#define GLOSSMILL_WRITERS_BACKGROUND_WRITER_H_

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "writers/dictionary_writer.h"

namespace glossmill {

class BackgroundWriter : public DictionaryWriter {
 public:
  // Owns `inner` and starts the thread. REQUIRES: inner is not null.
  explicit BackgroundWriter(std::unique_ptr<DictionaryWriter> inner);
  // Stops the thread; what it had not written is dropped (the wrapped
  // writer, destroyed unfinished, removes its outputs).
  ~BackgroundWriter() override;

  // Runs the wrapped writer's Begin once the entries before it are
  // written.
  void Begin(const glossary::GlossaryInfo& info) override;
  void Add(const glossary::Entry& entry) override;
  void AddResource(const glossary::Resource& resource) override;
  std::string Finish() override;
  std::vector<std::string> Warnings() const override;

  // Entries a batch holds.
  static constexpr size_t kBatchEntries = 512;

 private:
  struct Batch {
    std::vector<glossary::Entry> entries;  // the first `count` are in use
    size_t count = 0;
    // Files, each with the number of entries added before it.
    std::vector<std::pair<size_t, std::string>> resource_names;
    std::vector<std::string> resource_bytes;
    bool Empty() const { return count == 0 && resource_names.empty(); }
  };

  // Hands the batch being filled to the thread, and takes a free one.
  void Submit();
  // Waits until every entry added so far is written; throws the wrapped
  // writer's failure.
  void WaitUntilWritten();
  void Work();
  void RethrowFailure();

  std::unique_ptr<DictionaryWriter> inner_;
  std::unique_ptr<Batch> filling_;
  std::thread worker_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Batch>> full_;  // in order, oldest first
  std::vector<std::unique_ptr<Batch>> free_;
  bool busy_ = false;  // the thread is writing a batch
  bool stopping_ = false;
  std::exception_ptr failure_;
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_BACKGROUND_WRITER_H_
