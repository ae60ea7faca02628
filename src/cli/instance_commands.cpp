#include "base/host.h"
#include "base/quote.h"
#include "base/shell_quote.h"
#include "base/table_writer.h"
#include "base/terminal_text.h"
#include "base/timestamp.h"
#include "base/unicode_text.h"
#include "cli/api_session.h"
#include "cli/commands.h"
#include "cli/confirm.h"
#include "cli/json_output.h"

namespace cli {

namespace {

std::string gitAddress(const std::string& host, const std::string& shortID) {
  return "git@git." + host + ":" + shortID + ".git";
}

std::string webAddress(const std::string& label, const std::string& host) {
  return base::siteURL(label, host);
}

// How the delete question names an instance: its name and short ID, or the
// short ID alone when it has no name of its own.
std::string deleteQuestionName(const models::Instance& instance) {
  std::string shortID = base::inertLine(instance.ShortID());
  if (!instance.HasCustomName()) return shortID;
  return base::inertLine(*instance.Name) + " (" + shortID + ")";
}

}  // namespace

// The instances arrive one at a time and each becomes a row (or a JSON
// element) at once, so that a long list is never held as records.
base::Result<void> runList(Env& env, const Invocation& call) {
  auto session = newAPIClient(env, call);
  if (!session) return base::fail(session.error());
  auto listFailure = [](const base::Error& error) {
    return base::fail("failed to list instances: " + apiErrorMessage(error));
  };
  if (call.on("json")) {
    InstanceListJSON list;
    auto listed = session->client.EachInstance([&list](const models::Instance& instance) {
      list.add(instance);
      return base::Result<void>();
    });
    if (!listed) return listFailure(listed.error());
    list.writeTo(env.out);
    return {};
  }
  base::TableWriter table;
  table.addRow({"ID", "NAME", "STATUS", "CREATED"});
  size_t rows = 0;
  auto listed = session->client.EachInstance([&](const models::Instance& instance) {
    // A cell holding a tab or line feed would forge cells and rows.
    table.addRow({base::inertLine(instance.ShortID()),
                  base::inertLine(instance.HasCustomName() ? *instance.Name : ""),
                  base::inertLine(instance.Status), base::shortTime(instance.CreatedAt)});
    ++rows;
    return base::Result<void>();
  });
  if (!listed) return listFailure(listed.error());
  if (rows == 0) {
    env.out << "No instances found.\n";
    return {};
  }
  env.out << table.flush();
  return {};
}

base::Result<void> runShow(Env& env, const Invocation& call) {
  const Args& args = call.args;
  auto session = newAPIClient(env, call);
  if (!session) return base::fail(session.error());
  auto instance = session->client.GetInstance(args[0]);
  if (!instance) return base::fail(apiErrorMessage(instance.error()));
  if (call.on("json")) {
    env.out << instanceReplyJSON(*instance, webAddress(instance->DisplayName(), session->host),
                                 gitAddress(session->host, instance->ShortID()));
    return {};
  }

  using base::inertLine;
  std::string text = "ID:      " + inertLine(instance->ShortID()) + "\n";
  if (instance->HasCustomName()) text += "Name:    " + inertLine(*instance->Name) + "\n";
  text += "Status:  " + inertLine(instance->Status) + "\n";
  text += "Created: " + base::shortTime(instance->CreatedAt) + "\n";
  text += "URL:     " + inertLine(webAddress(instance->DisplayName(), session->host)) + "\n";
  text += "Git URL: " + inertLine(gitAddress(session->host, instance->ShortID())) + "\n";
  if (instance->properties.ActiveDeploymentID != 0) {
    text += "Deploy:  #" + std::to_string(instance->properties.ActiveDeploymentID) + "\n";
  }
  env.out << text;
  return {};
}

base::Result<void> runCreate(Env& env, const Invocation& call) {
  auto session = newAPIClient(env, call);
  if (!session) return base::fail(session.error());
  auto created = session->client.CreateInstance();
  if (!created) return base::fail("failed to create instance: " + apiErrorMessage(created.error()));
  if (!created->Instance) return base::fail("failed to create instance: no instance in reply");

  std::string shortID = created->Instance->ShortID();
  std::string git = gitAddress(session->host, shortID);
  if (call.on("json")) {
    env.out << instanceReplyJSON(*created->Instance, webAddress(shortID, session->host), git);
    return {};
  }
  using base::inertLine;
  std::string text = "Instance created: " + inertLine(shortID) + "\n\n";
  text += "  Git URL: " + inertLine(git) + "\n";
  text += "  URL:     " + inertLine(webAddress(shortID, session->host)) + "\n\n";
  text += "Push to deploy:\n";
  // The command is meant to be pasted: whatever the service sends, it must
  // stay one literal word.
  text += "  git remote add plovex " + inertLine(base::shellQuote(git)) + "\n";
  text += "  git push plovex main\n";
  env.out << text;
  return {};
}

base::Result<void> runDelete(Env& env, const Invocation& call) {
  const Args& args = call.args;
  auto session = newAPIClient(env, call);
  if (!session) return base::fail(session.error());
  if (asksBeforeDeleting(env, call.on("yes"))) {
    // The question names what would go; an unknown instance fails as show
    // does, before anything is asked.
    auto instance = session->client.GetInstance(args[0]);
    if (!instance) return base::fail(apiErrorMessage(instance.error()));
    if (auto confirmed = confirmDelete(env, deleteQuestionName(*instance)); !confirmed) {
      return confirmed;
    }
  }
  if (auto deleted = session->client.DeleteInstance(args[0]); !deleted) {
    return base::fail(apiErrorMessage(deleted.error()));
  }
  if (call.on("json")) {
    env.out << deletedJSON(args[0]);
    return {};
  }
  env.out << "Instance " << base::quote(args[0]) << " deleted.\n";
  return {};
}

base::Result<void> runRename(Env& env, const Invocation& call) {
  const Args& args = call.args;
  auto session = newAPIClient(env, call);
  if (!session) return base::fail(session.error());
  std::string name = base::toLowerSimple(base::trimUnicodeSpace(args[1]));
  auto renamed = session->client.RenameInstance(args[0], name);
  if (!renamed) return base::fail(apiErrorMessage(renamed.error()));
  std::string shown = renamed->DisplayName();
  if (call.on("json")) {
    env.out << instanceReplyJSON(*renamed, webAddress(shown, session->host),
                                 gitAddress(session->host, renamed->ShortID()));
    return {};
  }
  env.out << "Instance renamed to " << base::quote(shown) << ".\n"
          << "URL: " << base::inertLine(webAddress(shown, session->host)) << "\n";
  return {};
}

base::Result<void> runClaim(Env& env, const Invocation& call) {
  auto session = newAPIClient(env, call);
  if (!session) return base::fail(session.error());
  auto claimed = session->client.Claim(call.args[0]);
  if (!claimed) return base::fail(apiErrorMessage(claimed.error()));
  if (!claimed->Instance) return base::fail("no instance in the claim reply");
  const models::Instance& instance = *claimed->Instance;
  // A service that sends no address gets the one show would print.
  std::string url =
      claimed->URL.empty() ? webAddress(instance.DisplayName(), session->host) : claimed->URL;
  if (call.on("json")) {
    env.out << instanceReplyJSON(instance, url, gitAddress(session->host, instance.ShortID()));
    return {};
  }
  env.out << "Instance claimed: " << base::inertLine(instance.ShortID())
          << "\nURL: " << base::inertLine(url) << "\n";
  return {};
}

}  // namespace cli
