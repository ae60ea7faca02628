#include "platform/terminal.h"

#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {

namespace {

// The signals whose default action ends the process and that come from the
// terminal or from outside (not from a fault of our own), and SIGTSTP, which
// stops it: echo must come back whichever one it is. SIGCONT turns echo off
// again after a stop.
constexpr int fixedSignals[] = {
    SIGINT,    SIGQUIT,   SIGHUP,  SIGTERM, SIGTSTP, SIGCONT, SIGALRM, SIGUSR1,
    SIGUSR2,   SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Calls `use` with each handled signal: the fixed ones and the real-time
// signals, whose range is known only at run time.
template <typename Use>
void forEachHandledSignal(Use use) {
  for (int sig : fixedSignals) use(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) use(sig);
}

// The state the signal handler works from, indexed by signal number. It is
// written before the handlers are installed and only read by them.
std::atomic<bool> taken{false};
volatile sig_atomic_t echoOffWanted = 0;
int terminalFd = -1;
struct termios savedSettings;
struct termios quietSettings;
struct sigaction previousActions[NSIG];
bool installed[NSIG];

// Changing a terminal from a background process group would stop us with
// SIGTTOU, so echo goes off again only once we are back in the foreground.
// A terminal that is not our controlling one has no foreground to check.
void turnEchoOffIfForeground() {
  pid_t foreground = ::tcgetpgrp(terminalFd);
  if (foreground == -1 || foreground == ::getpgrp()) {
    ::tcsetattr(terminalFd, TCSANOW, &quietSettings);
  }
}

void callPrevious(const struct sigaction& previous, int sig, siginfo_t* info, void* context) {
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction != nullptr) previous.sa_sigaction(sig, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(sig);
  }
}

// Only async-signal-safe calls in here.
void onSignal(int sig, siginfo_t* info, void* context) {
  int savedErrno = errno;
  if (sig == SIGCONT) {
    if (echoOffWanted) turnEchoOffIfForeground();
    callPrevious(previousActions[sig], sig, info, context);
    errno = savedErrno;
    return;
  }
  if (echoOffWanted) ::tcsetattr(terminalFd, TCSANOW, &savedSettings);
  // Deliver the signal again under its previous disposition: the default
  // ends or stops the process right here.
  struct sigaction ours;
  ::sigaction(sig, &previousActions[sig], &ours);
  sigset_t only;
  sigset_t before;
  ::sigemptyset(&only);
  ::sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, &before);
  ::raise(sig);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // Still running: continued after a stop, or the previous handler returned.
  ::sigaction(sig, &ours, nullptr);
  if (echoOffWanted) turnEchoOffIfForeground();
  errno = savedErrno;
}

// Keeps the handled signals away from this thread while the shared state
// changes.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    ::sigemptyset(&set);
    forEachHandledSignal([&set](int sig) { ::sigaddset(&set, sig); });
    ::pthread_sigmask(SIG_BLOCK, &set, &before_);
  }
  ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t before_;
};

void restoreHandlers() {
  forEachHandledSignal([](int sig) {
    if (installed[sig]) ::sigaction(sig, &previousActions[sig], nullptr);
    installed[sig] = false;
  });
}

}  // namespace

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

EchoOff::EchoOff(int fd) {
  if (!isTerminal(fd)) return;
  if (taken.exchange(true)) return;
  SignalsBlocked blocked;
  struct termios settings;
  if (::tcgetattr(fd, &settings) != 0) {
    taken = false;
    return;
  }
  terminalFd = fd;
  savedSettings = settings;
  quietSettings = settings;
  quietSettings.c_lflag &= ~static_cast<tcflag_t>(ECHO);

  struct sigaction action = {};
  action.sa_sigaction = onSignal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  forEachHandledSignal([&action](int sig) {
    installed[sig] = false;
    if (::sigaction(sig, nullptr, &previousActions[sig]) != 0) return;
    bool ignored =
        !(previousActions[sig].sa_flags & SA_SIGINFO) && previousActions[sig].sa_handler == SIG_IGN;
    if (ignored) return;
    installed[sig] = ::sigaction(sig, &action, nullptr) == 0;
  });
  echoOffWanted = 1;
  if (::tcsetattr(fd, TCSANOW, &quietSettings) != 0) {
    echoOffWanted = 0;
    restoreHandlers();
    taken = false;
    return;
  }
  active_ = true;
}

EchoOff::~EchoOff() {
  if (!active_) return;
  {
    // A signal arriving now is delivered after the terminal is restored.
    SignalsBlocked blocked;
    restoreHandlers();
    echoOffWanted = 0;
    ::tcsetattr(terminalFd, TCSANOW, &savedSettings);
  }
  taken = false;
}

}  // namespace platform
