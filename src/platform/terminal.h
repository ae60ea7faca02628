#pragma once

namespace platform {

// While alive, turns off echo on `fd` when it is a terminal (line editing
// stays on) and restores the saved settings when destroyed. SIGINT, SIGQUIT,
// SIGHUP, SIGTERM and SIGTSTP arriving meanwhile first restore the terminal and then take
// their previous course (ending or stopping the process); after a stop, echo
// goes off again once the process is continued in the foreground. Signals
// that were ignored stay ignored.
//
// One object is active at a time: while one is, another does nothing and
// reports !active().
class EchoOff {
 public:
  explicit EchoOff(int fd = 0);
  ~EchoOff();
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  // Whether echo was turned off by this object.
  bool active() const { return active_; }

 private:
  bool active_ = false;
};

bool isTerminal(int fd);

}  // namespace platform
