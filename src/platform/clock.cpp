/*
 * Implements the clock on the standard library's steady clock, thread sleep and condition
 * variable, behind one process-wide instance.
 */
#include "platform/clock.h"

#include <thread>

namespace platform {

namespace {

class SystemClock : public Clock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  void sleep(Duration duration) override { std::this_thread::sleep_for(duration); }
  bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& signal,
               Duration timeout, const std::function<bool()>& ready) override {
    // The predicate form rechecks ready() after spurious wakes and returns its final value on
    // timeout.
    return signal.wait_for(lock, timeout, ready);
  }
};

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace platform
