#pragma once

namespace platform {

// Whether the user asked a long wait to stop.
class Interruption {
 public:
  virtual ~Interruption() = default;
  virtual bool requested() const = 0;
};

// While alive, SIGINT (Ctrl-C) no longer ends the process but is noted, so
// that a loop which checks requested() between its steps can stop cleanly.
// The previous handling of SIGINT comes back when it goes away. A SIGINT
// that was ignored stays ignored.
class InterruptCatcher : public Interruption {
 public:
  InterruptCatcher();
  ~InterruptCatcher() override;
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;

  bool requested() const override;

 private:
  bool installed_ = false;
};

}  // namespace platform
