/*
 * Moves the wrapped writer's Add and AddResource onto a worker thread through three batches that
 * cycle from filling_ (the caller's thread) to full_ (queued, oldest first) to free_. Submit
 * blocks until a free batch exists, so the caller runs at most two batches ahead. The worker keeps
 * its first exception in failure_ and stops; the caller's next Submit or WaitUntilWritten rethrows
 * it.
 */
#include "writers/background_writer.h"

#include <utility>

namespace glossmill {
namespace {

// Batches in all: one filling, one being written, one waiting between.
constexpr size_t kBatches = 3;

}  // namespace

BackgroundWriter::BackgroundWriter(std::unique_ptr<DictionaryWriter> inner)
    : inner_(std::move(inner)), filling_(std::make_unique<Batch>()) {
  for (size_t i = 1; i < kBatches; ++i) {
    free_.push_back(std::make_unique<Batch>());
  }
  worker_ = std::thread([this] { Work(); });
}

BackgroundWriter::~BackgroundWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Queued batches are dropped unwritten, so destruction waits only for the batch being written.
    full_.clear();
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void BackgroundWriter::Begin(const glossary::GlossaryInfo& info) {
  WaitUntilWritten();
  inner_->Begin(info);
}

void BackgroundWriter::WaitUntilWritten() {
  if (!filling_->Empty()) Submit();
  std::unique_lock<std::mutex> lock(mutex_);
  // An empty full_ is not enough: a batch the worker has taken has left full_ but is written while
  // busy_ is set.
  changed_.wait(lock, [this] { return (full_.empty() && !busy_) || failure_; });
  RethrowFailure();
}

void BackgroundWriter::Add(const glossary::Entry& entry) {
  Batch& batch = *filling_;
  // entries only grows; in a reused batch, slot count already holds an Entry whose strings get
  // overwritten.
  if (batch.entries.size() == batch.count) batch.entries.emplace_back();
  // Assigned, not constructed: the strings keep their room.
  batch.entries[batch.count++] = entry;
  if (batch.count == kBatchEntries) Submit();
}

void BackgroundWriter::AddResource(const glossary::Resource& resource) {
  Batch& batch = *filling_;
  // The file keeps the count of entries before it; e.g. after 3 Adds it gets 3, and Work writes it
  // before entry 3.
  batch.resource_names.emplace_back(batch.count, resource.name);
  batch.resource_bytes.emplace_back(resource.bytes);
}

void BackgroundWriter::RethrowFailure() {
  if (failure_) std::rethrow_exception(failure_);
}

void BackgroundWriter::Submit() {
  std::unique_lock<std::mutex> lock(mutex_);
  RethrowFailure();
  full_.push_back(std::move(filling_));
  changed_.notify_all();
  changed_.wait(lock, [this] { return !free_.empty() || failure_; });
  RethrowFailure();
  filling_ = std::move(free_.back());
  free_.pop_back();
}

void BackgroundWriter::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !full_.empty(); });
    if (stopping_) return;
    std::unique_ptr<Batch> batch = std::move(full_.front());
    full_.erase(full_.begin());
    busy_ = true;
    lock.unlock();
    std::exception_ptr failure;
    try {
      size_t resource = 0;
      // i runs up to count itself so that files added after the last entry are still written.
      for (size_t i = 0; i <= batch->count; ++i) {
        for (; resource < batch->resource_names.size() &&
               batch->resource_names[resource].first == i;
             ++resource) {
          glossary::Resource copy;
          copy.name = batch->resource_names[resource].second;
          copy.bytes = batch->resource_bytes[resource];
          inner_->AddResource(copy);
        }
        if (i < batch->count) inner_->Add(batch->entries[i]);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    // Cleared, not freed, so the next fill reuses the capacity.
    batch->count = 0;
    batch->resource_names.clear();
    batch->resource_bytes.clear();
    lock.lock();
    busy_ = false;
    free_.push_back(std::move(batch));
    if (failure) {
      // The worker then returns; callers waiting on free_ or on the queue wake and rethrow.
      failure_ = failure;
      changed_.notify_all();
      return;
    }
    changed_.notify_all();
  }
}

std::string BackgroundWriter::Finish() {
  if (worker_.joinable()) {
    WaitUntilWritten();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }
  return inner_->Finish();
}

std::vector<std::string> BackgroundWriter::Warnings() const {
  return inner_->Warnings();
}

}  // namespace glossmill
