#include "base/terminal_text.h"
#include "base/timestamp.h"
#include "base/try.h"
#include "base/unicode_text.h"
#include "cli/api_session.h"
#include "cli/commands.h"
#include "cli/json_output.h"
#include "cli/log_output.h"
#include "cli/wait_build.h"

namespace cli {

namespace {

constexpr size_t commitCellLength = 7;

}  // namespace

// The deployments arrive one at a time and each becomes a row (or a JSON
// element) at once, so that a long list is never held as records.
base::Result<void> runDeployments(Env& env, const Invocation& call) {
  const Args& args = call.args;
  PLOVEX_TRY_ASSIGN(auto session, newAPIClient(env, call));
  if (call.on("json")) {
    DeploymentListJSON list;
    auto listed = session.client.EachDeployment(args[0], [&list](const models::Deployment& d) {
      list.add(d);
      return base::Result<void>();
    });
    if (!listed) return base::fail(apiErrorMessage(listed.error()));
    list.writeTo(env.out);
    return {};
  }
  TextTable table;
  table.word("ID").word("STATUS").word("COMMIT").word("CREATED").endRow();
  size_t rows = 0;
  auto listed = session.client.EachDeployment(args[0], [&](const models::Deployment& d) {
    table.number(d.ID)
        .inert(d.Status)
        .inert(std::string_view(d.CommitSHA).substr(0, commitCellLength))
        .time(d.CreatedAt)
        .endRow();
    ++rows;
    return base::Result<void>();
  });
  if (!listed) return base::fail(apiErrorMessage(listed.error()));
  if (rows == 0) {
    env.out << "No deployments found.\n";
    return {};
  }
  table.writeTo(env.out);
  return {};
}

base::Result<void> runLogs(Env& env, const Invocation& call) {
  const Args& args = call.args;
  const std::string& instance = args[0];
  PLOVEX_TRY_ASSIGN(auto follow, followTimeout(env, call));
  PLOVEX_TRY_ASSIGN(auto session, newAPIClient(env, call));

  int64_t depID = 0;
  if (args.size() >= 2) {
    auto parsed = base::parseInt64(args[1]);
    if (!parsed) return base::fail("invalid deployment id: " + args[1]);
    depID = *parsed;
  } else {
    auto deployments = session.client.ListDeployments(instance);
    if (!deployments) return base::fail(apiErrorMessage(deployments.error()));
    if (deployments->empty()) return base::fail("no deployments found for " + instance);
    depID = deployments->front().ID;
  }
  if (follow) return followBuild(env, session.client, BuildWatch{instance, depID, *follow});

  if (call.on("json")) {
    auto logs = session.client.GetDeploymentLogs(instance, depID);
    if (!logs) return base::fail(apiErrorMessage(logs.error()));
    env.out << logsJSON(instance, depID, *logs);
    return {};
  }
  // Written as it is decoded, while the reply arrives: a log of many
  // megabytes is never held. When the reply turns out malformed, the log
  // that came before the fault is written out whole before the error.
  LogOutput log(env);
  auto done = session.client.EachDeploymentLogPiece(
      instance, depID, [&log](std::string_view piece) { log.write(piece); });
  log.finish();
  if (!done) return base::fail(apiErrorMessage(done.error()));
  if (!log.any()) env.out << "No build logs available.\n";
  return {};
}

}  // namespace cli
