#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "support/pty.h"

namespace {

using testing_support::ForkedChild;
using testing_support::Pty;
using testing_support::readUntil;

tcflag_t localFlags(int fd) {
  termios settings{};
  ::tcgetattr(fd, &settings);
  return settings.c_lflag;
}

bool echoes(int fd) { return (localFlags(fd) & ECHO) != 0; }

TEST(TerminalTest, EchoIsOffWhileAliveAndRestoredAfterwards) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  ASSERT_TRUE(echoes(pty.slave));
  EXPECT_TRUE(platform::isTerminal(pty.slave));
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  EXPECT_FALSE(platform::isTerminal(pipeFds[0]));
  EXPECT_FALSE(platform::EchoOff(pipeFds[0]).active());
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);

  {
    platform::EchoOff off(pty.slave);
    EXPECT_TRUE(off.active());
    EXPECT_FALSE(echoes(pty.slave));
    EXPECT_NE(localFlags(pty.slave) & ICANON, 0u);
    EXPECT_FALSE(platform::EchoOff(pty.slave).active());
    ASSERT_EQ(::write(pty.master, "secret\n", 7), 7);
    EXPECT_EQ(readUntil(pty.slave, "\n"), "secret\n");
  }
  EXPECT_TRUE(echoes(pty.slave));
  ASSERT_EQ(::write(pty.master, "shown\n", 6), 6);
  EXPECT_EQ(readUntil(pty.slave, "\n"), "shown\n");
  // Only the second line came back to the screen.
  EXPECT_EQ(readUntil(pty.master, "shown\r\n"), "shown\r\n");
}

// What an EchoOffChild runs, writing its reports to `reports`.
void holdEchoOff(const Pty& pty, bool controlling, int reports) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP, SIGCONT, SIGALRM, SIGUSR1, SIGUSR2,
                  SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE, SIGIO, SIGPWR}) {
    ::signal(sig, SIG_DFL);
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) ::signal(sig, SIG_DFL);
  // The default of SIGQUIT, SIGXCPU and SIGXFSZ leaves a core dump; the
  // tests want none.
  struct rlimit noCore = {0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  // SIGCONT waits for sigsuspend() below, so a report is written only
  // after the continue handler has run, wherever the stop caught us.
  sigset_t continueSignal;
  ::sigemptyset(&continueSignal);
  ::sigaddset(&continueSignal, SIGCONT);
  ::sigprocmask(SIG_BLOCK, &continueSignal, nullptr);
  int fd = pty.slave;
  if (controlling) {
    ::setsid();
    fd = ::open(pty.slaveName.c_str(), O_RDWR);
  } else {
    ::setpgid(0, 0);
  }
  platform::EchoOff off(fd);
  char report = off.active() ? 'r' : 'x';
  if (::write(reports, &report, 1) != 1) ::_exit(1);
  sigset_t none;
  ::sigemptyset(&none);
  for (;;) {
    ::sigsuspend(&none);
    report = 'c';
    if (::write(reports, &report, 1) != 1) ::_exit(1);
  }
}

// A child that holds an EchoOff on the terminal and reports on a pipe: 'r'
// once echo is off, then 'c' after each signal it survives.
class EchoOffChild {
 public:
  // With `controlling`, the terminal becomes the child's controlling terminal
  // and its foreground, so keys like Ctrl-C reach it.
  EchoOffChild(const Pty& pty, bool controlling)
      : child_([&](int reports) { holdEchoOff(pty, controlling, reports); }) {}

  pid_t pid() const { return child_.pid(); }

  // The next report, or '?' when none comes for a long while.
  char nextReport() {
    pollfd p{child_.output(), POLLIN, 0};
    char report = 0;
    if (::poll(&p, 1, 10'000) != 1 || ::read(child_.output(), &report, 1) != 1) return '?';
    return report;
  }

  // The wait status once the child ends or stops.
  int wait() { return child_.wait(WUNTRACED); }

 private:
  ForkedChild child_;
};

TEST(TerminalTest, EndingSignalRestoresEchoAndStillEndsTheProcess) {
  struct Case {
    const char* name;
    bool controlling;
    int signal;
    const char* key;  // typed on the terminal; null: the signal is sent
  };
  const Case cases[] = {
      {"SIGTERM sent to the process", false, SIGTERM, nullptr},
      {"SIGHUP sent to the process", false, SIGHUP, nullptr},
      {"Ctrl-C typed on the terminal", true, SIGINT, "\x03"},
      {"Ctrl-\\ typed on the terminal", true, SIGQUIT, "\x1c"},
      {"SIGALRM", false, SIGALRM, nullptr},
      {"SIGUSR1", false, SIGUSR1, nullptr},
      {"SIGUSR2", false, SIGUSR2, nullptr},
      {"SIGVTALRM", false, SIGVTALRM, nullptr},
      {"SIGPROF", false, SIGPROF, nullptr},
      {"SIGXCPU", false, SIGXCPU, nullptr},
      {"SIGXFSZ", false, SIGXFSZ, nullptr},
      {"SIGPIPE", false, SIGPIPE, nullptr},
      {"SIGIO", false, SIGIO, nullptr},
      {"SIGPWR", false, SIGPWR, nullptr},
      {"SIGRTMIN", false, SIGRTMIN, nullptr},
      {"SIGRTMAX", false, SIGRTMAX, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    ASSERT_TRUE(pty.ok());
    EchoOffChild child(pty, c.controlling);
    ASSERT_GT(child.pid(), 0);
    ASSERT_EQ(child.nextReport(), 'r');
    EXPECT_FALSE(echoes(pty.slave));

    if (c.key != nullptr) {
      ASSERT_EQ(::write(pty.master, c.key, 1), 1);
    } else {
      ASSERT_EQ(::kill(child.pid(), c.signal), 0);
    }
    int status = child.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_TRUE(echoes(pty.slave));
  }
}

TEST(TerminalTest, StopRestoresEchoAndContinueTurnsItOffAgain) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  EchoOffChild child(pty, false);
  ASSERT_GT(child.pid(), 0);
  ASSERT_EQ(child.nextReport(), 'r');

  ASSERT_EQ(::kill(child.pid(), SIGTSTP), 0);
  int status = child.wait();
  ASSERT_TRUE(WIFSTOPPED(status)) << status;
  EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
  EXPECT_TRUE(echoes(pty.slave));

  ASSERT_EQ(::kill(child.pid(), SIGCONT), 0);
  ASSERT_EQ(child.nextReport(), 'c');
  EXPECT_FALSE(echoes(pty.slave));

  ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
  status = child.wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(echoes(pty.slave));
}

}  // namespace
