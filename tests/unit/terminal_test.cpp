#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace {

// A pseudo-terminal pair; the test plays the keyboard and screen on the
// master side.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string slaveName;

  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    slaveName = ::ptsname(master);
    slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~Pty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool ok() const { return slave >= 0; }
};

tcflag_t localFlags(int fd) {
  termios settings{};
  ::tcgetattr(fd, &settings);
  return settings.c_lflag;
}

bool echoes(int fd) { return (localFlags(fd) & ECHO) != 0; }

// Reads from `fd` until the text read ends with `end` or nothing more comes
// for a long while.
std::string readUntil(int fd, const std::string& end) {
  std::string text;
  while (!text.ends_with(end)) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10'000) <= 0) break;
    char buffer[256];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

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

// A child that holds an EchoOff on the terminal and reports on a pipe: 'r'
// once echo is off, then 'c' after each signal it survives.
class EchoOffChild {
 public:
  // With `controlling`, the terminal becomes the child's controlling terminal
  // and its foreground, so keys like Ctrl-C reach it.
  EchoOffChild(const Pty& pty, bool controlling) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP, SIGCONT}) ::signal(sig, SIG_DFL);
      // SIGQUIT's default leaves a core dump; the tests want none.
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
      if (::write(fds[1], &report, 1) != 1) ::_exit(1);
      sigset_t none;
      ::sigemptyset(&none);
      for (;;) {
        ::sigsuspend(&none);
        report = 'c';
        if (::write(fds[1], &report, 1) != 1) ::_exit(1);
      }
    }
    ::close(fds[1]);
    reports_ = fds[0];
  }
  ~EchoOffChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (reports_ >= 0) ::close(reports_);
  }
  EchoOffChild(const EchoOffChild&) = delete;
  EchoOffChild& operator=(const EchoOffChild&) = delete;

  pid_t pid() const { return pid_; }

  // The next report, or '?' when none comes for a long while.
  char nextReport() {
    pollfd p{reports_, POLLIN, 0};
    char report = 0;
    if (::poll(&p, 1, 10'000) != 1 || ::read(reports_, &report, 1) != 1) return '?';
    return report;
  }

  // The wait status once the child ends or stops.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, WUNTRACED);
    if (WIFEXITED(status) || WIFSIGNALED(status)) pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int reports_ = -1;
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
