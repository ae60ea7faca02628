/*
 * Gives tests a pseudo-terminal pair, a forked child with an output pipe, and a timed reader for
 * either one's descriptor. Setup failures do not throw: they leave the affected descriptor or
 * process id at -1 for the caller to check.
 */
#include "support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

Pty::Pty() {
  master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
  slaveName = ::ptsname(master);
  slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

Pty::~Pty() {
  closeSlave();
  if (master >= 0) ::close(master);
}

void Pty::closeSlave() {
  if (slave >= 0) ::close(slave);
  slave = -1;
}

std::string readUntil(int fd, const std::string& end, std::chrono::milliseconds silence) {
  std::string text;
  // The end is tested after each read, so bytes that arrive together with it and after it keep the
  // loop going; silence limits each wait, not the whole call.
  while (end.empty() || !text.ends_with(end)) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(silence.count())) <= 0) break;
    char buffer[256];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

ForkedChild::ForkedChild(const std::function<void(int output)>& body) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    body(fds[1]);
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid_ > 0) {
    output_ = fds[0];
  } else {
    ::close(fds[0]);
  }
}

ForkedChild::~ForkedChild() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) ::close(output_);
}

int ForkedChild::wait(int options) {
  int status = 0;
  if (pid_ <= 0 || ::waitpid(pid_, &status, options) != pid_) return -1;
  // A child that is merely stopped keeps its id, to be killed by the destructor.
  if (WIFEXITED(status) || WIFSIGNALED(status)) pid_ = -1;
  return status;
}

}  // namespace testing_support
