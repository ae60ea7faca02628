#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/pty.h"

namespace e2e {

// Which of plovex-cli's streams a pseudo-terminal stands in for: standard
// error always, standard input too as when a person runs it, or not when
// only what is drawn on the terminal matters.
enum class TerminalInput { Terminal, Inherited };

// plovex-cli with standard error (and by default standard input) on a
// pseudo-terminal, and standard output on a pipe.
class AtTerminal {
 public:
  AtTerminal(const Cli& cli, const std::vector<std::string>& args,
             TerminalInput input = TerminalInput::Terminal) {
    if (!pty_.ok()) return;
    std::vector<std::string> argv{PLOVEX_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp;
    for (const auto& [name, value] : cli.env) envp.push_back(name + "=" + value);
    std::vector<char*> argvp, envpp;
    for (auto& a : argv) argvp.push_back(a.data());
    for (auto& e : envp) envpp.push_back(e.data());
    argvp.push_back(nullptr);
    envpp.push_back(nullptr);
    child_.emplace([&](int out) {
      if (input == TerminalInput::Terminal) ::dup2(pty_.slave, 0);
      ::dup2(out, 1);
      ::dup2(pty_.slave, 2);
      ::execve(argvp[0], argvp.data(), envpp.data());
    });
    pty_.closeSlave();
  }

  bool started() const { return child_ && child_->pid() > 0; }
  // What the terminal shows, up to `end` ("": until the program is gone).
  std::string screen(const std::string& end) {
    return testing_support::readUntil(pty_.master, end);
  }
  void type(const std::string& text) {
    ASSERT_EQ(::write(pty_.master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Standard output to its end, and the exit status.
  int finish(std::string& out) {
    if (!child_) return -1;
    // A command may write nothing to standard output until its very end,
    // after a slow upload (slower still in a sanitizer build): it is read
    // until the program closes it, with a generous bound.
    out = testing_support::readUntil(child_->output(), "", std::chrono::minutes(2));
    int status = child_->wait();
    if (status == -1) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  testing_support::Pty pty_;
  std::optional<testing_support::ForkedChild> child_;  // last: killed before the terminal closes
};

}  // namespace e2e
