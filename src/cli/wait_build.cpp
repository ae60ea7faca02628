/*
 * Waits for a deployment to finish while copying its build log to the command's output, and reads
 * the flags that govern the wait. followBuild works in rounds: it looks up the state, reads the
 * log through a LogTail that drops what earlier rounds showed, and hands the rest to a LogOutput.
 * The wait ends when the deployment has finished, a request fails, the deadline passes or Ctrl-C
 * is noticed between rounds. One LogTail must serve the whole wait, since its count of shown bytes
 * carries over, with start, piece and finish called in that order each round.
 */
#include "cli/wait_build.h"

#include <algorithm>
#include <memory>

#include "base/duration_text.h"
#include "base/format.h"
#include "base/quote.h"
#include "base/terminal_text.h"
#include "base/try.h"
#include "cli/api_session.h"
#include "cli/log_output.h"

namespace cli {

namespace {

struct BuildState {
  bool finished = false;
  std::string status;
};

// Finds the deployment by scanning the instance's list for its ID. A set finish time is what
// counts as finished, whatever the status says; an ID not in the list is an error, which ends the
// wait.
base::Result<BuildState> buildState(const apiclient::Client& client, const BuildWatch& watch) {
  auto deployments = client.ListDeployments(watch.instance);
  if (!deployments) return base::fail(apiErrorMessage(deployments.error()));
  for (const models::Deployment& d : *deployments) {
    if (d.ID == watch.deploymentID) return BuildState{d.FinishedAt.Valid, d.Status};
  }
  return base::fail(
      base::format("deployment %lld of ", static_cast<long long>(watch.deploymentID)) +
      watch.instance + " not found");
}

// Sleeps until `until` in short steps; false when Ctrl-C came first.
bool sleepUntil(platform::Clock& clock, platform::Clock::TimePoint until,
                const platform::Interruption* interruption) {
  for (;;) {
    if (interruption != nullptr && interruption->requested()) return false;
    auto now = clock.now();
    if (now >= until) return true;
    auto left = std::chrono::duration_cast<platform::Clock::Duration>(until - now);
    // The short steps bound how late an interruption is noticed; the last step is only what is
    // left, so the sleep does not aim past `until`.
    clock.sleep(std::min(
        left, std::chrono::duration_cast<platform::Clock::Duration>(interruptCheckInterval)));
  }
}

std::string deploymentName(const BuildWatch& watch) {
  return base::format("deployment %lld of ", static_cast<long long>(watch.deploymentID)) +
         base::inertLine(watch.instance);
}

}  // namespace

const FlagDefinition timeoutFlag{
    .name = "timeout",
    .kind = FlagKind::Text,
    .help = "How long to wait for the build at most (e.g. 30s, 2m, 1m30s)",
    .defaultText = defaultWaitTimeout,
    .valueName = "duration"};

base::Result<std::chrono::seconds> waitTimeout(Env& env, const Invocation& call) {
  const std::string& text = call.text("timeout");
  auto parsed = base::parseDuration(text.empty() ? defaultWaitTimeout : text);
  if (parsed) return *parsed;
  env.err << "invalid value " << Inert::line(base::quote(text))
          << " for flag -timeout: " << Inert::line(parsed.error().message()) << "\n";
  printCommandUsage(env.err, call.command);
  return base::fail(base::exitRequest(base::ExitStatus::Usage));
}

base::Result<void> refuseWaitWithJSON(Env& env, const Invocation& call, Words waitFlag) {
  if (!call.on("json")) return {};
  env.err << "-" << waitFlag << " and -json do not go together\n";
  printCommandUsage(env.err, call.command);
  return base::fail(base::exitRequest(base::ExitStatus::Usage));
}

// Without the follow flag the result is nullopt and the timeout text is not even parsed. The clash
// with JSON is checked first, so it is the one reported when both are wrong.
base::Result<std::optional<std::chrono::seconds>> followTimeout(Env& env, const Invocation& call) {
  if (!call.on("follow")) return std::nullopt;
  PLOVEX_TRY(refuseWaitWithJSON(env, call, "follow"));
  PLOVEX_TRY_ASSIGN(auto timeout, waitTimeout(env, call));
  return std::optional<std::chrono::seconds>(timeout);
}

void LogTail::start(bool final) {
  read_ = 0;
  final_ = final;
  partial_.clear();
}

// Holds back an unfinished last line until its line break comes. If one round reads "ab\ncd",
// "ab\n" goes out and shown_ is 3; when the next reads "ab\ncd\n", 3 bytes are skipped and "cd\n"
// goes out.
void LogTail::piece(std::string_view piece, std::string& out) {
  // What was shown before, on an earlier poll, is passed over.
  size_t seen = shown_ > read_ ? std::min(shown_ - read_, piece.size()) : 0;
  // Counts the whole piece, skipped bytes included, because read_ is the position in the log that
  // shown_ is compared with.
  read_ += piece.size();
  piece.remove_prefix(seen);
  size_t lastBreak = piece.find_last_of('\n');
  if (lastBreak == std::string_view::npos) {
    partial_.append(piece);
    return;
  }
  show(partial_, out);
  show(piece.substr(0, lastBreak + 1), out);
  partial_.assign(piece.substr(lastBreak + 1));
}

void LogTail::finish(std::string& out) {
  // Before the final round the held text is dropped uncounted, so the next round reads it again,
  // perhaps completed.
  if (final_) show(partial_, out);
  partial_.clear();
}

void LogTail::show(std::string_view text, std::string& out) {
  if (text.empty()) return;
  out.append(text);
  shown_ += text.size();
  atLineStart_ = text.back() == '\n';
}

std::string LogTail::next(std::string_view log, bool final) {
  std::string fresh;
  start(final);
  piece(log, fresh);
  finish(fresh);
  return fresh;
}

base::Result<void> followBuild(Env& env, const apiclient::Client& client, const BuildWatch& watch) {
  std::unique_ptr<platform::Interruption> interruption;
  if (env.catchInterrupt) interruption = env.catchInterrupt();
  auto deadline = env.clock.now() + watch.timeout;
  LogTail tail;
  for (;;) {
    // The state is read before the log, so that once it says finished the
    // log read after it is complete.
    PLOVEX_TRY_ASSIGN(auto state, buildState(client, watch));
    // Each poll reads the whole log; only what is new goes out.
    tail.start(state.finished);
    LogOutput log(env);
    std::string fresh;
    auto read = client.EachDeploymentLogPiece(watch.instance, watch.deploymentID,
                                              [&](std::string_view piece) {
                                                tail.piece(piece, fresh);
                                                log.write(fresh);
                                                fresh.clear();
                                              });
    if (!read) {
      // The whole lines that came before the fault stay shown.
      log.finish();
      return base::fail(apiErrorMessage(read.error()));
    }
    tail.finish(fresh);
    log.write(fresh);
    log.finish();
    if (state.finished) {
      if (!tail.atLineStart()) env.out << "\n";
      env.out << (Text() << "Deployment " << watch.deploymentID << " finished: ")
              << Inert::line(state.status) << "\n";
      return {};
    }
    // Checked only after a round, so even a zero timeout looks once. The sleep is cut at the
    // deadline, which gives one last look there before giving up.
    if (env.clock.now() >= deadline) {
      return base::fail("timed out after " + base::durationText(watch.timeout) + " waiting for " +
                        deploymentName(watch) + " to finish");
    }
    auto wake = std::min(env.clock.now() + buildPollInterval, deadline);
    if (!sleepUntil(env.clock, wake, interruption.get())) {
      if (!tail.atLineStart()) env.out << "\n";
      env.err << "Stopped waiting for " << Inert::line(deploymentName(watch))
              << "; the build goes on on the service.\n";
      return base::fail(base::exitRequest(base::ExitStatus::Interrupted));
    }
  }
}

base::Result<int64_t> newestDeploymentID(const apiclient::Client& client,
                                         const std::string& instance) {
  auto deployments = client.ListDeployments(instance);
  if (!deployments) return base::fail(apiErrorMessage(deployments.error()));
  // Must come before the search: the maximum of an empty list is its end, which cannot be
  // dereferenced.
  if (deployments->empty()) return base::fail("no deployments found for " + instance);
  // The largest ID decides, so the order of the service's list does not matter.
  auto newest = std::ranges::max_element(
      *deployments,
      [](const models::Deployment& a, const models::Deployment& b) { return a.ID < b.ID; });
  return newest->ID;
}

}  // namespace cli
