#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  std::string combined;  // both streams through one pipe, when asked for
  long peakRssKiB = 0;   // the child's largest resident set, from wait4()
};

struct ProcessOptions {
  std::vector<std::string> args;  // args[0] is the program path
  // The whole environment of the child: nothing leaks in from the test's own.
  std::map<std::string, std::string> env;
  std::string input;
  // Send stdout and stderr down one pipe (to check their interleaving).
  bool combine = false;
  // Send stderr to /dev/null (for servers whose log the test does not read).
  bool discardStderr = false;
  // Keep at most this many bytes of each stream; the rest is read and
  // dropped, so that a runaway child cannot exhaust the test's memory.
  size_t maxOutput = 64 << 20;
};

ProcessResult runProcess(const ProcessOptions& options);

// A child process that keeps running while the test goes on; stopped (by its
// process id) when the object goes away.
class BackgroundProcess {
 public:
  // The child's stderr goes to /dev/null unless `readStderr`, in which case
  // it is read alongside stdout (so that neither pipe can fill and stall it).
  explicit BackgroundProcess(const ProcessOptions& options, bool readStderr = false);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // Reads the child's stdout until a line starting with `prefix` arrives (or
  // the child closes it, or `seconds` pass) and returns the rest of that line.
  std::optional<std::string> waitForLine(const std::string& prefix, int seconds = 10);
  // The same on stderr; only with `readStderr`.
  std::optional<std::string> waitForErrorLine(const std::string& prefix, int seconds = 10);
  // Reads the rest of stdout (and stderr) until the child closes them (or
  // `seconds` pass), then waits for the child; returns its exit status (-1 on
  // time-out).
  int finish(std::string& restOfOutput, int seconds = 30);
  int finish(std::string& restOfOutput, std::string& restOfErrors, int seconds = 30);
  // Whether the child is still running (it is reaped when it is not).
  bool running();
  // Sends the child `signal` (as Ctrl-C at a terminal sends SIGINT).
  void signal(int signal);
  void stop();

 private:
  using Deadline = std::chrono::steady_clock::time_point;
  // Reads whatever either stream has before `deadline`; false once the
  // deadline has passed or both streams are closed.
  bool pump(Deadline deadline);
  std::optional<std::string> waitForLineIn(std::string& buffered, const int& fd,
                                           const std::string& prefix, int seconds);

  int pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string buffered_;
  std::string errBuffered_;
};

}  // namespace e2e
