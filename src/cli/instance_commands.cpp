#include "base/quote.h"
#include "base/shell_quote.h"
#include "base/table_writer.h"
#include "base/terminal_text.h"
#include "base/timestamp.h"
#include "base/unicode_text.h"
#include "cli/api_session.h"
#include "cli/commands.h"

namespace cli {

namespace {

std::string gitAddress(const std::string& host, const std::string& shortID) {
  return "git@git." + host + ":" + shortID + ".git";
}

std::string webAddress(const std::string& label, const std::string& host) {
  return "https://" + label + "." + host;
}

// An identifier argument, present and not empty; an empty one would name
// the whole collection ("/api/v1/instances/").
bool hasIdentifiers(const Args& args, size_t count) {
  if (args.size() < count) return false;
  for (size_t i = 0; i < count; ++i) {
    if (args[i].empty()) return false;
  }
  return true;
}

}  // namespace

base::Result<void> runList(Env& env) {
  auto session = newAPIClient(env);
  if (!session) return base::fail(session.error());
  auto instances = session->client.ListInstances();
  if (!instances)
    return base::fail("failed to list instances: " + apiErrorMessage(instances.error()));
  if (instances->empty()) {
    env.out << "No instances found.\n";
    return {};
  }
  base::TableWriter table;
  table.addRow({"ID", "NAME", "STATUS", "CREATED"});
  for (const models::Instance& instance : *instances) {
    // A cell holding a tab or line feed would forge cells and rows.
    table.addRow({base::inertLine(instance.ShortID()),
                  base::inertLine(instance.HasCustomName() ? *instance.Name : ""),
                  base::inertLine(instance.Status), base::shortTime(instance.CreatedAt)});
  }
  env.out << table.flush();
  return {};
}

base::Result<void> runShow(Env& env, const Args& args) {
  if (!hasIdentifiers(args, 1)) return base::fail("usage: plovex-cli show <identifier>");
  auto session = newAPIClient(env);
  if (!session) return base::fail(session.error());
  auto instance = session->client.GetInstance(args[0]);
  if (!instance) return base::fail(apiErrorMessage(instance.error()));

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

base::Result<void> runCreate(Env& env) {
  auto session = newAPIClient(env);
  if (!session) return base::fail(session.error());
  auto created = session->client.CreateInstance();
  if (!created) return base::fail("failed to create instance: " + apiErrorMessage(created.error()));
  if (!created->Instance) return base::fail("failed to create instance: no instance in reply");

  std::string shortID = created->Instance->ShortID();
  std::string git = gitAddress(session->host, shortID);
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

base::Result<void> runDelete(Env& env, const Args& args) {
  if (!hasIdentifiers(args, 1)) return base::fail("usage: plovex-cli delete <identifier>");
  auto session = newAPIClient(env);
  if (!session) return base::fail(session.error());
  if (auto deleted = session->client.DeleteInstance(args[0]); !deleted) {
    return base::fail(apiErrorMessage(deleted.error()));
  }
  env.out << "Instance " << base::quote(args[0]) << " deleted.\n";
  return {};
}

base::Result<void> runRename(Env& env, const Args& args) {
  if (!hasIdentifiers(args, 1) || args.size() < 2) {
    return base::fail("usage: plovex-cli rename <identifier> <name>");
  }
  auto session = newAPIClient(env);
  if (!session) return base::fail(session.error());
  std::string name = base::toLowerSimple(base::trimUnicodeSpace(args[1]));
  auto renamed = session->client.RenameInstance(args[0], name);
  if (!renamed) return base::fail(apiErrorMessage(renamed.error()));
  std::string shown = renamed->DisplayName();
  env.out << "Instance renamed to " << base::quote(shown) << ".\n"
          << "URL: " << base::inertLine(webAddress(shown, session->host)) << "\n";
  return {};
}

}  // namespace cli
