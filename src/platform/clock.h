#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace platform {

// Time as the sign-in flows see it: reading it, sleeping, and waiting on a
// condition with a time limit. Tests replace it with a clock that jumps.
class Clock {
 public:
  using Duration = std::chrono::milliseconds;
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual TimePoint now() = 0;
  virtual void sleep(Duration duration) = 0;
  // Waits (with `lock` held on entry and exit) until `ready()` holds, checked
  // whenever `signal` is notified, or until `timeout` has passed. Returns
  // whether `ready()` holds.
  virtual bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& signal,
                       Duration timeout, const std::function<bool()>& ready) = 0;
};

// The real clock, shared by the whole process.
Clock& systemClock();

}  // namespace platform
