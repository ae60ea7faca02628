/*
 * Runs child processes for tests over pipes and collects their output and exit status. The
 * one-shot runner and the long-running class both go through spawn(), which forks, wires up the
 * pipes and throws if the program cannot be executed. The runner drains the child's streams before
 * reaping it, while the class reads on demand through pump(), which fills one buffer per stream
 * for the line-waiting and finishing methods. In the class, a descriptor becomes -1 once closed
 * and the process id once reaped.
 */
#include "support/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace e2e {

namespace {

struct Spawned {
  int pid;
  int in;   // write end of the child's stdin, or -1
  int out;  // read end of the child's stdout
  int err;  // read end of the child's stderr, or -1 when combined
};

void makePipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

Spawned spawn(const ProcessOptions& options, bool withStdin) {
  int in[2], out[2], err[2] = {-1, -1};
  makePipe(in);
  makePipe(out);
  if (!options.combine && !options.discardStderr) makePipe(err);

  std::vector<std::string> envStrings;
  for (const auto& [k, v] : options.env) envStrings.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (const auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // envp points into envStrings, so it is filled only after that vector has stopped growing; a
  // reallocation would move the strings. All this is built before the fork because allocating is
  // not async-signal-safe.
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  int stderrFd = options.combine ? out[1] : err[1];
  // The child reports a failed exec through this pipe; a successful exec
  // closes it unwritten.
  int execFailed[2];
  makePipe(execFailed);

  // fork, not posix_spawn: a child that shares the test process's memory
  // until exec (as posix_spawn's does) inherits the test process's peak
  // resident memory, which would then stand as the child's own peak. Only
  // async-signal-safe calls happen between fork and exec.
  pid_t pid = ::fork();
  if (pid == 0) {
    int nullFd = options.discardStderr ? ::open("/dev/null", O_WRONLY) : -1;
    // dup2 leaves close-on-exec off on the copies, so descriptors 0, 1 and 2 survive the exec
    // while the original pipe ends close. A failure here exits without writing to execFailed, so
    // the parent sees a started child with status 127.
    if (::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0 ||
        ::dup2(options.discardStderr ? nullFd : stderrFd, 2) < 0) {
      _exit(127);
    }
    ::execve(argv[0], argv.data(), envp.data());
    int error = errno;
    ssize_t ignored = ::write(execFailed[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  ::close(execFailed[1]);
  int childError = 0;
  // The parent's own write end must be closed before this read, or the read would never see the
  // end of the pipe after a successful exec.
  bool execFailedInChild =
      pid > 0 && ::read(execFailed[0], &childError, sizeof childError) == sizeof childError;
  ::close(execFailed[0]);
  int rc = pid < 0 || execFailedInChild ? -1 : 0;
  if (execFailedInChild) ::waitpid(pid, nullptr, 0);
  ::close(in[0]);
  ::close(out[1]);
  // With the parent's copies of the write ends closed, the child's exit can bring end-of-file on
  // the streams.
  if (err[1] >= 0) ::close(err[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + options.args[0]);
  if (!withStdin) {
    ::close(in[1]);
    in[1] = -1;
  }
  return Spawned{pid, in[1], out[0], err[0]};
}

int decodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by SIGTERM (15) gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int waitStatus(int pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return decodeStatus(status);
}

}  // namespace

ProcessResult runProcess(const ProcessOptions& options) {
  Spawned child = spawn(options, true);
  // Write the whole input first; our inputs are small enough for the pipe.
  if (!options.input.empty()) {
    ssize_t ignored = ::write(child.in, options.input.data(), options.input.size());
    (void)ignored;
  }
  ::close(child.in);

  ProcessResult result;
  std::vector<pollfd> fds = {{child.out, POLLIN, 0}};
  if (child.err >= 0) fds.push_back({child.err, POLLIN, 0});
  size_t open = fds.size();
  char buffer[65536];
  while (open > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll() skips negative descriptors, so the entry stays in place and index 0 still means
        // stdout.
        fds[i].fd = -1;
        --open;
        continue;
      }
      std::string& sink = options.combine ? result.combined : (i == 0 ? result.out : result.err);
      // With maxOutput 10, 8 bytes kept and 5 just read, room is 2 and the last 3 bytes are
      // dropped. The comparison keeps the unsigned subtraction from wrapping.
      size_t room = options.maxOutput > sink.size() ? options.maxOutput - sink.size() : 0;
      sink.append(buffer, std::min(room, static_cast<size_t>(n)));
    }
  }
  int status = 0;
  rusage usage{};
  ::wait4(child.pid, &status, 0, &usage);
  result.status = decodeStatus(status);
  result.peakRssKiB = usage.ru_maxrss;
  return result;
}

BackgroundProcess::BackgroundProcess(const ProcessOptions& options, bool readStderr) {
  // The caller's combine and discardStderr are overridden, and input is not used: the child's
  // stdin is closed from the start.
  ProcessOptions quiet = options;
  quiet.combine = false;
  quiet.discardStderr = !readStderr;
  Spawned child = spawn(quiet, false);
  pid_ = child.pid;
  outFd_ = child.out;
  errFd_ = child.err;
}

BackgroundProcess::~BackgroundProcess() { stop(); }

bool BackgroundProcess::running() {
  if (pid_ <= 0) return false;
  if (::waitpid(pid_, nullptr, WNOHANG) == 0) return true;
  pid_ = -1;
  return false;
}

void BackgroundProcess::signal(int signal) {
  // kill() with -1 would signal every process the test may signal, so a reaped child is skipped.
  if (pid_ > 0) ::kill(pid_, signal);
}

void BackgroundProcess::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    waitStatus(pid_);
    pid_ = -1;
  }
  for (int* fd : {&outFd_, &errFd_}) {
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
  }
}

bool BackgroundProcess::pump(Deadline deadline) {
  if (outFd_ < 0 && errFd_ < 0) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  // A poll timeout also returns true; the caller's next call finds the deadline passed and returns
  // false.
  if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) return true;
  std::pair<int*, std::string*> streams[2] = {{&outFd_, &buffered_}, {&errFd_, &errBuffered_}};
  char buffer[4096];
  for (size_t i = 0; i < 2; ++i) {
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
    if (n <= 0) {
      ::close(*streams[i].first);
      *streams[i].first = -1;
      continue;
    }
    streams[i].second->append(buffer, static_cast<size_t>(n));
  }
  return true;
}

int BackgroundProcess::finish(std::string& restOfOutput, int seconds) {
  std::string restOfErrors;
  return finish(restOfOutput, restOfErrors, seconds);
}

int BackgroundProcess::finish(std::string& restOfOutput, std::string& restOfErrors, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool timedOut = false;
  while (outFd_ >= 0 || errFd_ >= 0) {
    // At least one stream is still open here, so false can only mean that the deadline has passed.
    if (!pump(deadline)) {
      timedOut = true;
      break;
    }
  }
  restOfOutput = std::move(buffered_);
  buffered_.clear();
  restOfErrors = std::move(errBuffered_);
  errBuffered_.clear();
  // pid_ is kept, so that stop() can still end the child.
  if (timedOut) return -1;
  int status = waitStatus(pid_);
  pid_ = -1;
  return status;
}

// Takes complete lines off the buffer before reading more, so lines buffered by earlier calls
// count and those left when the stream closed are still seen. The buffer and fd are references
// because pump() changes them during the loop. With prefix "port " and the buffered lines "log"
// and "port 80" followed by "rest", it drops "log", returns "80" and leaves "rest".
std::optional<std::string> BackgroundProcess::waitForLineIn(std::string& buffered, const int& fd,
                                                            const std::string& prefix,
                                                            int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    size_t newline;
    while ((newline = buffered.find('\n')) != std::string::npos) {
      std::string line = buffered.substr(0, newline);
      buffered.erase(0, newline + 1);
      if (line.starts_with(prefix)) return line.substr(prefix.size());
    }
    if (fd < 0 || !pump(deadline)) return std::nullopt;
  }
}

std::optional<std::string> BackgroundProcess::waitForLine(const std::string& prefix, int seconds) {
  return waitForLineIn(buffered_, outFd_, prefix, seconds);
}

std::optional<std::string> BackgroundProcess::waitForErrorLine(const std::string& prefix,
                                                               int seconds) {
  return waitForLineIn(errBuffered_, errFd_, prefix, seconds);
}

}  // namespace e2e
