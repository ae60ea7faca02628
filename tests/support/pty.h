#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace testing_support {

// A pseudo-terminal pair; the test plays the keyboard and screen on the
// master side.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string slaveName;

  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool ok() const { return slave >= 0; }
  // Once a child holds the slave side, the test lets go of its own, so that
  // the master reads an end when the child is gone.
  void closeSlave();
};

// Reads from `fd` until the text read ends with `end` (an empty `end`: until
// the other side closes) or nothing comes for `silence`.
std::string readUntil(int fd, const std::string& end,
                      std::chrono::milliseconds silence = std::chrono::seconds(10));

// A child forked from the test that runs `body` and then exits (127 when
// body returns). `body` gets the write end of a pipe whose read end,
// output(), the test keeps. The child is killed and reaped when the object
// goes away, unless it has ended before.
class ForkedChild {
 public:
  explicit ForkedChild(const std::function<void(int output)>& body);
  ~ForkedChild();
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  // The child's process id, or -1 when fork failed or the child was reaped.
  pid_t pid() const { return pid_; }
  // The read end of the child's pipe, or -1 when there is no child.
  int output() const { return output_; }
  // Waits for the child with waitpid() and `options` and returns its wait
  // status, or -1 when there is no child to wait for.
  int wait(int options = 0);

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

}  // namespace testing_support
