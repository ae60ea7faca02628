#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "apiclient/client.h"
#include "base/error.h"
#include "cli/commands.h"
#include "cli/env.h"

namespace cli {

// How often the service is asked how a build is going.
inline constexpr std::chrono::milliseconds buildPollInterval = std::chrono::seconds(2);
// How long a sleep between polls lasts at most, so that Ctrl-C is noticed soon.
inline constexpr std::chrono::milliseconds interruptCheckInterval = std::chrono::milliseconds(100);
inline constexpr std::string_view defaultWaitTimeout = "15m";

// deploy --wait and logs --follow: how long to wait for the build at most.
extern const FlagDefinition timeoutFlag;

// The --timeout value of `call`; a malformed one is reported with the
// command's usage and gives the exit request of a usage error.
base::Result<std::chrono::seconds> waitTimeout(Env& env, const Invocation& call);

// Waiting prints the log as it comes, which one JSON document cannot: with
// --json, `waitFlag` is reported as a usage error.
base::Result<void> refuseWaitWithJSON(Env& env, const Invocation& call, Words waitFlag);

// logs' --follow: none without it, else the time limit of --timeout.
base::Result<std::optional<std::chrono::seconds>> followTimeout(Env& env, const Invocation& call);

// What a build log looks like on our output: whole lines, each once. Every
// poll reads the log afresh, as one text or in pieces of any size.
class LogTail {
 public:
  // Starts on one poll's log; `final` when the build is over, so that a last
  // line without a line feed is shown too.
  void start(bool final);
  // Appends to `out` what of the log's next piece is new and ends a line;
  // the rest of a line waits for its end or for finish().
  void piece(std::string_view piece, std::string& out);
  // The end of the poll's log: appends its last line to `out` when final.
  void finish(std::string& out);

  // The part of `log` not shown before: up to its last line feed, or all of
  // it when `final`. A log that comes back shorter than what was shown
  // shows nothing new.
  std::string next(std::string_view log, bool final);
  // Whether what was shown so far ends a line (or nothing was shown).
  bool atLineStart() const { return atLineStart_; }

 private:
  void show(std::string_view text, std::string& out);

  size_t shown_ = 0;  // bytes of the log shown
  size_t read_ = 0;   // bytes of this poll's log read
  bool final_ = false;
  std::string partial_;  // new text after the last line feed read
  bool atLineStart_ = true;
};

struct BuildWatch {
  std::string instance;  // as the service is asked for it
  int64_t deploymentID = 0;
  std::chrono::seconds timeout{0};
};

// Prints the deployment's build log as it grows, polling every
// buildPollInterval, until the deployment has finished (its finished_at is
// set); then "Deployment %d finished: %s" with the service's status. Time
// out: an error naming the deployment. Ctrl-C: a note on the error stream
// and the exit request of status 130.
base::Result<void> followBuild(Env& env, const apiclient::Client& client, const BuildWatch& watch);

// The instance's newest deployment: the highest ID, since the service
// numbers deployments as it makes them.
base::Result<int64_t> newestDeploymentID(const apiclient::Client& client,
                                         const std::string& instance);

}  // namespace cli
