/*
 * Carries out the commands that list, show, create, delete, rename and claim instances. Each
 * command opens an API session first and returns at once if that fails, then sends its request and
 * turns a refused one into an error message. The reply is printed either as one JSON document or
 * as text. Git addresses are built from the short ID, while web addresses use the display name or,
 * right after creation, the short ID. Text that comes from the service or the user is passed
 * through line() or inert() before it is printed.
 */
#include "base/host.h"
#include "base/quote.h"
#include "base/shell_quote.h"
#include "base/timestamp.h"
#include "base/try.h"
#include "base/unicode_text.h"
#include "cli/api_session.h"
#include "cli/commands.h"
#include "cli/confirm.h"
#include "cli/json_output.h"
#include "cli/text_output.h"

namespace cli {

namespace {

// Neither part is quoted or checked here, so each caller prepares the result for its own output:
// line() for text, shellQuote() for the command to paste, escaping for JSON.
std::string gitAddress(const std::string& host, const std::string& shortID) {
  return "git@git." + host + ":" + shortID + ".git";
}

// The label is a display name or a short ID, whichever the caller wants in the address.
std::string webAddress(const std::string& label, const std::string& host) {
  return base::siteURL(label, host);
}

// How the delete question names an instance: its name and short ID, or the
// short ID alone when it has no name of its own.
Text deleteQuestionName(const models::Instance& instance) {
  Text name;
  // line() hands back a reference to `name`, which a plain return would copy; the move avoids
  // that.
  if (!instance.HasCustomName()) return std::move(name.line(instance.ShortID()));
  name.line(*instance.Name) << " (";
  name.line(instance.ShortID()) << ")";
  return name;
}

}  // namespace

// The instances arrive one at a time and each becomes a row (or a JSON
// element) at once, so that a long list is never held as records.
base::Result<void> runList(Env& env, const Invocation& call) {
  PLOVEX_TRY_ASSIGN(auto session, newAPIClient(env, call));
  // Shared by both output forms, so a failed listing reads the same with and without --json.
  auto listFailure = [](const base::Error& error) {
    return base::fail("failed to list instances: " + apiErrorMessage(error));
  };
  if (call.on("json")) {
    InstanceListJSON list;
    auto listed = session.client.EachInstance([&list](const models::Instance& instance) {
      list.add(instance);
      return base::Result<void>();
    });
    if (!listed) return listFailure(listed.error());
    // Reached only after the whole listing succeeded, so a failure halfway leaves no partial array
    // on the output. An empty list still prints [] here, not the sentence the text form uses.
    list.writeTo(env.out);
    return {};
  }
  TextTable table;
  table.word("ID").word("NAME").word("STATUS").word("CREATED").endRow();
  size_t rows = 0;
  auto listed = session.client.EachInstance([&](const models::Instance& instance) {
    table.inert(instance.ShortID())
        .inert(instance.HasCustomName() ? *instance.Name : "")
        .inert(instance.Status)
        .time(instance.CreatedAt)
        .endRow();
    ++rows;
    return base::Result<void>();
  });
  if (!listed) return listFailure(listed.error());
  // The table already holds its heading row, so the rows are counted separately to tell an empty
  // list.
  if (rows == 0) {
    env.out << "No instances found.\n";
    return {};
  }
  table.writeTo(env.out);
  return {};
}

// Shows one instance. The name line appears only when there is a custom name, which also guards
// the dereference of the optional Name.
base::Result<void> runShow(Env& env, const Invocation& call) {
  const Args& args = call.args;
  PLOVEX_TRY_ASSIGN(auto session, newAPIClient(env, call));
  auto instance = session.client.GetInstance(args[0]);
  if (!instance) return base::fail(apiErrorMessage(instance.error()));
  if (call.on("json")) {
    env.out << instanceReplyJSON(*instance, webAddress(instance->DisplayName(), session.host),
                                 gitAddress(session.host, instance->ShortID()));
    return {};
  }

  Text text;
  text << "ID:      ";
  text.line(instance->ShortID()) << "\n";
  if (instance->HasCustomName()) {
    text << "Name:    ";
    text.line(*instance->Name) << "\n";
  }
  text << "Status:  ";
  text.line(instance->Status) << "\nCreated: ";
  text.line(base::shortTime(instance->CreatedAt)) << "\nURL:     ";
  text.line(webAddress(instance->DisplayName(), session.host)) << "\nGit URL: ";
  text.line(gitAddress(session.host, instance->ShortID())) << "\n";
  // An ID of 0 means no active deployment and the line is left out; the JSON form writes the 0 as
  // it is.
  if (instance->properties.ActiveDeploymentID != 0) {
    text << "Deploy:  #" << instance->properties.ActiveDeploymentID << "\n";
  }
  env.out << text;
  return {};
}

base::Result<void> runCreate(Env& env, const Invocation& call) {
  PLOVEX_TRY_ASSIGN(auto session, newAPIClient(env, call));
  auto created = session.client.CreateInstance();
  if (!created) return base::fail("failed to create instance: " + apiErrorMessage(created.error()));
  // A successful reply may still lack the instance, so this must come before the first dereference
  // below.
  if (!created->Instance) return base::fail("failed to create instance: no instance in reply");

  std::string shortID = created->Instance->ShortID();
  std::string git = gitAddress(session.host, shortID);
  if (call.on("json")) {
    env.out << instanceReplyJSON(*created->Instance, webAddress(shortID, session.host), git);
    return {};
  }
  Text text;
  text << "Instance created: ";
  text.line(shortID) << "\n\n  Git URL: ";
  text.line(git) << "\n  URL:     ";
  text.line(webAddress(shortID, session.host)) << "\n\nPush to deploy:\n";
  // The command is meant to be pasted: whatever the service sends, it must
  // stay one literal word.
  text << "  git remote add plovex ";
  text.line(base::shellQuote(git)) << "\n  git push plovex main\n";
  env.out << text;
  return {};
}

// Nothing is deleted until the question, when one is due, has been answered: a failed confirmation
// returns before the delete request. When no question is due the lookup is skipped too, so an
// unknown instance is then reported by the delete request itself.
base::Result<void> runDelete(Env& env, const Invocation& call) {
  const Args& args = call.args;
  PLOVEX_TRY_ASSIGN(auto session, newAPIClient(env, call));
  if (asksBeforeDeleting(env, call.on("yes"))) {
    // The question names what would go; an unknown instance fails as show
    // does, before anything is asked.
    auto instance = session.client.GetInstance(args[0]);
    if (!instance) return base::fail(apiErrorMessage(instance.error()));
    PLOVEX_TRY(confirmDelete(env, deleteQuestionName(*instance)));
  }
  if (auto deleted = session.client.DeleteInstance(args[0]); !deleted) {
    return base::fail(apiErrorMessage(deleted.error()));
  }
  if (call.on("json")) {
    // The identifier is echoed as typed, which may be a name or a short ID.
    env.out << deletedJSON(args[0]);
    return {};
  }
  env.out << "Instance " << Inert::line(base::quote(args[0])) << " deleted.\n";
  return {};
}

base::Result<void> runRename(Env& env, const Invocation& call) {
  const Args& args = call.args;
  PLOVEX_TRY_ASSIGN(auto session, newAPIClient(env, call));
  // The name is trimmed and lowercased before it is sent, so " My-App " is requested as "my-app".
  std::string name = base::toLowerSimple(base::trimUnicodeSpace(args[1]));
  auto renamed = session.client.RenameInstance(args[0], name);
  if (!renamed) return base::fail(apiErrorMessage(renamed.error()));
  // Output uses the name in the reply, not the one requested, so the printed address matches what
  // the service now holds.
  std::string shown = renamed->DisplayName();
  if (call.on("json")) {
    env.out << instanceReplyJSON(*renamed, webAddress(shown, session.host),
                                 gitAddress(session.host, renamed->ShortID()));
    return {};
  }
  env.out << "Instance renamed to " << Inert::line(base::quote(shown)) << ".\n"
          << "URL: " << Inert::line(webAddress(shown, session.host)) << "\n";
  return {};
}

base::Result<void> runClaim(Env& env, const Invocation& call) {
  PLOVEX_TRY_ASSIGN(auto session, newAPIClient(env, call));
  auto claimed = session.client.Claim(call.args[0]);
  if (!claimed) return base::fail(apiErrorMessage(claimed.error()));
  if (!claimed->Instance) return base::fail("no instance in the claim reply");
  // A reference into `claimed`, which must therefore outlive every use of it below.
  const models::Instance& instance = *claimed->Instance;
  // A service that sends no address gets the one show would print.
  std::string url =
      claimed->URL.empty() ? webAddress(instance.DisplayName(), session.host) : claimed->URL;
  if (call.on("json")) {
    env.out << instanceReplyJSON(instance, url, gitAddress(session.host, instance.ShortID()));
    return {};
  }
  env.out << "Instance claimed: " << Inert::line(instance.ShortID())
          << "\nURL: " << Inert::line(url) << "\n";
  return {};
}

}  // namespace cli
