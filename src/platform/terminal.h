#pragma once

namespace platform {

// While alive, turns off echo on `fd` when it is a terminal (line editing
// stays on) and restores the saved settings when destroyed. A signal that
// arrives meanwhile and would end the process (SIGINT, SIGQUIT, SIGHUP,
// SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
// SIGPIPE, SIGIO, SIGPWR, the real-time signals) or stop it (SIGTSTP) first
// restores the terminal and then takes its previous course; after a stop,
// echo goes off again once the process is continued in the foreground.
// Signals that were ignored stay ignored.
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
