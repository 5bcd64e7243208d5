// StepPacer: a DecodePacer that lets a load decode only the inflate calls a
// test allows, so the test sees the load (and a run following it) at a
// step of its choosing, without waiting on the clock.
#ifndef GLOSSMILL_TESTING_STEP_PACER_H_
#define GLOSSMILL_TESTING_STEP_PACER_H_

#include <condition_variable>
#include <mutex>

#include "container/member_fill.h"

namespace glossmill {
namespace testing {

class StepPacer : public DecodePacer {
 public:
  // `allowed` inflate calls may go at once.
  explicit StepPacer(int allowed = 0) : allowed_(allowed) {}

  // Lets `steps` more inflate calls go.
  void Allow(int steps) {
    std::lock_guard<std::mutex> lock(mutex_);
    allowed_ += steps;
    held_ = false;
    changed_.notify_all();
  }
  // Lets every inflate call go from now on.
  void AllowAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    unlimited_ = true;
    held_ = false;
    changed_.notify_all();
  }
  // Blocks until the decoder has taken every call allowed and waits for
  // the next one; returns the calls taken. The member must need more calls
  // than were allowed (otherwise decoding ends and this never returns).
  int WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
    return taken_;
  }
  // The inflate calls let go so far.
  int Taken() {
    std::lock_guard<std::mutex> lock(mutex_);
    return taken_;
  }
  // Whether the load was stopped.
  bool Stopped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
  }

  void BeforeStep() override {
    std::unique_lock<std::mutex> lock(mutex_);
    held_ = !unlimited_ && taken_ == allowed_ && !stopped_;
    if (held_) changed_.notify_all();
    changed_.wait(
        lock, [this] { return unlimited_ || taken_ < allowed_ || stopped_; });
    held_ = false;
    if (!stopped_) ++taken_;
  }
  void Stop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int allowed_;
  int taken_ = 0;
  bool unlimited_ = false;
  bool held_ = false;  // the decoder waits for a call not allowed yet
  bool stopped_ = false;
};

}  // namespace testing
}  // namespace glossmill

#endif  // GLOSSMILL_TESTING_STEP_PACER_H_
